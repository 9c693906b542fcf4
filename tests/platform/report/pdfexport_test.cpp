// The PDF export read back with poppler's tools: texts, numbering, bold codes, page numbers, a
// row split between pages, embedded fonts and the document properties. Also the page image.
#include <gtest/gtest.h>

#include "qstringprinter.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "errorreportfixture.h"
#include "externaltools.h"
#include "platform/format/formatsettings.h"
#include "platform/report/pdfexportfilter.h"
#include "platform/report/reporterror.h"

namespace quenda {
namespace {

using namespace quenda::testing;

// The report is prepared and exported once for the whole suite, and the tests read that one PDF
// through poppler's tools. The objects are shared, so a test that changed the filter's properties
// or rewrote *path_ would affect the tests that run after it; those that write again choose
// another path.
class PdfExportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new QTemporaryDir;
        // Declared ahead of the fixture so that the default formats are in force both when the
        // fixture is built and when the pages are prepared.
        ScopedFormatSettings formats(FormatSettings{});
        ErrorReportFixture fixture;
        // The fixture and its report end with this function while the pages are used by later
        // tests, so the prepared pages have to stand without the report they came from.
        prepared_ = new PreparedReport(fixture.report.prepare());
        filter_ = new PdfExportFilter;
        filter_->setTitle("Reporte Quenda-HR");
        filter_->setAuthor("Selvanor S.A.");
        filter_->setSubject("Reporte Quenda-HR en PDF");
        filter_->setCreator("Quenda-HR");
        filter_->setDefaultPath(folder_->path());
        filter_->setFileName("QPyvorin.pdf");
        // The folder, the file name and the properties have to be set before this call, because it
        // writes the file that the tests inspect.
        path_ = new QString(filter_->exportReport(*prepared_));
    }
    static void TearDownTestSuite() {
        delete path_;
        delete filter_;
        delete prepared_;
        // Deleting the QTemporaryDir also removes the directory with the files in it, so it goes
        // after the objects that use it.
        delete folder_;
    }

    // The page (1-based) whose text holds `needle`; 0 when none.
    static int pageHolding(const QString& needle) {
        // Runs pdftotext once per page and stops at the first page that matches, so a text that
        // continues on later pages gives its starting page.
        for (int page = 1; page <= prepared_->pageCount(); ++page)
            if (pdfText(*path_, page).contains(needle))
                return page;
        return 0;
    }

    // Held as pointers so that nothing is built before SetUpTestSuite() runs, and the teardown
    // decides the order in which they go.
    static inline QTemporaryDir* folder_ = nullptr;
    static inline PreparedReport* prepared_ = nullptr;
    static inline PdfExportFilter* filter_ = nullptr;
    static inline QString* path_ = nullptr;
};

TEST_F(PdfExportTest, WritesToTheDefaultFolderWithTheDocumentProperties) {
    EXPECT_EQ(*path_, QDir(folder_->path()).filePath("QPyvorin.pdf"));
    const auto info = runTool("pdfinfo", {*path_});
    // ASSERT stops here because the checks below need pdfinfo's output. A tool that is not
    // installed gives -1 with its name in the errors.
    ASSERT_EQ(info.exitCode, 0) << info.errors.toStdString();
    EXPECT_EQ(pdfInfoValue(info.output, "Title"), "Reporte Quenda-HR");
    EXPECT_EQ(pdfInfoValue(info.output, "Author"), "Selvanor S.A.");
    EXPECT_EQ(pdfInfoValue(info.output, "Subject"), "Reporte Quenda-HR en PDF");
    EXPECT_EQ(pdfInfoValue(info.output, "Creator"), "Quenda-HR");
    EXPECT_EQ(pdfInfoValue(info.output, "Pages"), QString::number(prepared_->pageCount()));
    // Letter paper is 215.9 x 279.4 mm, which is 612 x 792 points, and pdfinfo adds the paper's
    // name when the size matches.
    EXPECT_TRUE(pdfInfoValue(info.output, "Page size").contains("(letter)"))
        << info.output.toStdString();
}

