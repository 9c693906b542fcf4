#pragma once
// TQsFecha: the maker's calendar button. Pressing it lets the user pick a date from a calendar
// (starting at the date it holds, else the bound field's date, else today); it then keeps the
// picked date as text in the short date format, or "UNKNOWN" when the user picked nothing, and
// raises Click() in both cases, after the picking. The picker can be replaced (tests, other
// calendars). Threading: user-interface thread only.

#include <QDate>
#include <QPointer>
#include <QToolButton>

#include <functional>
#include <optional>

#include "platform/data/datasource.h"

namespace quenda {

class TQsFecha : public QToolButton {
    Q_OBJECT

public:
    // Shows a calendar and returns the date picked, or nullopt when the user cancelled.
    using Selector = std::function<std::optional<QDate>(const QDate& initial, QWidget* parent)>;

    static inline const QString kSinFecha = QStringLiteral("UNKNOWN");

    explicit TQsFecha(QWidget* parent = nullptr);

    // The date as text; "UNKNOWN" until a date is picked or set.
    const QString& Fecha() const { return fecha_; }
    void SetFecha(const QString& text) { fecha_ = text; }
    void SetFecha(const QDate& date);

    // The field whose date the calendar starts at.
    const QString& CampoFecha() const { return campoFecha_; }
    void SetCampoFecha(const QString& fieldName) { campoFecha_ = fieldName; }
    quenda::DataSource* DataSource() const { return source_; }
    void SetDataSource(quenda::DataSource* source) { source_ = source; }

    void SetSelector(Selector selector) { selector_ = std::move(selector); }
    static std::optional<QDate> calendarDialog(const QDate& initial, QWidget* parent);

    // What a press does: pick, keep the text, raise Click().
    void Seleccionar();

signals:
    void Click();

private:
    QDate initialDate() const;

    QString fecha_ = kSinFecha;
    QString campoFecha_;
    QPointer<quenda::DataSource> source_;
    Selector selector_ = &TQsFecha::calendarDialog;
};

}  // namespace quenda
