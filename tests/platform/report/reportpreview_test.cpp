// The preview window driven as a user would: navigation, zoom, search, export, quick export,
// saving and opening, page set-up and printing, without any modal loop.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QPrinter>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "errorreportfixture.h"
#include "externaltools.h"
#include "platform/format/formatsettings.h"
#include "platform/report/pdfexportfilter.h"
#include "platform/report/preview/pagesetupdialog.h"
#include "platform/report/preview/pageview.h"
#include "platform/report/preview/reportpreview.h"
#include "platform/report/rtfexportfilter.h"
#include "qstringprinter.h"

namespace quenda {
namespace {

using namespace quenda::testing;

// Drives a shown preview window by triggering its actions by object name and reading its widgets
// back. The file chooser, the action guard and the printer set-up are callbacks, so a test
// supplies the answers that a dialog would otherwise wait for.
class ReportPreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        pdf_.setTitle("Reporte Quenda-HR");
        pdf_.setDefaultPath(folder_.path());
        // Only the PDF filter gets a file name. The RTF filter is left without one, so its export
        // shows the name derived from the report.
        pdf_.setFileName("QPyvorin.pdf");
        rtf_.setDefaultPath(folder_.path());
        preview_.setPreparedReport(fixture_.report.prepare());
        preview_.setReport(&fixture_.report);
        preview_.addExportFilter(&pdf_);
        preview_.addExportFilter(&rtf_);
        // Takes the place of the file dialog: each request is recorded and answered with whatever
        // answer_ holds at that moment. An empty answer counts as cancelling.
        preview_.setFileChooser([this](const ReportPreview::FileRequest& request) {
            requests_.push_back(request);
            return answer_;
        });
        // Child widgets report isVisible() only when the window itself is shown, which the outline
        // check needs.
        preview_.show();
    }