TEST_F(PdfExportTest, PrintsTheHeaderNumberedLinesPageNumbersAndFooter) {
    // Layout mode keeps a row's number and its text on one line, which the numbered pattern
    // further down relies on.
    const QString text = pdfText(*path_, 0, true);
    for (const char* expected :
         {"ACME Nómina S.A.", "NIT: 900123456", "Reporte Errores", "Definición: contabilización 3",
          "Errores en proceso:", "Usuario: JPEREZ", "Informe generado por Quenda-HR", "Selvanor",
          "Quenda: QPyvorin", "Servidor: fila rechazada 8"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
    for (int page = 1; page <= prepared_->pageCount(); ++page)
        EXPECT_TRUE(pdfText(*path_, page).contains(QStringLiteral("Página: %1").arg(page)));
    for (int line = 1; line <= kClientErrors; ++line) {
        const QRegularExpression numbered(
            QStringLiteral("^\\s*%1\\s+%2:").arg(line).arg(clientCode(line)),
            QRegularExpression::MultilineOption);
        EXPECT_TRUE(numbered.match(text).hasMatch()) << "line " << line;
    }
}

TEST_F(PdfExportTest, CodesAreBoldAndTheFontsEmbedded) {
    // pdftohtml marks the glyph runs drawn in a bold font with <b>.
    const auto xml = runTool("pdftohtml", {"-xml", "-i", "-stdout", "-q", *path_});
    ASSERT_EQ(xml.exitCode, 0) << xml.errors.toStdString();
    // The closing tag straight after the colon shows that bold ends with the code and does not run
    // on into the message.
    EXPECT_TRUE(xml.output.contains(
        QRegularExpression(">\\s*<b>1001:</b>\\s+Error de validación del registro 1</text>")))
        << xml.output.left(3000).toStdString();
    // A server row has no code, so its text must fill the whole element without a bold tag.
    EXPECT_TRUE(xml.output.contains(QRegularExpression(">Servidor: fila rechazada 1</text>")));

    const auto fonts = runTool("pdffonts", {*path_});
    ASSERT_EQ(fonts.exitCode, 0);
    // Either family is accepted, since the font found depends on the machine. The \S* before the
    // name lets a subset prefix such as "ABCDEF+" through.
    const QRegularExpression embeddedBold("^\\S*(Arial|LiberationSans)\\S*Bold\\S*\\s.*\\byes\\b",
                                          QRegularExpression::MultilineOption);
    EXPECT_TRUE(embeddedBold.match(fonts.output).hasMatch()) << fonts.output.toStdString();
}

TEST_F(PdfExportTest, TheTallRowRunsOverAPageBreakWithEveryWordOnce) {
    const int start = pageHolding(memoWord(1));
    ASSERT_GT(start, 0);
    // The last word has to be on the very next page, so the row takes up exactly two pages.
    EXPECT_EQ(pageHolding(memoWord(kLongRowWords)), start + 1);
    const QString text = pdfText(*path_);
    // The words are counted over the whole document: 0 would mean a line lost at the break and 2 a
    // line printed on both pages.
    for (int i = 1; i <= kLongRowWords; ++i)
        ASSERT_EQ(text.count(memoWord(i)), 1) << memoWord(i).toStdString();
}

TEST_F(PdfExportTest, ReplacesAnExistingFileWithoutAsking) {
    // The inner block closes the old file, and so flushes it, before the filter writes to the same
    // path.
    const QString path = QDir(folder_->path()).filePath("existente.pdf");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("viejo");
    }
    filter_->write(*prepared_, path);
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // "viejo" is five bytes long too, so a file left untouched would be read in full and fail the
    // comparison.
    EXPECT_TRUE(written.read(5).startsWith("%PDF-"));
}

TEST_F(PdfExportTest, AFolderThatDoesNotExistIsReported) {
    // Neither "no" nor "existe" is created, so this also shows that the filter does not make
    // missing folders.
    const QString path = QDir(folder_->path()).filePath("no/existe/reporte.pdf");
    try {
        filter_->write(*prepared_, path);
        // Reached only when write() returns normally; the test then fails instead of passing
        // without having checked anything.
        FAIL() << "no error";
    } catch (const ReportError& error) {
        EXPECT_TRUE(error.message().startsWith("No se pudo guardar el archivo")) << error.what();
        EXPECT_TRUE(error.message().contains(path));
    }
}

TEST_F(PdfExportTest, PaintsThePageImage) {
    const QImage page = prepared_->renderPageImage(0, 100);
    // At 100 dots per inch this is 8.5 x 11 inches, or 850 x 1100 pixels.
    EXPECT_EQ(page.size(), QSize(qRound(215.9 / 25.4 * 100), qRound(279.4 / 25.4 * 100)));
    int grey = 0, dark = 0, blue = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            // Each comparison adds 0 or 1. The grey and the blue must match exactly, so blended
            // pixels at the edges do not count, while dark takes in a range of lightness.
            grey += c == kOddRowGrey;
            dark += c.lightness() < 60;
            blue += c == QColor(20, 90, 160);
        }
    // The limits are low against the page's 935,000 pixels, so they show that each part was
    // painted without depending on the exact glyph shapes.
    EXPECT_GT(grey, 10000);  // odd rows
    EXPECT_GT(dark, 2000);   // text and frames
    EXPECT_GT(blue, 200);    // the logo
    // save() does not create folders, so the directory has to exist first; mkpath() also succeeds
    // when it is already there.
    QDir().mkpath(QUENDA_ARTIFACTS_DIR);
    EXPECT_TRUE(page.save(QStringLiteral(QUENDA_ARTIFACTS_DIR "/report_error_page1.png")));
}

}  // namespace
}  // namespace quenda
