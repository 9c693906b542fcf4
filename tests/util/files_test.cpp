/*
 * Tests writing text to log files and opening a file in the user's editor. The writing tests
 * compare the exact bytes on disk, since the byte order mark, the line ends and the blank line
 * between entries are the point. Both fixtures work inside temporary user folders, and the editor
 * test starts a small shell script in place of a real editor.
 */
#include "util/files.h"

#include <gtest/gtest.h>

#include "qstringprinter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "platform/core/errors.h"
#include "temporaryuserfolders.h"

using namespace quenda;

namespace {

const QByteArray kBom = QByteArrayLiteral("\xEF\xBB\xBF");

// The marker text keeps a file that cannot be opened apart from an empty one in a comparison.
QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class AgregarTextoArchivoTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folders_.isValid()); }

    // Passes false for the relative-to-base flag; the test of that case calls AgregarTextoArchivo
    // directly. The path really used comes back in fullPath_.
    void write(const QString& text, const QString& name, bool append, bool utf8 = true) {
        AgregarTextoArchivo(text, name, append, fullPath_, false, utf8);
    }

    test::TemporaryUserFolders folders_;
    QString fullPath_;
};

TEST_F(AgregarTextoArchivoTest, WritesUtf8WithBomAndCrLfLines) {
    // Neither nueva nor carpeta exists yet, so the function has to create them.
    const QString path = folders_.path(QStringLiteral("nueva/carpeta/traza.log"));
    write(QStringLiteral("uno\ndos"), path, false);
    EXPECT_EQ(fullPath_, path);
    // The single line feed becomes CR LF, and the missing line end after "dos" is added.
    EXPECT_EQ(readBytes(path), kBom + "uno\r\ndos\r\n");
}

TEST_F(AgregarTextoArchivoTest, AppendingLeavesOneEmptyLineBetweenOldAndNew) {
    const QString path = folders_.path(QStringLiteral("traza.log"));
    write(QStringLiteral("línea 1"), path, true);
    // This text already ends in CR LF, so no further one is added. The empty line comes from the
    // one extra CR LF put between the old content and the new.
    write(QStringLiteral("línea 2\r\nfin\r\n"), path, true);
    EXPECT_EQ(readBytes(path), kBom + QStringLiteral("línea 1\r\n\r\nlínea 2\r\nfin\r\n").toUtf8());
}

TEST_F(AgregarTextoArchivoTest, AppendingToAMissingFileWritesJustTheText) {
    const QString path = folders_.path(QStringLiteral("nuevo.log"));
    write(QStringLiteral("solo"), path, true);
    EXPECT_EQ(readBytes(path), kBom + "solo\r\n");
}

TEST_F(AgregarTextoArchivoTest, WithoutAppendTheFileIsReplaced) {
    const QString path = folders_.path(QStringLiteral("traza.log"));
    write(QStringLiteral("viejo\nmás viejo"), path, false);
    write(QStringLiteral("nuevo"), path, false);
    EXPECT_EQ(readBytes(path), kBom + "nuevo\r\n");
}

TEST_F(AgregarTextoArchivoTest, LocaleEncodingHasNoBom) {
    const QString path = folders_.path(QStringLiteral("lista.err"));
    // The old content has bare line feeds, and the expected bytes show that appending converts
    // those as well, not just the new text.
    writeBytes(path, "a\nb\n");
    write(QStringLiteral("c"), path, true, false);
    EXPECT_EQ(readBytes(path), "a\r\nb\r\n\r\nc\r\n");
}

TEST_F(AgregarTextoArchivoTest, BareNameGoesToTheTmpFolder) {
    // A name without any folder part is placed below the data folder, and fullPath_ is how the
    // caller learns where.
    write(QStringLiteral("x"), QStringLiteral("ERRORS_20240305070809.ERR"), false);
    const QString expected =
        folders_.dataHome() + QStringLiteral("/Selvanor/Quenda/Tmp/ERRORS_20240305070809.ERR");
    EXPECT_EQ(fullPath_, expected);
    EXPECT_EQ(readBytes(expected), kBom + "x\r\n");
}

TEST_F(AgregarTextoArchivoTest, RelativeToBaseWritesBelowTheBaseFolder) {
    AgregarTextoArchivo(QStringLiteral("x"), QStringLiteral("/Wrk/QPyvorin.log"), false, fullPath_,
                        true, true);
    // base folder + "/" + the name's own leading "/" makes three in a row; normalising collapses
    // pairs in one pass, so two remain. The file is the same either way.
    EXPECT_EQ(fullPath_,
              folders_.dataHome() + QStringLiteral("/Selvanor/Quenda//Wrk/QPyvorin.log"));
    EXPECT_EQ(readBytes(folders_.dataHome() + QStringLiteral("/Selvanor/Quenda/Wrk/QPyvorin.log")),
              kBom + "x\r\n");
}

TEST_F(AgregarTextoArchivoTest, AFileThatCannotBeWrittenRaises) {
    // A plain file stands where the path needs a folder, so the folder cannot be made and the
    // write must raise.
    const QString blocker = folders_.path(QStringLiteral("bloqueo"));
    writeBytes(blocker, "no es una carpeta");
    EXPECT_THROW(write(QStringLiteral("x"), blocker + QStringLiteral("/traza.log"), false),
                 quenda::Exception);
}

class AbrirArchivoTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folders_.isValid());
        // A stand-in editor that records the arguments it was started with.
        marker_ = folders_.path(QStringLiteral("argumentos.txt"));
        editor_ = folders_.path(QStringLiteral("editor de prueba.sh"));
        // The script writes one argument per line to a .part file and renames it when done, so
        // once the marker exists it is complete. A test that waits for the marker therefore never
        // reads half of it.
        writeBytes(editor_, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + marker_.toUtf8() +
                                ".part\" && mv \"" + marker_.toUtf8() + ".part\" \"" +
                                marker_.toUtf8() + "\"\n");
        // A newly written file is not executable, and the script could not be started without
        // this.
        QFile::setPermissions(editor_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The tests overwrite these variables for the whole process, so TearDown puts the values
        // back.
        savedVisual_ = qgetenv("VISUAL");
        savedEditor_ = qgetenv("EDITOR");
    }
    void TearDown() override {
        qputenv("VISUAL", savedVisual_);
        qputenv("EDITOR", savedEditor_);
    }

    test::TemporaryUserFolders folders_;
    QString marker_, editor_;
    QByteArray savedVisual_, savedEditor_;
};

TEST_F(AbrirArchivoTest, TextEditorGetsThePathAsOneArgument) {
    const QString file = folders_.path(QStringLiteral("mi traza.log"));
    writeBytes(file, "x");
    // VISUAL is emptied so that the command is taken from EDITOR.
    qputenv("VISUAL", "");
    // The script's own path contains blanks. The quotes hold it together as the program, while
    // --esperar outside them must arrive as a separate argument.
    qputenv("EDITOR", "\"" + editor_.toUtf8() + "\" --esperar");
    AbrirArchivo(file, true);
    // The editor is a separate process, so its result is awaited for up to 10 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(marker_); }, 10000));
    // Two lines mean two arguments: the blank in "mi traza.log" did not split the path.
    EXPECT_EQ(readBytes(marker_), "--esperar\n" + file.toUtf8() + "\n");
}

}  // namespace
