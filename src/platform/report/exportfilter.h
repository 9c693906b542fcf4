#pragma once
// ExportFilter: writes a prepared report to a file of one format. A filter keeps its settings
// (default folder, file name, whether the preview asks for the file name) between exports, as a
// component of the module that owns it. Filters never ask anything themselves: exportReport()
// writes to the configured file and replaces a file already there. When showDialog() is on, the
// preview asks the user for the file name first (and, with overwritePrompt(), lets the file
// dialog confirm replacing a file). Errors are ReportError with the reason in Spanish.
// Threading: one thread at a time; writing needs a QGuiApplication (fonts).

#include <QByteArray>
#include <QString>

namespace quenda {

class PreparedReport;

class ExportFilter {
public:
    virtual ~ExportFilter() = default;

    // "Archivo PDF" and the like, and the file name extension without its dot.
    virtual QString description() const = 0;
    virtual QString extension() const = 0;

    const QString& defaultPath() const { return defaultPath_; }
    void setDefaultPath(const QString& folder) { defaultPath_ = folder; }
    const QString& fileName() const { return fileName_; }
    void setFileName(const QString& fileName) { fileName_ = fileName; }
    bool showDialog() const { return showDialog_; }
    void setShowDialog(bool show) { showDialog_ = show; }
    bool overwritePrompt() const { return overwritePrompt_; }
    void setOverwritePrompt(bool prompt) { overwritePrompt_ = prompt; }
    const QString& creator() const { return creator_; }
    void setCreator(const QString& creator) { creator_ = creator; }

    // The file an export of `report` writes: the file name when it is absolute, else the file
    // name in the default folder; without a file name, the report's name with this filter's
    // extension in the default folder (the current folder when there is none).
    QString targetPath(const PreparedReport& report) const;

    // Writes `report` to targetPath() and returns the path written.
    QString exportReport(const PreparedReport& report) const;
    // Writes `report` to `path`.
    virtual void write(const PreparedReport& report, const QString& path) const = 0;

protected:
    // Replaces `path` with `bytes` in one step (a failed write leaves the old file).
    static void saveFile(const QString& path, const QByteArray& bytes);

private:
    QString defaultPath_;
    QString fileName_;
    bool showDialog_ = true;
    bool overwritePrompt_ = false;
    QString creator_;
};

}  // namespace quenda
