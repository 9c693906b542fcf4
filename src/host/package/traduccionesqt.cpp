/*
 * Loads Qt's own translation for a locale, falls back to Spanish, and installs it for the
 * application. cargarPropia decides for both TraduccionQt and LocaleDeInterfaz whether the locale
 * has one, so button texts and calendar names agree in language.
 */
#include "host/package/traduccionesqt.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace quenda {

namespace {

bool cargarPropia(QTranslator& traductor, const QLocale& locale) {
    return locale.language() != QLocale::C &&
           traductor.load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

}  // namespace

QLocale LocaleDeInterfaz(const QLocale& locale) {
    QTranslator prueba;
    return cargarPropia(prueba, locale) ? locale : QLocale(QLocale::Spanish);
}

std::unique_ptr<QTranslator> TraduccionQt(const QLocale& locale) {
    const QString carpeta = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto traductor = std::make_unique<QTranslator>();
    const bool propia = cargarPropia(*traductor, locale);
    if (!propia && !traductor->load(QLocale(QLocale::Spanish), QStringLiteral("qtbase"),
                                    QStringLiteral("_"), carpeta))
        return nullptr;
    return traductor;
}

bool InstalarTraduccionesQt(const QLocale& locale) {
    // Turns null when the application object deletes its child, so a later application object gets
    // a translation of its own.
    static QPointer<QTranslator> instalada;
    if (instalada)
        return true;
    if (!QCoreApplication::instance())
        return false;
    std::unique_ptr<QTranslator> traductor = TraduccionQt(locale);
    if (!traductor)
        return false;
    traductor->setParent(QCoreApplication::instance());
    QCoreApplication::installTranslator(traductor.get());
    // The application object owns the translator as its parent; release() keeps the unique_ptr
    // from deleting it too.
    instalada = traductor.release();
    return true;
}

}  // namespace quenda
