#pragma once
// PdfExportFilter: prepared reports as PDF files, pages painted as the preview paints them,
// fonts embedded, with title, author, subject and creator in the document properties (the
// information dictionary and the XMP metadata). Threading as ExportFilter.

#include "platform/report/exportfilter.h"

namespace quenda {

class PdfExportFilter final : public ExportFilter {
public:
    QString description() const override { return QStringLiteral("Archivo PDF"); }
    QString extension() const override { return QStringLiteral("pdf"); }

    const QString& title() const { return title_; }
    void setTitle(const QString& title) { title_ = title; }
    const QString& author() const { return author_; }
    void setAuthor(const QString& author) { author_ = author; }
    const QString& subject() const { return subject_; }
    void setSubject(const QString& subject) { subject_ = subject; }

    void write(const PreparedReport& report, const QString& path) const override;

private:
    QString title_;
    QString author_;
    QString subject_;
};

}  // namespace quenda
