/*
 * Looks up single values in an INI file and derives a version number and a formatted date from
 * them. Both go through LeerTextosIni, which finds the path, decodes the whole file and scans its
 * lines until the first match. Nothing is kept between calls, so an edit to the file shows at the
 * next one.
 */
#include "library/textosini.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QStringDecoder>

#include "platform/core/errors.h"
#include "platform/format/textformat.h"

namespace quenda {

QString RutaTextosIni() {
    const QString path =
        QProcessEnvironment::systemEnvironment().value(QStringLiteral("QUENDA_TEXTOS_INI"));
    return path.isEmpty() ? QStringLiteral("/etc/quenda/Version/Textos.ini") : path;
}

QString LeerTextosIni(const QString& pStSeccion, const QString& pStClave,
                      const QString& pStDefecto) {
    QFile file(RutaTextosIni());
    if (!file.open(QIODevice::ReadOnly))
        return pStDefecto;
    const QByteArray bytes = file.readAll();
    // The suite writes its settings in the Windows code page; UTF-8 files are read as such.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    // In Latin-1 every byte is a character, so this second reading cannot fail.
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);

    bool inSection = false;
    for (const QString& rawLine : text.split(u'\n')) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            // Any heading ends the section before it, even one without "]". A section that appears
            // twice is searched in both places.
            inSection =
                close > 0 &&
                line.mid(1, close - 1).trimmed().compare(pStSeccion, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection)
            continue;
        // Only the first "=" splits the line: "a=b=c" gives the value "b=c".
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0 || line.left(equals).trimmed().compare(pStClave, Qt::CaseInsensitive) != 0)
            continue;
        QString value = line.mid(equals + 1).trimmed();
        // The size test keeps a lone quote from counting as its own pair.
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return pStDefecto;
}

qint16 VersionMSSQL() {
    bool ok = false;
    const int version =
        LeerTextosIni(QStringLiteral("VERSION"), QStringLiteral("MSSQL"), QStringLiteral("65"))
            .toInt(&ok);
    // The range is tested before narrowing: 70000 gives 65, where a bare cast would give 4464.
    return ok && version >= -32768 && version <= 32767 ? qint16(version) : qint16(65);
}

QString FechaServidor(TDateTime pDTFecha) {
    const QString formato =
        LeerTextosIni(QStringLiteral("FormatoFechaServidor"), QStringLiteral("Formato"), QString());
    if (formato.isEmpty())
        throw Exception(QStringLiteral("No se ha configurado un formato para fecha de servidor"));
    return formatDateTime(formato, pDTFecha);
}

}  // namespace quenda
