/*
 * Resolves where an export goes, lets the format's own write() produce it, and offers filters a
 * way to replace the target file whole.
 */
#include "platform/report/exportfilter.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include "platform/report/preparedreport.h"
#include "platform/report/reporterror.h"

namespace quenda {

QString ExportFilter::targetPath(const PreparedReport& report) const {
    const QDir folder(defaultPath_.isEmpty() ? QDir::currentPath() : defaultPath_);
    QString name = fileName_;
    // Only the generated name gets the extension; a configured one is used as given.
    if (name.isEmpty())
        name =
            (report.name.isEmpty() ? QStringLiteral("Reporte") : report.name) + u'.' + extension();
    return QDir::cleanPath(QFileInfo(name).isAbsolute() ? name : folder.filePath(name));
}

QString ExportFilter::exportReport(const PreparedReport& report) const {
    const QString path = targetPath(report);
    write(report, path);
    return path;
}

void ExportFilter::saveFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // QSaveFile writes to a temporary file until commit() renames it over the target, so commit()
    // belongs in the checked chain.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw ReportError(QStringLiteral("No se pudo guardar el archivo \"%1\": %2")
                              .arg(QDir::toNativeSeparators(path), file.errorString()));
}

}  // namespace quenda
