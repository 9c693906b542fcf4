// The rich text and spreadsheet exports, opened by LibreOffice and read back as PDF.
#include <gtest/gtest.h>

#include "qstringprinter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "errorreportfixture.h"
#include "externaltools.h"
#include "platform/format/formatsettings.h"
#include "platform/report/rtfexportfilter.h"
#include "platform/report/xlsxexportfilter.h"

namespace quenda {
namespace {

using namespace quenda::testing;

// Each test prepares the fixture's report afresh, writes it with one export filter and checks what
// LibreOffice makes of the file. Checking the converted PDF's text proves that another program can
// open the export, which looking at the raw bytes would not.
class OfficeExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The scoped settings last until SetUp returns, so they cover prepare() but not the export
        // that comes later.
        ScopedFormatSettings formats(FormatSettings{});
        prepared_ = fixture_.report.prepare();
    }

    // Exports with `filter`, converts with LibreOffice and returns the converted PDF's text.
    QString exportAndConvert(ExportFilter& filter) {
        // The temporary folder receives the export, and exportReport() returns the path it wrote,
        // which the conversion takes as input.
        filter.setDefaultPath(folder_.path());
        const QString file = filter.exportReport(prepared_);
        const QString outDir = folder_.filePath("pdf");
        const auto result = convertWithLibreOffice(file, outDir);
        // EXPECT is used because googletest's ASSERT macros return without a value and so do not
        // compile in a function that returns a QString.
        EXPECT_EQ(result.exitCode, 0) << result.errors.toStdString();
        // LibreOffice names its output after the input file with the last suffix replaced, so
        // "a.b.rtf" would become "a.b.pdf".
        const QString pdf =
            QDir(outDir).filePath(QFileInfo(file).completeBaseName() + QStringLiteral(".pdf"));
        EXPECT_TRUE(QFileInfo::exists(pdf))
            << result.output.toStdString() << result.errors.toStdString();
        // Kept so that a test can run a second tool on the same PDF without converting again.
        converted_ = pdf;
        return pdfText(pdf);
    }

    QTemporaryDir folder_;
    ErrorReportFixture fixture_;
    PreparedReport prepared_;
    QString converted_;
};

TEST_F(OfficeExportTest, RichTextOpensWithItsTextBoldCodesAndPngLogo) {
    RtfExportFilter filter;
    filter.setCreator("Quenda-HR");
    const QByteArray rtf = filter.render(prepared_);
    EXPECT_TRUE(rtf.startsWith("{\\rtf1"));
    EXPECT_EQ(rtf.count("\\pngblip"), prepared_.pageCount());  // the logo on every page
    EXPECT_TRUE(rtf.contains("{\\*\\generator Quenda-HR;}"));

    const QString text = exportAndConvert(filter);
    for (const char* expected : {"ACME Nómina S.A.", "NIT: 900123456",
                                 "Errores en proceso:", "Error de validación del registro 40",
                                 "Usuario: JPEREZ", "Servidor: fila rechazada 8"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
    // The whole tall row, written once where it starts.
    EXPECT_EQ(text.count(memoWord(1)), 1);
    // The last word of the long row is counted as well as the first, so a row cut off at the page
    // end fails here.
    EXPECT_EQ(text.count(memoWord(kLongRowWords)), 1);

    // Plain text carries no font, so the bold codes are checked in pdftohtml's XML. The pattern
    // lets the blanks after the colon fall inside the bold run.
    const auto xml = runTool("pdftohtml", {"-xml", "-i", "-stdout", "-q", converted_});
    EXPECT_TRUE(xml.output.contains(QRegularExpression("<b>1001:\\s*</b>")))
        << xml.output.left(3000).toStdString();
}

TEST_F(OfficeExportTest, SpreadsheetOpensWithTheReportsTexts) {
    XlsxExportFilter filter;
    filter.setCreator("Quenda-HR");
    const QString text = exportAndConvert(filter);
    for (const char* expected :
         {"ACME Nómina S.A.", "Errores en proceso:", "Error de validación del registro 40",
          "Usuario: JPEREZ", "Servidor: fila rechazada 8", "Quenda: QPyvorin"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
}

}  // namespace
}  // namespace quenda
