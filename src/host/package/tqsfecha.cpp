/*
 * Keeps a date as text and lets the user change it with a calendar. Seleccionar asks initialDate
 * for the starting date, hands it to selector_, stores the outcome in fecha_ and then emits Click,
 * so a handler already reads the new text.
 */
#include "host/package/tqsfecha.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QVBoxLayout>

#include "host/package/errordisplay.h"
#include "host/package/traduccionesqt.h"
#include "platform/format/datetime.h"
#include "platform/format/textformat.h"

namespace quenda {

TQsFecha::TQsFecha(QWidget* parent) : QToolButton(parent) {
    setText(QStringLiteral("..."));
    setToolTip(QStringLiteral("Calendario"));
    connect(this, &QToolButton::clicked, this, guarded([this] { Seleccionar(); }));
}

// An invalid date is stored as kSinFecha, the same as no date at all.
void TQsFecha::SetFecha(const QDate& date) {
    fecha_ = date.isValid() ? dateToStr(fromQDate(date)) : kSinFecha;
}

// Text set by the program may be no date; it then counts like kSinFecha, and the field is tried
// next, then today.
QDate TQsFecha::initialDate() const {
    TDateTime value = 0;
    if (fecha_.trimmed().toUpper() != kSinFecha && tryStrToDateTime(fecha_, value))
        return toQDate(value);
    if (source_ && source_->DataSet() && source_->DataSet()->Active() && !campoFecha_.isEmpty())
        if (const Field* field = source_->DataSet()->FindField(campoFecha_);
            field && !field->IsNull())
            return toQDate(field->AsDateTime());
    return QDate::currentDate();
}

void TQsFecha::Seleccionar() {
    // An empty selector_ counts as a cancel, and a cancel drops the date held before.
    const std::optional<QDate> picked = selector_ ? selector_(initialDate(), this) : std::nullopt;
    if (picked && picked->isValid())
        SetFecha(*picked);
    else
        fecha_ = kSinFecha;
    emit Click();
}

std::optional<QDate> TQsFecha::calendarDialog(const QDate& initial, QWidget* parent) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Seleccione una fecha"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* calendar = new QCalendarWidget(&dialog);
    calendar->setObjectName(QStringLiteral("Calendario"));
    calendar->setLocale(LocaleDeInterfaz());
    calendar->setSelectedDate(initial);
    calendar->setGridVisible(true);
    layout->addWidget(calendar);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Activating a day, by double click or Enter, accepts the dialog without a press on Ok.
    QObject::connect(calendar, &QCalendarWidget::activated, &dialog, &QDialog::accept);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return calendar->selectedDate();
}

}  // namespace quenda
