#include "host/package/traduccionesqt.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace quenda {

std::unique_ptr<QTranslator> TraduccionQt(const QLocale& locale) {
    const QString carpeta = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto traductor = std::make_unique<QTranslator>();
    const bool propia = locale.language() != QLocale::C &&
                        traductor->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), carpeta);
    if (!propia && !traductor->load(QLocale(QLocale::Spanish), QStringLiteral("qtbase"),
                                    QStringLiteral("_"), carpeta))
        return nullptr;
    return traductor;
}

bool InstalarTraduccionesQt(const QLocale& locale) {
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
    instalada = traductor.release();
    return true;
}

}  // namespace quenda
