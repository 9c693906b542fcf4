#pragma once
// Report: a banded report (reportband.h) on a page (pagesetup.h), its data sources, its declared
// variables and the value handler that answers them. prepare() lays the bands out on pages and
// returns them (preparedreport.h) for the preview, the printer and the export filters.
//
// Variables. For [Name] the report calls the value handler with the name as the text writes it
// and an unassigned value; a value the handler sets is printed. A value it leaves unassigned
// falls back to the value the variable was declared with (names matched without regard to
// case), and prints nothing when that is unassigned. A name that is neither declared nor
// answered is an error of the report's design (ReportError).
//
// Ownership: the report owns its bands; it does not own its data sources, which must outlive
// prepare(). Threading: one thread at a time; prepare() needs a QGuiApplication (fonts).

#include <QString>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "platform/format/datetime.h"
#include "platform/report/pagesetup.h"
#include "platform/report/preparedreport.h"
#include "platform/report/reportband.h"
#include "platform/variant/variant.h"

namespace quenda {

class ReportDataSource;

struct ReportVariable {
    QString category;
    QString name;
    Variant value;
};

class Report {
public:
    // `name` is where the file names of exports start from.
    using ValueHandler = std::function<void(const QString& name, Variant& value)>;

    explicit Report(QString name = QStringLiteral("Reporte"));
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;
    ~Report();

    const QString& name() const { return name_; }
    void setName(const QString& name) { name_ = name; }

    const PageSetup& page() const { return page_; }
    void setPage(const PageSetup& page) { page_ = page; }

    // Bands print in the order they are added (see reportband.h).
    ReportBand& addBand(BandKind kind, double heightMm);
    const std::deque<ReportBand>& bands() const { return bands_; }
    void clearBands() { bands_.clear(); }

    // Registers (or, with nullptr, removes) a source under `name`, matched without regard to case.
    void setDataSource(const QString& name, ReportDataSource* source);
    ReportDataSource* dataSource(const QString& name) const;

    void declareVariable(const QString& category, const QString& name, const Variant& value = {});
    const std::vector<ReportVariable>& variables() const { return variables_; }

    void setValueHandler(ValueHandler handler) { valueHandler_ = std::move(handler); }

    // [DATE] and [TIME] show this moment instead of the one prepare() starts at.
    void setFixedDateTime(std::optional<TDateTime> moment) { fixedDateTime_ = moment; }

    // Walks the master bands' sources from their first row (they are left at their end) and
    // lays out the pages. Throws ReportError for an unknown data source, field or variable, and
    // passes on what the sources and the value handler throw.
    PreparedReport prepare();

private:
    friend class ReportLayout;

    struct Source {
        QString name;
        ReportDataSource* source;
    };

    QString name_;
    PageSetup page_;
    std::deque<ReportBand> bands_;
    std::vector<Source> sources_;
    std::vector<ReportVariable> variables_;
    ValueHandler valueHandler_;
    std::optional<TDateTime> fixedDateTime_;
};

}  // namespace quenda
