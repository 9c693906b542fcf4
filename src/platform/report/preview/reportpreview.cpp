/*
 * Drives a preview window over one prepared report: paging, zooming, searching, printing,
 * exporting, saving and opening. The pages live in report_, and the page view paints from its
 * address, so replacing the report goes through setPreparedReport(), which refreshes the outline,
 * page box and view. Page changes funnel through setCurrentPage() and showCurrentPage(), zoom
 * changes through setZoom(), and both keep the controls in step. Commands that can fail run inside
 * guarded(), which hands them to an installed guard or turns exceptions into actionFailed.
 * updateButtons() derives the visible and enabled actions from buttons_, the pages, the filters
 * and the source report.
 */
#include "platform/report/preview/reportpreview.h"

#include <QActionGroup>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

#include "platform/core/errors.h"
#include "platform/report/exportfilter.h"
#include "platform/report/preview/pagesetupdialog.h"
#include "platform/report/preview/pageview.h"
#include "platform/report/preview/reportprinter.h"
#include "platform/report/report.h"
#include "platform/report/reporterror.h"

namespace quenda {

namespace {

// Must stay in ascending order: zoomIn() takes the first larger step and zoomOut() searches
// backwards for the first smaller one.
constexpr std::array kZoomSteps = {0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0};
// setZoom() clamps to these limits, so fitting and stepping can ask for values beyond them.
constexpr double kMinZoom = 0.1;
constexpr double kMaxZoom = 8.0;
// These texts are both the items of the zoom box and the keys that applyZoomText() compares with,
// so the two uses must stay identical.
const QString kFitWidth = QStringLiteral("Ancho de página");
const QString kFitPage = QStringLiteral("Página completa");

// Rounds for display; the view keeps the exact zoom, so 1.0735 shows as 107%.
QString zoomText(double zoom) {
    return QStringLiteral("%1%").arg(qRound(zoom * 100));
}

}  // namespace

ReportPreview::ReportPreview(QWidget* parent)
    : QDialog(parent),
      toolBar_(new QToolBar(this)),
      navigationBar_(new QToolBar(this)),
      scrollArea_(new QScrollArea(this)),
      pageView_(new PageView),
      outline_(new QTreeWidget(this)),
      findBar_(new QWidget(this)),
      findEdit_(new QLineEdit(findBar_)),
      findStatus_(new QLabel(findBar_)),
      zoomBox_(new QComboBox(this)),
      pageBox_(new QSpinBox(this)),
      pageCountLabel_(new QLabel(this)) {
    setObjectName("ReportPreview");
    setWindowTitle(QStringLiteral("Vista previa"));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    resize(900, 700);

    toolBar_->setObjectName("tlbPreview");
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    navigationBar_->setObjectName("tlbNavigation");
    navigationBar_->setToolButtonStyle(Qt::ToolButtonTextOnly);

    scrollArea_->setObjectName("scrPages");
    scrollArea_->setWidget(pageView_);  // the scroll area owns the view
    scrollArea_->setAlignment(Qt::AlignHCenter);
    scrollArea_->setBackgroundRole(QPalette::Dark);
    // The delta is already the scroll distance, with its sign turned in PageView, so it is added
    // as it comes. The scroll bars clamp the result at the page's edges.
    connect(pageView_, &PageView::dragScrollRequested, this, [this](const QPoint& delta) {
        scrollArea_->horizontalScrollBar()->setValue(scrollArea_->horizontalScrollBar()->value() +
                                                     delta.x());
        scrollArea_->verticalScrollBar()->setValue(scrollArea_->verticalScrollBar()->value() +
                                                   delta.y());
    });
    connect(pageView_, &PageView::zoomInRequested, this, &ReportPreview::zoomIn);
    connect(pageView_, &PageView::zoomOutRequested, this, &ReportPreview::zoomOut);

    outline_->setObjectName("treOutline");
    outline_->setHeaderHidden(true);
    outline_->setVisible(false);
    // Outline items are added one per page in page order, so an item's top-level position is its
    // page index.
    connect(outline_, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item) { setCurrentPage(outline_->indexOfTopLevelItem(item)); });
    connect(outline_, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { setCurrentPage(outline_->indexOfTopLevelItem(item)); });

