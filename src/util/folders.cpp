/*
 * Builds the paths of the user's folders and creates them on request. RutaDatosLocales and
 * RutaDocumentos add the base sub-path and go through RutaCarpetaEspecial, which joins, normalises
 * and then creates. Whatever follows the last separator counts as a file name, so a sub-path
 * "Tmp/" has its folder created, while "Tmp" only gets the folder above it.
 */
#include "util/folders.h"

#include <QDir>
#include <QStandardPaths>

namespace quenda {

namespace {

constexpr QChar kSeparator = u'/';

QString withTrailingSeparator(const QString& path) {
    return path.endsWith(kSeparator) ? path : path + kSeparator;
}

QString fileNamePart(const QString& path) {
    return path.mid(path.lastIndexOf(kSeparator) + 1);
}

}  // namespace

QString folderPartOfPath(const QString& path) {
    // Without a separator lastIndexOf gives -1, so left(0) is empty; "a/b.txt" gives "a/".
    return path.left(path.lastIndexOf(kSeparator) + 1);
}

QString NormalizarRuta(const QString& pStRuta) {
    QString folder = folderPartOfPath(pStRuta).trimmed();
    const QString doubled = QStringLiteral("//");
    const bool networkPath = folder.startsWith(doubled);
    // One left-to-right pass over non-overlapping pairs, so "///" becomes "//" and not "/".
    folder.replace(doubled, QString(kSeparator));
    // "//srv//x/" has collapsed to "/srv/x/" by now and gets its leading pair back.
    if (networkPath)
        folder.prepend(kSeparator);
    return withTrailingSeparator(folder) + fileNamePart(pStRuta);
}

QString CarpetaEspecial(SpecialFolder pCarpeta, bool pBoCrear) {
    QString path;
    switch (pCarpeta) {
        case SpecialFolder::LocalData:
            path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
            break;
        case SpecialFolder::Documents:
            path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
            break;
    }
    // The size test keeps a root path "/" from becoming empty.
    if (path.size() > 1 && path.endsWith(kSeparator))
        path.chop(1);
    if (pBoCrear && !path.isEmpty())
        QDir().mkpath(path);
    return path;
}

QString RutaCarpetaEspecial(SpecialFolder pCarpeta, const QString& pStSubRuta, bool pBoCrear) {
    // Creation waits until the whole path is known, since mkpath makes the missing parents as
    // well.
    QString path = CarpetaEspecial(pCarpeta, false);
    if (!pStSubRuta.isEmpty())
        path = withTrailingSeparator(path) + pStSubRuta;
    path = NormalizarRuta(path);
    if (pBoCrear) {
        const QString folder = folderPartOfPath(path);
        if (!folder.isEmpty() && !QDir(folder).exists())
            QDir().mkpath(folder);  // a failure here shows up when the file is written
    }
    return path;
}

QString RutaDatosLocales(const QString& pStSubRuta, bool pBoCrear) {
    // A sub-path with its own leading separator, such as "/Tmp/", doubles the one ending the base;
    // NormalizarRuta collapses the pair.
    return RutaCarpetaEspecial(SpecialFolder::LocalData,
                               QString::fromUtf16(kSubRutaBase) + pStSubRuta, pBoCrear);
}

QString RutaDocumentos(const QString& pStSubRuta, bool pBoCrear) {
    return RutaCarpetaEspecial(SpecialFolder::Documents,
                               QString::fromUtf16(kSubRutaBase) + pStSubRuta, pBoCrear);
}

}  // namespace quenda
