// Numbered file names and the in-use test, on real files held by this and other processes.
#include <gtest/gtest.h>

#include "qstringprinter.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include "library/filesequences.h"

namespace quenda {
namespace {

class FileSequencesTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return QDir(dir_.path()).filePath(name); }
    void touch(const QString& name) const {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    QTemporaryDir dir_;
};

// Another program holding the file open until it is killed.
class Holder {
public:
    explicit Holder(const QString& file) {
        process_.start("bash", {"-c", "exec 3<>\"$1\"; echo listo; exec sleep 60", "holder", file});
        process_.waitForReadyRead(10000);
    }
    ~Holder() {
        process_.kill();
        process_.waitForFinished();
    }

private:
    QProcess process_;
};

TEST_F(FileSequencesTest, ArchivoenUsoSeesEveryOtherHandle) {
    EXPECT_FALSE(ArchivoenUso(path("falta.csv")));
    touch("libre.csv");
    EXPECT_FALSE(ArchivoenUso(path("libre.csv")));
    {
        QFile open(path("libre.csv"));
        ASSERT_TRUE(open.open(QIODevice::ReadOnly));
        EXPECT_TRUE(ArchivoenUso(path("libre.csv")));  // a handle of this very process counts
    }
    EXPECT_FALSE(ArchivoenUso(path("libre.csv")));
    {
        Holder other(path("libre.csv"));
        EXPECT_TRUE(ArchivoenUso(path("libre.csv")));
    }
    EXPECT_FALSE(ArchivoenUso(path("libre.csv")));
    EXPECT_FALSE(ArchivoenUso(dir_.path()));  // a folder is no file
}

TEST_F(FileSequencesTest, NumberedNamesSkipWhatExistsUnlessAskedToReuseAFreeOne) {
    touch("data_001.csv");
    touch("data_002.csv");
    EXPECT_EQ(GenerarSecuenciaArchivo(path("data.csv"), false), path("data_003.csv"));
    EXPECT_EQ(GenerarSecuenciaArchivo(path("data.csv"), true), path("data_001.csv"));
    {
        QFile busy(path("data_001.csv"));
        ASSERT_TRUE(busy.open(QIODevice::ReadWrite));
        EXPECT_EQ(GenerarSecuenciaArchivo(path("data.csv"), true), path("data_002.csv"));
    }
    EXPECT_EQ(GenerarSecuenciaArchivo(path("datos"), false), path("datos_001"));
    EXPECT_EQ(GenerarSecuenciaArchivo(path("a.csv.b.csv"), false), path("a.csv.b_001.csv"));
    EXPECT_EQ(GenerarSecuenciaArchivo("informe.txt", false), "informe_001.txt");
}

TEST_F(FileSequencesTest, RandomNamesHaveThreeDigitsAndAvoidFilesInUse) {
    const QRegularExpression form("^" + QRegularExpression::escape(path("err")) +
                                  "(\\d{3})\\.txt$");
    QString name;
    GenerarSecuenciaArchivo(path("err"), "txt", name);
    const auto match = form.match(name);
    ASSERT_TRUE(match.hasMatch()) << name.toStdString();
    EXPECT_LT(match.captured(1).toInt(), 100);

    // Every name but one exists and is held open: that one is the answer.
    std::vector<std::unique_ptr<QFile>> held;
    for (int i = 0; i < 100; ++i) {
        if (i == 42)
            continue;
        auto file =
            std::make_unique<QFile>(path(QStringLiteral("err%1.txt").arg(i, 3, 10, QChar('0'))));
        ASSERT_TRUE(file->open(QIODevice::WriteOnly));
        held.push_back(std::move(file));
    }
    touch("err042.txt");  // exists, but nobody holds it: it may be overwritten
    GenerarSecuenciaArchivo(path("err"), "txt", name);
    EXPECT_EQ(name, path("err042.txt"));
}

}  // namespace
}  // namespace quenda