    QAction* action(const char* name) {
        // The lookup goes by object name, so renaming an action in the window breaks the tests
        // that use it; the message then gives the name that was sought.
        auto* found = preview_.findChild<QAction*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    QTemporaryDir folder_;
    // The order of the members matters. The formats are in force before the fixture is built, and
    // the preview comes after the report and filters whose addresses it is given, so it is
    // destroyed before them.
    ScopedFormatSettings formats_{FormatSettings{}};
    ErrorReportFixture fixture_;
    PdfExportFilter pdf_;
    RtfExportFilter rtf_;
    ReportPreview preview_;
    std::vector<ReportPreview::FileRequest> requests_;
    QString answer_;
};

TEST_F(ReportPreviewTest, NavigatesThePages) {
    const int pages = preview_.pageCount();
    // With three pages or more the last page differs from the second, so each jump below is a real
    // change of page.
    ASSERT_GE(pages, 3);
    // Created after SetUp(), so it counts only the moves made by this test.
    QSignalSpy changes(&preview_, &ReportPreview::currentPageChanged);
    EXPECT_EQ(preview_.currentPage(), 0);
    EXPECT_FALSE(action("actPriorPage")->isEnabled());
    EXPECT_EQ(preview_.findChild<QLabel*>("lblPageCount")->text().trimmed(),
              QStringLiteral("de %1").arg(pages));

    action("actNextPage")->trigger();
    EXPECT_EQ(preview_.currentPage(), 1);
    // currentPage() counts from 0 and the spin box from 1, so page index 1 shows as 2.
    EXPECT_EQ(preview_.findChild<QSpinBox*>("spnPage")->value(), 2);
    action("actLastPage")->trigger();
    EXPECT_EQ(preview_.currentPage(), pages - 1);
    EXPECT_FALSE(action("actNextPage")->isEnabled());
    action("actNextPage")->trigger();  // stays on the last page
    EXPECT_EQ(preview_.currentPage(), pages - 1);
    preview_.findChild<QSpinBox*>("spnPage")->setValue(2);
    EXPECT_EQ(preview_.currentPage(), 1);
    action("actFirstPage")->trigger();
    EXPECT_EQ(preview_.currentPage(), 0);
    // Next, last, the spin box and first make four changes; the attempt to go beyond the last page
    // must not add a fifth.
    EXPECT_EQ(changes.count(), 4);

    // The tree already holds one entry per page before it is shown; the action only makes it
    // visible.
    auto* outline = preview_.findChild<QTreeWidget*>("treOutline");
    EXPECT_EQ(outline->topLevelItemCount(), pages);
    action("actOutline")->trigger();
    EXPECT_TRUE(outline->isVisible());
}

TEST_F(ReportPreviewTest, ZoomsByStepsAndFitsThePage) {
    EXPECT_DOUBLE_EQ(preview_.zoom(), 1.0);
    const QSize atFull = preview_.pageView()->size();
    action("actZoomIn")->trigger();
    // The zoom moves in steps of a quarter: 1.0 to 1.25, back to 1.0, then 0.75.
    EXPECT_DOUBLE_EQ(preview_.zoom(), 1.25);
    EXPECT_GT(preview_.pageView()->width(), atFull.width());
    action("actZoomOut")->trigger();
    action("actZoomOut")->trigger();
    EXPECT_DOUBLE_EQ(preview_.zoom(), 0.75);
    auto* box = preview_.findChild<QComboBox*>("cmbZoom");
    EXPECT_EQ(box->currentText(), "75%");

    preview_.fitWholePage();
    const auto* view = preview_.pageView();
    // The page must fit inside the scroll area's height, so it shows without vertical scrolling.
    EXPECT_LE(view->height(), preview_.findChild<QWidget*>("scrPages")->height());

    preview_.pageView()->setTool(PageView::Tool::Zoom);
    const double before = preview_.zoom();
    // Emits the view's signal directly instead of simulating a click, which tests that the window
    // is connected to it.
    emit preview_.pageView()->zoomInRequested();
    EXPECT_GT(preview_.zoom(), before);
}

TEST_F(ReportPreviewTest, FindsTextOnLaterPagesAndSaysWhenItIsNotThere) {
    // The last server row is on the last page, which leaves the next search starting from the end
    // of the report.
    EXPECT_TRUE(preview_.findNext("fila rechazada 8"));
    EXPECT_EQ(preview_.currentPage(), preview_.pageCount() - 1);
    // This word is on an earlier page than the current one, so finding it requires the search to
    // go round to the beginning.
    EXPECT_TRUE(preview_.findNext(memoWord(kLongRowWords)));
    EXPECT_LT(preview_.currentPage(), preview_.pageCount() - 1);
    EXPECT_FALSE(preview_.findNext("no está en el reporte"));
    EXPECT_EQ(preview_.findChild<QLabel*>("lblFindStatus")->text(),
              QString("No se encontró «no está en el reporte»."));
}

TEST_F(ReportPreviewTest, ExportAsksForTheFileWhenTheFiltersDialogIsOn) {
    QSignalSpy exported(&preview_, &ReportPreview::exported);
    answer_ = QDir(folder_.path()).filePath("elegido.pdf");
    action("actExport_pdf")->trigger();
    ASSERT_EQ(requests_.size(), 1u);
    // The suggestion joins the filter's default folder and file name, although the answer then
    // sends the export elsewhere.
    EXPECT_EQ(requests_[0].suggestedPath, QDir(folder_.path()).filePath("QPyvorin.pdf"));
    EXPECT_FALSE(requests_[0].confirmOverwrite);
    EXPECT_TRUE(QFileInfo::exists(answer_));

    answer_.clear();  // the user cancels
    // The chooser is asked again but nothing is exported, so the requests rise to two while the
    // signal count stays at one.
    action("actExport_pdf")->trigger();
    EXPECT_EQ(exported.count(), 1);

    pdf_.setShowDialog(false);
    // With the dialog off there is no new request, and the file goes to the filter's own folder
    // and name.
    action("actExport_pdf")->trigger();
    EXPECT_EQ(requests_.size(), 2u);
    EXPECT_EQ(exported.count(), 2);
    EXPECT_EQ(exported.last().at(0).toString(), QDir(folder_.path()).filePath("QPyvorin.pdf"));
    EXPECT_EQ(pdfInfoValue(runTool("pdfinfo", {exported.last().at(0).toString()}).output, "Title"),
              "Reporte Quenda-HR");

    // Quick export skips the chooser even though this filter's dialog is still on, and the file is
    // named after the report.
    action("actQuickExport_rtf")->trigger();
    EXPECT_EQ(requests_.size(), 2u);
    EXPECT_TRUE(QFileInfo::exists(QDir(folder_.path()).filePath("RptErrores.rtf")));
}

TEST_F(ReportPreviewTest, ErrorsOfActionsGoToTheGuardAndNoMessageBox) {
    QSignalSpy failed(&preview_, &ReportPreview::actionFailed);
    // The folder is missing, so the filter throws. Without a guard the window turns the error into
    // the actionFailed signal.
    answer_ = QDir(folder_.path()).filePath("no/existe/x.pdf");
    action("actExport_pdf")->trigger();
    ASSERT_EQ(failed.count(), 1);
    EXPECT_TRUE(failed.first().at(0).toString().startsWith("No se pudo guardar el archivo"));

    QStringList guarded;
    // The guard receives the action as a callable and has to run it itself. The error then reaches
    // the guard, so the count of actionFailed stays at one.
    preview_.setActionGuard([&](const std::function<void()>& run) {
        try {
            run();
        } catch (const Exception& error) {
            guarded << error.message();
        }
    });
    action("actExport_pdf")->trigger();
    EXPECT_EQ(guarded.size(), 1);
    EXPECT_EQ(failed.count(), 1);
}

TEST_F(ReportPreviewTest, SavedPagesOpenAgain) {
    // The same answer serves both the save and the open request, so the file written is the one
    // read back.
    answer_ = QDir(folder_.path()).filePath("paginas.qrp");
    action("actSave")->trigger();
    ASSERT_TRUE(QFileInfo::exists(answer_));
    const int pages = preview_.pageCount();
    // Empties the window first, so that the page count after opening can only come from the file.
    preview_.setPreparedReport(PreparedReport{});
    EXPECT_EQ(preview_.pageCount(), 0);
    action("actOpen")->trigger();
    EXPECT_EQ(preview_.pageCount(), pages);
    EXPECT_FALSE(requests_.back().save);
    EXPECT_FALSE(action("actPageSetup")->isEnabled());  // the pages came from a file
}

TEST_F(ReportPreviewTest, PageSetupPreparesTheReportAgain) {
    action("actPageSetup")->trigger();
    // The dialog can be looked up here because the action returns while it is still open; a modal
    // loop would hold the test until someone closed it.
    auto* dialog = preview_.findChild<PageSetupDialog*>("PageSetupDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->pageSetup(), PageSetup::letter(10));
    // Index 1 is landscape, so the 215.9 x 279.4 mm page becomes 279.4 x 215.9.
    dialog->findChild<QComboBox*>("cmbOrientation")->setCurrentIndex(1);
    dialog->findChild<QDoubleSpinBox*>("spnMarginLeft")->setValue(20);
    dialog->accept();
    ASSERT_GT(preview_.pageCount(), 0);
    EXPECT_EQ(preview_.preparedReport().pages[0].sizeMm, QSizeF(279.4, 215.9));
    // The new left margin shows in the band positions, so the report was laid out again and the
    // old pages were not just turned.
    EXPECT_DOUBLE_EQ(preview_.preparedReport().pages[0].bands[0].rectMm.left(), 20);
}

TEST_F(ReportPreviewTest, PrintsThroughThePrinterItIsGiven) {
    const QString output = QDir(folder_.path()).filePath("impreso.pdf");
    // Called in place of the print dialog, after the window has set the page size on the printer.
    // Returning true lets the printing go ahead.
    preview_.setPrinterSetup([&](QPrinter& printer) {
        EXPECT_EQ(printer.pageLayout().pageSize().id(), QPageSize::Letter);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(output);
        // Printer pages count from 1, so this asks for the second and third pages of the report,
        // and page 1 of the output reads "Página: 2".
        printer.setFromTo(2, 3);
        return true;
    });
    action("actPrint")->trigger();
    const auto info = runTool("pdfinfo", {output});
    EXPECT_EQ(pdfInfoValue(info.output, "Pages"), "2");
    EXPECT_TRUE(pdfText(output, 1).contains("Página: 2"));
}

TEST_F(ReportPreviewTest, OffersOnlyTheButtonsItIsGiven) {
    // The set replaces the default buttons, so the export, search and hand tool actions disappear
    // although nothing hides them one by one.
    preview_.setButtons(ReportPreview::Button::Print | ReportPreview::Button::Navigator);
    EXPECT_TRUE(action("actPrint")->isVisible());
    EXPECT_TRUE(action("actNextPage")->isVisible());
    EXPECT_FALSE(action("actExport")->isVisible());
    EXPECT_FALSE(action("actFind")->isVisible());
    EXPECT_FALSE(action("actHandTool")->isVisible());
}

TEST_F(ReportPreviewTest, GrabsTheWindow) {
    // The size is fixed before fitting, since the zoom that fits the width depends on the window's
    // size.
    preview_.resize(1000, 800);
    preview_.fitPageWidth();
    QDir().mkpath(QUENDA_ARTIFACTS_DIR);
    const QImage shot = preview_.grab().toImage();
    EXPECT_TRUE(shot.save(QStringLiteral(QUENDA_ARTIFACTS_DIR "/report_preview.png")));
}

}  // namespace
}  // namespace quenda
