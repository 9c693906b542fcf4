// The two settings read from the suite's settings file.
#include <gtest/gtest.h>

#include "qstringprinter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "library/textosini.h"
#include "platform/core/errors.h"
#include "platform/format/datetime.h"

namespace quenda {
namespace {

// Points the settings code at a private file for each test, through an environment variable.
class TextosIniTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The file lies in a folder that does not exist yet, so a test sees a missing file until
        // it calls write().
        path_ = dir_.filePath("Version/Textos.ini");
        qputenv("QUENDA_TEXTOS_INI", path_.toUtf8());
    }
    // The variable belongs to the whole process; left set, it would lead later tests to a folder
    // that is gone.
    void TearDown() override { qunsetenv("QUENDA_TEXTOS_INI"); }
    void write(const QByteArray& content) {
        // Opening a file for writing creates the file but not its folder.
        QDir().mkpath(dir_.filePath("Version"));
        QFile file(path_);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QTemporaryDir dir_;
    QString path_;
};

TEST_F(TextosIniTest, VersionIs65UnlessTheFileSaysAnInteger) {
    EXPECT_EQ(VersionMSSQL(), 65);  // no file
    write("[OTRA]\nMSSQL=2019\n");
    EXPECT_EQ(VersionMSSQL(), 65);
    write("[VERSION]\nMSSQL=abc\n");
    EXPECT_EQ(VersionMSSQL(), 65);
    // Section names match without regard to case, and neither the comment line, the blanks nor the
    // CRLF ends get into the number.
    write("; comentario\r\n[version]\r\n  mssql = 2019 \r\n");
    EXPECT_EQ(VersionMSSQL(), 2019);
}

TEST_F(TextosIniTest, ServerDateNeedsAFormat) {
    const TDateTime date = encodeDate(2024, 3, 15) + encodeTime(8, 5, 0, 0);
    try {
        FechaServidor(date);
        FAIL() << "no format configured";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), "No se ha configurado un formato para fecha de servidor");
    }
    write("[FormatoFechaServidor]\nFormato=\n");
    EXPECT_THROW(FechaServidor(date), Exception);
    write("[FormatoFechaServidor]\nFormato=\"yyyymmdd hh:nn\"\n");
    EXPECT_EQ(FechaServidor(date), "20240315 08:05");
}

}  // namespace
}  // namespace quenda
