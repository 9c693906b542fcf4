/*
 * Writes text files with CR LF line ends and opens files for the user. AgregarTextoArchivo settles
 * the path, makes the folder, reads the old lines when appending, and hands old and new text
 * together to writeTextLines. An append therefore rewrites the whole file, and the old text is
 * decoded and encoded again, so pBoUTF8 must match how the file was written.
 */
#include "util/files.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringConverter>
#include <QStringList>
#include <QUrl>

#include "platform/core/errors.h"
#include "util/folders.h"
#include "util/textfunctions.h"

namespace quenda {

namespace {

// The editor command the user chose, split into program and arguments; empty when none is set.
QStringList editorCommand() {
    // VISUAL wins over EDITOR, and a blank value falls through to the next. A value such as "edit
    // -w" gives the program "edit" and the argument "-w".
    for (const char* variable : {"VISUAL", "EDITOR"}) {
        const QStringList command = QProcess::splitCommand(qEnvironmentVariable(variable));
        if (!command.isEmpty() && !command.front().isEmpty())
            return command;
    }
    return {};
}

// The last line gets its CR LF too; splitLines reads that back without an extra empty line.
QString joinLines(const QStringList& lines) {
    QString text;
    for (const QString& line : lines) text += line + QStringLiteral("\r\n");
    return text;
}

QStringConverter::Encoding fileEncoding(bool utf8) {
    return utf8 ? QStringConverter::Utf8 : QStringConverter::System;
}

QStringList readLines(const QString& path, bool utf8) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw Exception(QStringLiteral("No se puede abrir el archivo \"%1\": %2")
                            .arg(QDir::toNativeSeparators(path), file.errorString()));
    }
    QStringDecoder decoder(fileEncoding(utf8));  // skips a leading byte-order mark
    const QString text = decoder.decode(file.readAll());
    return splitLines(text);
}

}  // namespace

void AbrirArchivo(const QString& pStRutaArchivo, bool pBoEditorTexto) {
    if (!QFileInfo::exists(pStRutaArchivo))
        return;
    if (pBoEditorTexto) {
        QStringList command = editorCommand();
        if (!command.isEmpty()) {
            const QString program = command.takeFirst();
            // The path travels as one argument, never through a shell.
            QProcess::startDetached(program, command << pStRutaArchivo);
            return;
        }
    }
    // Also reached when a text editor was asked for but none is set. The path is made absolute
    // because a relative one would give an incomplete file URL.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(pStRutaArchivo).absoluteFilePath()));
}

void AgregarTextoArchivo(const QString& pStTexto, const QString& pStNombreArchivo, bool pBoAgregar,
                         QString& pStRutaCompleta, bool pBoRelativoABase, bool pBoUTF8) {
    QString path = pStNombreArchivo;
    if (pBoRelativoABase)
        path = RutaDatosLocales(QString(), true) + u'/' + pStNombreArchivo;
    else if (folderPartOfPath(pStNombreArchivo).isEmpty())
        path = RutaDatosLocales(QStringLiteral("/Tmp/"), true) + pStNombreArchivo;

    // Set before the file is touched, so the caller has the path even when reading or writing
    // throws.
    pStRutaCompleta = NormalizarRuta(path);

    const QString folder = folderPartOfPath(path);
    if (!folder.isEmpty() && !QDir(folder).exists())
        QDir().mkpath(folder);

    QStringList lines;
    if (pBoAgregar && QFileInfo::exists(path))
        lines = readLines(path, pBoUTF8);

    // The lone CR after the old lines' CR LF leaves exactly one empty line between old and new.
    const QString content = lines.isEmpty() ? pStTexto : joinLines(lines) + u'\r' + pStTexto;
    // Old line "a" and new text "b" arrive as "a", CR LF, CR, "b" and split into "a", an empty
    // line and "b". Lone CR or LF breaks in the new text also become CR LF.
    writeTextLines(path, splitLines(content), pBoUTF8);
}

void writeTextLines(const QString& path, const QStringList& lines, bool utf8) {
    QByteArray bytes;
    if (utf8)
        bytes = QByteArrayLiteral("\xEF\xBB\xBF");
    QStringEncoder encoder(fileEncoding(utf8));
    // encode() returns a lazy proxy; storing it as a QByteArray runs the conversion here.
    const QByteArray encoded = encoder.encode(joinLines(lines));
    bytes += encoded;

    QFile file(path);
    // QFile buffers its writes, so a full disk may only show up at flush().
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size() || !file.flush()) {
        throw Exception(QStringLiteral("No se puede escribir el archivo \"%1\": %2")
                            .arg(QDir::toNativeSeparators(path), file.errorString()));
    }
}

}  // namespace quenda
