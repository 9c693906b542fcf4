#pragma once
// Qt's own texts (the standard buttons of message boxes and dialog button boxes, the file and
// colour dialogs, the calendar, the context menus of edits) in the user's language: Qt's
// translations for the locale, Spanish when Qt has none for it. The system's own texts are
// Spanish already; this makes what Qt draws around them match.
// Threading: the user-interface thread, after the application object exists.

#include <QLocale>
#include <QTranslator>

#include <memory>

namespace quenda {

// Qt's translation for `locale` (the C and POSIX locales, and languages Qt has no translation
// for, give Spanish); null when not even Spanish can be read.
std::unique_ptr<QTranslator> TraduccionQt(const QLocale& locale);

// The locale Qt's widgets draw dates in (the calendar's month and day names): `locale`, or
// Spanish where TraduccionQt gives Spanish for it.
QLocale LocaleDeInterfaz(const QLocale& locale = QLocale::system());

// Installs the translation once per application (later calls do nothing) and answers whether
// one is installed. The translator is a child of the application object.
bool InstalarTraduccionesQt(const QLocale& locale = QLocale::system());

}  // namespace quenda
