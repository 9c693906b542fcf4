#pragma once
// ReportPreview: the preview window of prepared reports: one page at a time with zoom, page
// navigation, search, an outline of the pages, hand and zoom tools, page set-up, printing,
// saving and opening prepared pages, and export through the export filters its owner hands it.
// The pages are shown as they are; they cannot be edited.
//
// It never opens a modal loop of its own that a test cannot answer: the file name, the printer
// and every error go through replaceable hooks (setFileChooser, setPrinterSetup,
// setActionGuard). The default guard reports a failed action through actionFailed(); the host
// sets its standard error display there, so that no message box is shown from here.
// The page set-up dialog opens window-modal and returns at once.
//
// Ownership: a Qt child of its parent; it keeps its own copy of the prepared pages; the report
// and the export filters are not owned and must outlive it. GUI thread only.

#include <QDialog>
#include <QFlags>

#include <functional>

#include "platform/report/preparedreport.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPrinter;
class QScrollArea;
class QSpinBox;
class QToolBar;
class QTreeWidget;
class QWidget;

namespace quenda {

class ExportFilter;
class PageView;
class Report;

class ReportPreview : public QDialog {
    Q_OBJECT
public:
    enum class Button {
        Print = 0x1,
        Open = 0x2,
        Save = 0x4,
        Export = 0x8,
        QuickExport = 0x10,
        Zoom = 0x20,
        Find = 0x40,
        Outline = 0x80,
        PageSetup = 0x100,
        Tools = 0x200,
        Navigator = 0x400,
        All = 0x7FF
    };
    Q_DECLARE_FLAGS(Buttons, Button)

    struct FileRequest {
        QString caption;
        QString suggestedPath;
        QString nameFilter;  // "Archivo PDF (*.pdf)"
        bool save = true;
        bool confirmOverwrite = false;
    };
    // Answers the chosen path, or an empty text when the user cancels.
    using FileChooser = std::function<QString(const FileRequest& request)>;
    // Lets the user set the printer up; false cancels the printing.
    using PrinterSetup = std::function<bool(QPrinter& printer)>;
    // Runs one of the preview's actions and deals with what it throws.
    using ActionGuard = std::function<void(const std::function<void()>& action)>;

    explicit ReportPreview(QWidget* parent = nullptr);
    ~ReportPreview() override;

    void setPreparedReport(PreparedReport report);
    const PreparedReport& preparedReport() const { return report_; }
    // The report the pages came from; page set-up prepares it again. Without it page set-up is
    // not offered.
    void setReport(Report* report);

    void setButtons(Buttons buttons);
    Buttons buttons() const { return buttons_; }
    void addExportFilter(ExportFilter* filter);

    void setFileChooser(FileChooser chooser) { fileChooser_ = std::move(chooser); }
    void setPrinterSetup(PrinterSetup setup) { printerSetup_ = std::move(setup); }
    void setActionGuard(ActionGuard guard) { actionGuard_ = std::move(guard); }

    int currentPage() const { return currentPage_; }  // from 0
    int pageCount() const { return report_.pageCount(); }
    double zoom() const;
    PageView* pageView() const { return pageView_; }

public slots:
    void setCurrentPage(int index);
    void firstPage();
    void priorPage();
    void nextPage();
    void lastPage();
    void setZoom(double zoom);
    void zoomIn();
    void zoomOut();
    void fitPageWidth();
    void fitWholePage();
    // Finds `text` (without regard to case) after the last match, going round once; shows its
    // page and marks it. False when the report does not hold it.
    bool findNext(const QString& text);
    void print();
    // Exports through `filter`, asking for the file name first when its dialog is on.
    void exportWith(ExportFilter* filter);
    // Exports through `filter` to its own file, asking nothing.
    void quickExport(ExportFilter* filter);
    void saveReport();
    void openReport();
    void showPageSetup();

signals:
    void currentPageChanged(int index);
    void zoomChanged(double zoom);
    void exported(const QString& path);
    void actionFailed(const QString& message);

private:
    void buildActions();
    void buildExportMenus();
    void updateButtons();
    void showCurrentPage();
    void guarded(const std::function<void()>& action);
    QString chooseFile(const FileRequest& request);
    void applyZoomText();

    PreparedReport report_;
    Report* sourceReport_ = nullptr;
    std::vector<ExportFilter*> filters_;
    Buttons buttons_ = Button::All;
    int currentPage_ = 0;
    int findPage_ = 0;
    int findObject_ = -1;
    FileChooser fileChooser_;
    PrinterSetup printerSetup_;
    ActionGuard actionGuard_;

    QToolBar* toolBar_;        // commands
    QToolBar* navigationBar_;  // zoom and pages
    QScrollArea* scrollArea_;
    PageView* pageView_;
    QTreeWidget* outline_;
    QWidget* findBar_;
    QLineEdit* findEdit_;
    QLabel* findStatus_;
    QComboBox* zoomBox_;
    QSpinBox* pageBox_;
    QLabel* pageCountLabel_;
    QAction* printAction_ = nullptr;
    QAction* openAction_ = nullptr;
    QAction* saveAction_ = nullptr;
    QAction* exportAction_ = nullptr;
    QAction* quickExportAction_ = nullptr;
    QAction* zoomInAction_ = nullptr;
    QAction* zoomOutAction_ = nullptr;
    QAction* zoomBoxAction_ = nullptr;
    QAction* findAction_ = nullptr;
    QAction* outlineAction_ = nullptr;
    QAction* pageSetupAction_ = nullptr;
    QAction* handToolAction_ = nullptr;
    QAction* zoomToolAction_ = nullptr;
    QList<QAction*> navigationActions_;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ReportPreview::Buttons)

}  // namespace quenda
