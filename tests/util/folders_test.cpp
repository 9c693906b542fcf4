/*
 * Tests the functions that build the program's folder paths and, on request, create the folders.
 * The path cases are a table of inputs and expected texts; the others run inside temporary user
 * folders, so the real ones stay untouched. They check both the returned text and what exists on
 * disk, because a path is returned whether or not its folder does.
 */
#include "util/folders.h"

#include <gtest/gtest.h>

#include "qstringprinter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "temporaryuserfolders.h"

using namespace quenda;

namespace {

struct PathCase {
    const char* given;
    const char* expected;
};

class NormalizarRutaTest : public testing::TestWithParam<PathCase> {};

TEST_P(NormalizarRutaTest, CollapsesDoubledSeparators) {
    EXPECT_EQ(NormalizarRuta(QString::fromUtf8(GetParam().given)),
              QString::fromUtf8(GetParam().expected));
}

// The cases also show what is kept or added: a leading pair of separators stays, a trailing one
// stays, surrounding blanks at the start go, and a bare name gets a leading separator. In
// /home///usuario the first two of three become one and the third remains, giving two.
INSTANTIATE_TEST_SUITE_P(Paths, NormalizarRutaTest,
                         testing::Values(PathCase{"//servidor/datos//quenda/traza.log",
                                                  "//servidor/datos/quenda/traza.log"},
                                         PathCase{"//servidor/datos/", "//servidor/datos/"},
                                         PathCase{"/home//usuario//Wrk/", "/home/usuario/Wrk/"},
                                         // one pass over non-overlapping pairs
                                         PathCase{"/home///usuario/a.txt", "/home//usuario/a.txt"},
                                         PathCase{"/home/usuario", "/home/usuario"},
                                         PathCase{"  /tmp//a/b.txt", "/tmp/a/b.txt"},
                                         PathCase{"traza.log", "/traza.log"}));

class FoldersTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folders_.isValid()); }
    test::TemporaryUserFolders folders_;
};

TEST_F(FoldersTest, SpecialFoldersFollowTheUserFolders) {
    EXPECT_EQ(CarpetaEspecial(SpecialFolder::LocalData), folders_.dataHome());
    EXPECT_EQ(CarpetaEspecial(SpecialFolder::Documents), folders_.documents());
    // Asking for the folder does not create it; only the second argument does.
    EXPECT_FALSE(QFileInfo::exists(folders_.documents()));
    CarpetaEspecial(SpecialFolder::Documents, true);
    EXPECT_TRUE(QFileInfo(folders_.documents()).isDir());
}

TEST_F(FoldersTest, LocalDataPathIsCreatedOnRequest) {
    const QString wrk = RutaDatosLocales(QStringLiteral("/Wrk/"), true);
    EXPECT_EQ(wrk, folders_.dataHome() + QStringLiteral("/Selvanor/Quenda/Wrk/"));
    EXPECT_TRUE(QFileInfo(wrk).isDir());

    const QString tmp = RutaDatosLocales(QStringLiteral("/Tmp/"), false);
    EXPECT_EQ(tmp, folders_.dataHome() + QStringLiteral("/Selvanor/Quenda/Tmp/"));
    // The request for Wrk has already created the base folder, so what is missing here is Tmp
    // alone.
    EXPECT_FALSE(QFileInfo::exists(tmp));
}

TEST_F(FoldersTest, EmptySubPathIsTheBaseFolder) {
    // An empty part adds nothing, and the result still ends in a single separator.
    EXPECT_EQ(RutaDatosLocales(QString(), false),
              folders_.dataHome() + QStringLiteral("/Selvanor/Quenda/"));
}

TEST_F(FoldersTest, CreatesOnlyTheFolderPartOfAFilePath) {
    // The text after the last separator counts as a file name, so QPyvorin becomes a folder and
    // errores.pdf is not created. Wrk above became a folder because its path ends in a separator.
    const QString file = RutaDocumentos(QStringLiteral("/QPyvorin/errores.pdf"), true);
    EXPECT_EQ(file, folders_.documents() + QStringLiteral("/Selvanor/Quenda/QPyvorin/errores.pdf"));
    EXPECT_TRUE(
        QFileInfo(folders_.documents() + QStringLiteral("/Selvanor/Quenda/QPyvorin")).isDir());
    EXPECT_FALSE(QFileInfo::exists(file));
}

TEST_F(FoldersTest, FailureToCreateIsIgnored) {
    // a plain file where the data folder should be: the folders cannot be made
    QFile blocker(folders_.dataHome());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The full path comes back without an exception although nothing was created, so a caller
    // notices only when it uses the folder.
    const QString wrk = RutaDatosLocales(QStringLiteral("/Wrk/"), true);
    EXPECT_EQ(wrk, folders_.dataHome() + QStringLiteral("/Selvanor/Quenda/Wrk/"));
    EXPECT_FALSE(QFileInfo::exists(wrk));
}

}  // namespace