    findBar_->setObjectName("findBar");
    findEdit_->setObjectName("edtFind");
    findStatus_->setObjectName("lblFindStatus");
    auto* findNextButton = new QPushButton(QStringLiteral("Buscar siguiente"), findBar_);
    findNextButton->setObjectName("btnFindNext");
    auto* findLayout = new QHBoxLayout(findBar_);
    findLayout->setContentsMargins(4, 2, 4, 2);
    findLayout->addWidget(new QLabel(QStringLiteral("Buscar:"), findBar_));
    findLayout->addWidget(findEdit_, 1);
    findLayout->addWidget(findNextButton);
    findLayout->addWidget(findStatus_, 1);
    findBar_->setVisible(false);
    const auto findFromEdit = [this] { findNext(findEdit_->text()); };
    connect(findNextButton, &QPushButton::clicked, this, findFromEdit);
    connect(findEdit_, &QLineEdit::returnPressed, this, findFromEdit);

    auto* splitter = new QSplitter(this);
    splitter->addWidget(outline_);
    splitter->addWidget(scrollArea_);
    splitter->setStretchFactor(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolBar_);
    layout->addWidget(navigationBar_);
    layout->addWidget(findBar_);
    layout->addWidget(splitter, 1);

    // The actions must exist before updateButtons(), which dereferences them and finds some by
    // object name.
    buildActions();
    updateButtons();
}

ReportPreview::~ReportPreview() = default;

