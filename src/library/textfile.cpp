/*
 * Writes a text file through one QFile and reports failures as InOutError. A path is assigned
 * first, Rewrite or Append then opens it through the shared open(), and CloseFile ends the round;
 * the path stays, so the file can be opened again.
 */
#include "library/textfile.h"

namespace quenda {

void TextFile::AssignFile(const QString& path) {
    if (file_.isOpen())
        throw InOutError(
            QStringLiteral("Error de entrada/salida: el archivo %1 está abierto").arg(path_));
    path_ = path;
    file_.setFileName(path);
}

void TextFile::open(QIODevice::OpenMode mode) {
    if (path_.isEmpty())
        throw InOutError(QStringLiteral("Error de entrada/salida: archivo no asignado"));
    // QFile refuses to open twice, so a second Rewrite or Append closes the file first.
    if (file_.isOpen())
        file_.close();
    if (!file_.open(mode))
        throw InOutError(
            QStringLiteral("Error de entrada/salida en %1: %2").arg(path_, file_.errorString()));
}

void TextFile::Rewrite() {
    open(QIODevice::WriteOnly | QIODevice::Truncate);
}

void TextFile::Append() {
    open(QIODevice::WriteOnly | QIODevice::Append);
}

void TextFile::WriteLine(const QString& line) {
    if (!file_.isOpen())
        throw InOutError(QStringLiteral("Error de entrada/salida: el archivo no está abierto"));
    const QByteArray bytes = line.toUtf8() + '\n';
    if (file_.write(bytes) != bytes.size() || !file_.flush())
        throw InOutError(
            QStringLiteral("Error de entrada/salida en %1: %2").arg(path_, file_.errorString()));
}

void TextFile::CloseFile() {
    if (!file_.isOpen())
        throw InOutError(QStringLiteral("Error de entrada/salida: el archivo no está abierto"));
    // close() returns nothing, so the flush result is kept and thrown only once the file is
    // closed.
    const bool flushed = file_.flush();
    file_.close();
    if (!flushed)
        throw InOutError(
            QStringLiteral("Error de entrada/salida en %1: %2").arg(path_, file_.errorString()));
}

}  // namespace quenda