// Creates the actions of both bars and connects them. The object names matter: updateButtons()
// looks up the four page-moving actions by theirs, and a renamed one would give it a null pointer.
void ReportPreview::buildActions() {
    const auto add = [this](QToolBar* bar, const QString& name, const QString& text, auto slot) {
        QAction* action = bar->addAction(text);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    // Connects nothing itself; where a toggle needs a reaction, the caller connects toggled.
    const auto addToggle = [](QToolBar* bar, const QString& name, const QString& text) {
        QAction* action = bar->addAction(text);
        action->setObjectName(name);
        action->setCheckable(true);
        return action;
    };

    printAction_ = add(toolBar_, "actPrint", QStringLiteral("Imprimir"), &ReportPreview::print);
    printAction_->setShortcut(QKeySequence::Print);
    openAction_ = add(toolBar_, "actOpen", QStringLiteral("Abrir"), &ReportPreview::openReport);
    saveAction_ = add(toolBar_, "actSave", QStringLiteral("Guardar"), &ReportPreview::saveReport);
    exportAction_ = toolBar_->addAction(QStringLiteral("Exportar"));
    exportAction_->setObjectName("actExport");
    // Left empty here; buildExportMenus() fills both menus as filters are added.
    exportAction_->setMenu(new QMenu(this));
    quickExportAction_ = toolBar_->addAction(QStringLiteral("Exportación rápida"));
    quickExportAction_->setObjectName("actQuickExport");
    quickExportAction_->setMenu(new QMenu(this));
    // With the default popup mode a short click would trigger the action itself, which has no
    // slot; InstantPopup opens the menu at once.
    for (auto* action : {exportAction_, quickExportAction_})
        if (auto* button = qobject_cast<QToolButton*>(toolBar_->widgetForAction(action)))
            button->setPopupMode(QToolButton::InstantPopup);
    toolBar_->addSeparator();

    findAction_ = addToggle(toolBar_, "actFind", QStringLiteral("Buscar"));
    findAction_->setShortcut(QKeySequence::Find);
    connect(findAction_, &QAction::toggled, this, [this](bool on) {
        findBar_->setVisible(on);
        if (on)
            findEdit_->setFocus();
    });
    outlineAction_ = addToggle(toolBar_, "actOutline", QStringLiteral("Esquema"));
    connect(outlineAction_, &QAction::toggled, outline_, &QWidget::setVisible);
    pageSetupAction_ = add(toolBar_, "actPageSetup", QStringLiteral("Configurar página"),
                           &ReportPreview::showPageSetup);
    toolBar_->addSeparator();

    // An action group is exclusive by default, so checking one tool unchecks the other. That is
    // why one connection, on the hand action, is enough: choosing the magnifier toggles the hand
    // off and selects Tool::Zoom.
    auto* tools = new QActionGroup(this);
    handToolAction_ = addToggle(toolBar_, "actHandTool", QStringLiteral("Mano"));
    zoomToolAction_ = addToggle(toolBar_, "actZoomTool", QStringLiteral("Lupa"));
    tools->addAction(handToolAction_);
    tools->addAction(zoomToolAction_);
    handToolAction_->setChecked(true);
    connect(handToolAction_, &QAction::toggled, this, [this](bool on) {
        pageView_->setTool(on ? PageView::Tool::Hand : PageView::Tool::Zoom);
    });
    toolBar_->addSeparator();
    add(toolBar_, "actClose", QStringLiteral("Cerrar"), &QDialog::reject);

    zoomOutAction_ =
        add(navigationBar_, "actZoomOut", QStringLiteral("Alejar"), &ReportPreview::zoomOut);
    zoomBox_->setObjectName("cmbZoom");
    zoomBox_->setEditable(true);
    // The box's text is rewritten with the current zoom, such as 107%, and those values must not
    // pile up in the list.
    zoomBox_->setInsertPolicy(QComboBox::NoInsert);
    zoomBox_->addItems({kFitWidth, kFitPage});
    for (double step : kZoomSteps) zoomBox_->addItem(zoomText(step));
    zoomBox_->setCurrentText(zoomText(1.0));
    // textActivated follows user choices, not setCurrentText(), so the text that setZoom() writes
    // back does not start another round.
    connect(zoomBox_, &QComboBox::textActivated, this, [this] { applyZoomText(); });
    zoomBoxAction_ = navigationBar_->addWidget(zoomBox_);
    zoomInAction_ =
        add(navigationBar_, "actZoomIn", QStringLiteral("Acercar"), &ReportPreview::zoomIn);
    navigationBar_->addSeparator();

    navigationActions_ << add(navigationBar_, "actFirstPage", QStringLiteral("Primera"),
                              &ReportPreview::firstPage)
                       << add(navigationBar_, "actPriorPage", QStringLiteral("Anterior"),
                              &ReportPreview::priorPage);
    // back() is the action appended just before, here the one for the previous page; inserting
    // another action in between would move the shortcut to it.
    navigationActions_.back()->setShortcut(QKeySequence::MoveToPreviousPage);
    pageBox_->setObjectName("spnPage");
    // Set before the connection below, so the change of value it causes does not reach
    // setCurrentPage().
    pageBox_->setRange(1, 1);
    // The box counts pages from 1, currentPage_ from 0.
    connect(pageBox_, &QSpinBox::valueChanged, this,
            [this](int page) { setCurrentPage(page - 1); });
    navigationActions_ << navigationBar_->addWidget(pageBox_);
    pageCountLabel_->setObjectName("lblPageCount");
    navigationActions_ << navigationBar_->addWidget(pageCountLabel_);
    navigationActions_ << add(navigationBar_, "actNextPage", QStringLiteral("Siguiente"),
                              &ReportPreview::nextPage);
    navigationActions_.back()->setShortcut(QKeySequence::MoveToNextPage);
    navigationActions_ << add(navigationBar_, "actLastPage", QStringLiteral("Última"),
                              &ReportPreview::lastPage);
}

// Rebuilds both menus from filters_, in the order the filters were added. Each action keeps the
// raw filter pointer, so a filter must outlive its use by the preview.
void ReportPreview::buildExportMenus() {
    auto* exportMenu = exportAction_->menu();
    auto* quickMenu = quickExportAction_->menu();
    exportMenu->clear();
    quickMenu->clear();
    for (auto* filter : filters_) {
        auto* full = exportMenu->addAction(filter->description() + QStringLiteral("…"));
        full->setObjectName("actExport_" + filter->extension());
        connect(full, &QAction::triggered, this, [this, filter] { exportWith(filter); });
        auto* quick = quickMenu->addAction(filter->description());
        quick->setObjectName("actQuickExport_" + filter->extension());
        connect(quick, &QAction::triggered, this, [this, filter] { quickExport(filter); });
    }
}

// Visibility follows buttons_, while enabling follows the state. Call it after a change to the
// pages, current page, filters, buttons or source report, since nothing else recomputes these.
void ReportPreview::updateButtons() {
    const auto show = [this](QAction* action, Button button, bool enabled = true) {
        action->setVisible(buttons_.testFlag(button));
        action->setEnabled(enabled);
    };
    const bool hasPages = pageCount() > 0;
    show(printAction_, Button::Print, hasPages);
    show(openAction_, Button::Open);
    show(saveAction_, Button::Save, hasPages);
    show(exportAction_, Button::Export, hasPages && !filters_.empty());
    show(quickExportAction_, Button::QuickExport, hasPages && !filters_.empty());
    show(zoomInAction_, Button::Zoom);
    show(zoomOutAction_, Button::Zoom);
    show(zoomBoxAction_, Button::Zoom);
    show(findAction_, Button::Find, hasPages);
    show(outlineAction_, Button::Outline);
    // Page set-up prepares the report anew, so it needs the source report and not merely its
    // pages.
    show(pageSetupAction_, Button::PageSetup, sourceReport_ != nullptr);
    show(handToolAction_, Button::Tools);
    show(zoomToolAction_, Button::Tools);
    for (auto* action : navigationActions_) show(action, Button::Navigator);
    const auto byName = [this](const char* name) {
        return findChild<QAction*>(QString::fromLatin1(name));
    };
    // Must follow the loop above, which enables every navigation action. With 3 pages and
    // currentPage_ 2, next and last are off because 3 < 3 fails; with no pages all four are off.
    byName("actFirstPage")->setEnabled(currentPage_ > 0);
    byName("actPriorPage")->setEnabled(currentPage_ > 0);
    byName("actNextPage")->setEnabled(currentPage_ + 1 < pageCount());
    byName("actLastPage")->setEnabled(currentPage_ + 1 < pageCount());
}

// Takes over the pages and brings all controls in line with them. The current page is kept where
// possible, so a report prepared again after a page set-up stays at the same place.
void ReportPreview::setPreparedReport(PreparedReport report) {
    report_ = std::move(report);
    setWindowTitle(report_.name.isEmpty() ? QStringLiteral("Vista previa")
                                          : QStringLiteral("Vista previa - %1").arg(report_.name));
    outline_->clear();
    for (int i = 0; i < report_.pageCount(); ++i)
        outline_->addTopLevelItem(
            new QTreeWidgetItem(QStringList(QStringLiteral("Página %1").arg(i + 1))));
    {
        // Shrinking the range can change the box's value; unblocked, that would call
        // setCurrentPage() while currentPage_ still belongs to the old report.
        const QSignalBlocker blocker(pageBox_);
        pageBox_->setRange(1, std::max(1, report_.pageCount()));
    }
    pageCountLabel_->setText(QStringLiteral(" de %1 ").arg(report_.pageCount()));
    // From index 7, a new report of 5 pages gives index 4; an empty one gives 0, since the upper
    // bound never drops below 0.
    currentPage_ = std::clamp(currentPage_, 0, std::max(0, report_.pageCount() - 1));
    // The search position refers to objects of the old report, so it goes back to just before the
    // first object.
    findPage_ = 0;
    findObject_ = -1;
    showCurrentPage();
}

// Keeps the pointer without taking ownership, and leaves the shown pages as they are; it decides
// whether page set-up is offered and what it prepares.
void ReportPreview::setReport(Report* report) {
    sourceReport_ = report;
    updateButtons();
}

void ReportPreview::setButtons(Buttons buttons) {
    buttons_ = buttons;
    updateButtons();
}

// Null and filters already present are ignored, so adding one twice does not double its menu
// entries.
void ReportPreview::addExportFilter(ExportFilter* filter) {
    if (!filter || std::find(filters_.begin(), filters_.end(), filter) != filters_.end())
        return;
    filters_.push_back(filter);
    buildExportMenus();
    updateButtons();
}

double ReportPreview::zoom() const {
    return pageView_->zoom();
}

// Pushes currentPage_ to the view, page box and outline, then announces it. It runs for a replaced
// report too, so currentPageChanged can repeat the same index.
void ReportPreview::showCurrentPage() {
    // Index -1 makes the view paint just its surround when there are no pages. setPage() also
    // clears the highlight, so a search mark has to be set after this.
    pageView_->setPage(&report_, report_.pageCount() > 0 ? currentPage_ : -1);
    {
        // The box is being told the page, so its signal must not come back as a request to change
        // it.
        const QSignalBlocker blocker(pageBox_);
        pageBox_->setValue(currentPage_ + 1);
    }
    if (auto* item = outline_->topLevelItem(currentPage_)) {
        const QSignalBlocker blocker(outline_);
        outline_->setCurrentItem(item);
    }
    updateButtons();
    emit currentPageChanged(currentPage_);
}

// Ignores indexes out of range, which lets the four navigation methods pass -1 or pageCount()
// unchecked. Asking for the current page does nothing either, so its highlight stays.
void ReportPreview::setCurrentPage(int index) {
    if (index < 0 || index >= pageCount() || index == currentPage_)
        return;
    currentPage_ = index;
    showCurrentPage();
}

void ReportPreview::firstPage() {
    setCurrentPage(0);
}
void ReportPreview::priorPage() {
    setCurrentPage(currentPage_ - 1);
}
void ReportPreview::nextPage() {
    setCurrentPage(currentPage_ + 1);
}
void ReportPreview::lastPage() {
    setCurrentPage(pageCount() - 1);
}

// All zoom changes pass here. An unchanged zoom returns early without zoomChanged and without
// touching the box, so applyZoomText() restores the text itself.
void ReportPreview::setZoom(double zoom) {
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    if (qFuzzyCompare(zoom, pageView_->zoom()))
        return;
    pageView_->setZoom(zoom);
    zoomBox_->setCurrentText(zoomText(zoom));
    emit zoomChanged(zoom);
}

// Goes to the next listed step: 0.87 becomes 1.0. Past the last step it multiplies, so 4.0 becomes
// 5.0 and later steps stop at kMaxZoom. The small margin keeps a zoom that equals a step, give or
// take rounding, from choosing it again.
void ReportPreview::zoomIn() {
    const double now = zoom();
    const auto next = std::find_if(kZoomSteps.begin(), kZoomSteps.end(),
                                   [&](double step) { return step > now + 1e-6; });
    setZoom(next == kZoomSteps.end() ? now * 1.25 : *next);
}

// Mirrors zoomIn(): 0.87 becomes 0.75, and below the smallest step it divides, so 0.25 becomes
// 0.2, down to kMinZoom.
void ReportPreview::zoomOut() {
    const double now = zoom();
    const auto prior = std::find_if(kZoomSteps.rbegin(), kZoomSteps.rend(),
                                    [&](double step) { return step < now - 1e-6; });
    setZoom(prior == kZoomSteps.rend() ? now / 1.25 : *prior);
}

// Measures the page at zoom 1, so room divided by width is the zoom itself: an 816 pixel page in a
// 900 pixel viewport has 876 to fill, giving about 1.07. A viewport narrower than the surround
// gives a negative value, which setZoom() raises to kMinZoom.
void ReportPreview::fitPageWidth() {
    const QSizeF page = pageView_->pagePixels(1.0);
    if (page.isEmpty())
        return;
    const int room = scrollArea_->viewport()->width() - 2 * PageView::kSurround;
    setZoom(room / page.width());
}

void ReportPreview::fitWholePage() {
    const QSizeF page = pageView_->pagePixels(1.0);
    if (page.isEmpty())
        return;
    const QSize room =
        scrollArea_->viewport()->size() - QSize(2 * PageView::kSurround, 2 * PageView::kSurround);
    // The smaller ratio is the one at which both directions fit.
    setZoom(std::min(room.width() / page.width(), room.height() / page.height()));
}

// Reads the box as a fit mode or a percentage: "150%" loses its sign and becomes 1.5. Text that is
// no positive number leaves the zoom alone.
void ReportPreview::applyZoomText() {
    const QString text = zoomBox_->currentText().trimmed();
    if (text == kFitWidth) {
        fitPageWidth();
    } else if (text == kFitPage) {
        fitWholePage();
    } else {
        bool ok = false;
        const double percent = QString(text).remove(u'%').trimmed().toDouble(&ok);
        if (ok && percent > 0)
            setZoom(percent / 100.0);
    }
    // Replaces whatever the box held with the zoom in force, so a fit mode shows its resulting
    // percentage and a rejected or clamped entry does not linger.
    zoomBox_->setCurrentText(zoomText(zoom()));
}

// Finds the next object whose shown text contains the text, ignoring case, then turns to its page,
// marks it and scrolls to it. The search continues from the last match, not from the page on view.
// Without a match it clears the mark, reports it in the find bar and keeps the search position.
bool ReportPreview::findNext(const QString& text) {
    findStatus_->clear();
    if (text.isEmpty() || pageCount() == 0)
        return false;
    // Every object once, starting after the last match and going round to it.
    int page = findPage_, object = findObject_;
    int total = 0;
    for (const auto& p : report_.pages)
        for (const auto& band : p.bands) total += static_cast<int>(band.objects.size());
    // Numbers a page's objects through its bands: with bands of 2 and 3 objects, index 3 is the
    // second object of the second band. Null means the index is past the page's last object.
    const auto objectAt = [this](int pageIndex, int objectIndex) -> const PreparedObject* {
        for (const auto& band : report_.pages[pageIndex].bands) {
            if (objectIndex < std::ssize(band.objects))
                return &band.objects[objectIndex];
            objectIndex -= static_cast<int>(band.objects.size());
        }
        return nullptr;
    };
    // With pages of 2 and 3 objects and the last match at page 0, object 1, the first step tries
    // page 1, object 0, and the fifth returns to the old match, so a sole match is found again.
    for (int step = 0; step < total; ++step) {
        ++object;
        // Moves over page ends and pages without objects. It terminates because the loop body runs
        // only if total is above 0, so some page has an object.
        while (!objectAt(page, object)) {
            page = (page + 1) % pageCount();
            object = 0;
        }
        const auto* found = objectAt(page, object);
        if (found->shownText().contains(text, Qt::CaseInsensitive)) {
            findPage_ = page;
            findObject_ = object;
            // Must come before setHighlight(): changing the page clears the mark.
            setCurrentPage(page);
            pageView_->setHighlight(found->rectMm);
            const double scale = pageView_->pixelsPerMm() * zoom();
            // ensureVisible() expects the view's pixels, so the centre is scaled from millimetres
            // and shifted by the surround that paintEvent() leaves around the paper.
            scrollArea_->ensureVisible(
                PageView::kSurround + qRound(found->rectMm.center().x() * scale),
                PageView::kSurround + qRound(found->rectMm.center().y() * scale));
            return true;
        }
    }
    pageView_->setHighlight({});
    findStatus_->setText(QStringLiteral("No se encontró «%1».").arg(text));
    return false;
}

// An installed guard receives the whole action and takes charge of running it and of its errors.
// Otherwise the action runs here, and an Exception or std::exception ends as actionFailed instead
// of escaping into Qt's event loop.
void ReportPreview::guarded(const std::function<void()>& action) {
    if (actionGuard_) {
        actionGuard_(action);
        return;
    }
    try {
        action();
    } catch (const Exception& error) {
        emit actionFailed(error.message());
    } catch (const std::exception& error) {
        emit actionFailed(QString::fromLocal8Bit(error.what()));
    }
}

// An installed chooser replaces the file dialogs. An empty path means cancelled, and the callers
// then stop without an error or a signal.
QString ReportPreview::chooseFile(const FileRequest& request) {
    if (fileChooser_)
        return fileChooser_(request);
    if (!request.save)
        return QFileDialog::getOpenFileName(this, request.caption, request.suggestedPath,
                                            request.nameFilter);
    return QFileDialog::getSaveFileName(
        this, request.caption, request.suggestedPath, request.nameFilter, nullptr,
        request.confirmOverwrite ? QFileDialog::Options() : QFileDialog::DontConfirmOverwrite);
}

void ReportPreview::print() {
    guarded([this] {
        QPrinter printer(QPrinter::HighResolution);
        matchPrinterToReport(report_, printer);
        // The full range is set before the set-up step, so choices made there come last.
        printer.setFromTo(1, pageCount());
        // printerSetup_ stands in for the print dialog and likewise says whether to go on.
        const bool accepted = printerSetup_
                                  ? printerSetup_(printer)
                                  : QPrintDialog(&printer, this).exec() == QDialog::Accepted;
        if (accepted)
            printPreparedReport(report_, printer);
    });
}

// The filter proposes the path, and the user is asked just when showDialog() says so. exported
// follows write(), so a write that throws emits no success signal.
void ReportPreview::exportWith(ExportFilter* filter) {
    guarded([this, filter] {
        QString path = filter->targetPath(report_);
        if (filter->showDialog()) {
            path = chooseFile(
                {QStringLiteral("Exportar a %1").arg(filter->description()), path,
                 QStringLiteral("%1 (*.%2)").arg(filter->description(), filter->extension()), true,
                 filter->overwritePrompt()});
            if (path.isEmpty())
                return;
        }
        filter->write(report_, path);
        emit exported(path);
    });
}

void ReportPreview::quickExport(ExportFilter* filter) {
    guarded([this, filter] { emit exported(filter->exportReport(report_)); });
}

void ReportPreview::saveReport() {
    guarded([this] {
        const QString name = report_.name.isEmpty() ? QStringLiteral("Reporte") : report_.name;
        const QString path =
            chooseFile({QStringLiteral("Guardar reporte"), name + QStringLiteral(".qrp"),
                        QStringLiteral("Reporte preparado (*.qrp)"), true, true});
        if (path.isEmpty())
            return;
        // QSaveFile writes to a temporary file and replaces the target in commit(). If save()
        // throws before that, the existing file stays as it was.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw ReportError(QStringLiteral("No se pudo guardar el archivo \"%1\": %2")
                                  .arg(path, file.errorString()));
        report_.save(file);
        if (!file.commit())
            throw ReportError(QStringLiteral("No se pudo guardar el archivo \"%1\": %2")
                                  .arg(path, file.errorString()));
    });
}

void ReportPreview::openReport() {
    guarded([this] {
        const QString path = chooseFile({QStringLiteral("Abrir reporte"),
                                         {},
                                         QStringLiteral("Reporte preparado (*.qrp)"),
                                         false,
                                         false});
        if (path.isEmpty())
            return;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw ReportError(QStringLiteral("No se pudo abrir el archivo \"%1\": %2")
                                  .arg(path, file.errorString()));
        // Loading into a local first means a file that load() rejects leaves the shown pages and
        // the source report untouched.
        auto loaded = PreparedReport::load(file);
        // The pages no longer come from the report: page set-up would replace them.
        sourceReport_ = nullptr;
        // setPreparedReport() would otherwise keep the old page number, and an opened file should
        // start at its first page.
        currentPage_ = 0;
        setPreparedReport(std::move(loaded));
    });
}

// Opens the dialog without blocking; on acceptance the source report gets the new set-up and its
// freshly prepared pages replace those on view.
void ReportPreview::showPageSetup() {
    if (!sourceReport_)
        return;
    auto* dialog = new PageSetupDialog(this);
    dialog->setObjectName("PageSetupDialog");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setPageSetup(sourceReport_->page());
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        // The set-up is copied into the action while the dialog still exists, as the dialog
        // deletes itself on closing.
        guarded([this, setup = dialog->pageSetup()] {
            sourceReport_->setPage(setup);
            setPreparedReport(sourceReport_->prepare());
        });
    });
    dialog->open();
}

}  // namespace quenda
