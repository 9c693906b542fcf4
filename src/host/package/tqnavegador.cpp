/*
 * Lays out four buttons, each bound to one DataSet movement, and recomputes which are enabled
 * whenever the data source reports a change. The data set is looked up through the source at every
 * click and update, so a source that switches sets needs no new wiring.
 */
#include "host/package/tqnavegador.h"

#include <QHBoxLayout>
#include <QStyle>

#include "host/package/errordisplay.h"

namespace quenda {

TQNavegador::TQNavegador(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    first_ = addButton(QStringLiteral("BtnPrimero"), QStyle::SP_MediaSkipBackward,
                       QStringLiteral("Primer registro"), &DataSet::First);
    prior_ = addButton(QStringLiteral("BtnAnterior"), QStyle::SP_MediaSeekBackward,
                       QStringLiteral("Registro anterior"), &DataSet::Prior);
    next_ = addButton(QStringLiteral("BtnSiguiente"), QStyle::SP_MediaSeekForward,
                      QStringLiteral("Registro siguiente"), &DataSet::Next);
    last_ = addButton(QStringLiteral("BtnUltimo"), QStyle::SP_MediaSkipForward,
                      QStringLiteral("Último registro"), &DataSet::Last);
    layout->addStretch();
    // Must stay after the four addButton calls, because it uses all the buttons.
    updateButtons();
}

QToolButton* TQNavegador::addButton(const QString& name, QStyle::StandardPixmap icon,
                                    const QString& hint, void (DataSet::*step)()) {
    auto* button = new QToolButton(this);
    button->setObjectName(name);
    button->setIcon(style()->standardIcon(icon));
    button->setToolTip(hint);
    button->setAutoRaise(true);
    layout()->addWidget(button);
    // One slot serves every button through the member pointer `step`. The set is checked again at
    // click time, as it may have closed since the last update.
    connect(button, &QToolButton::clicked, this, guarded([this, step] {
                if (source_ && source_->DataSet() && source_->DataSet()->Active())
                    (source_->DataSet()->*step)();
            }));
    return button;
}

void TQNavegador::SetDataSource(quenda::DataSource* source) {
    // Without this, the old source would go on triggering updates here.
    if (source_)
        disconnect(source_, nullptr, this, nullptr);
    source_ = source;
    if (source_) {
        connect(source_, &DataSource::stateChanged, this, &TQNavegador::updateButtons);
        connect(source_, &DataSource::dataChanged, this, &TQNavegador::updateButtons);
    }
    updateButtons();
}

void TQNavegador::updateButtons() {
    const DataSet* set = source_ ? source_->DataSet() : nullptr;
    const bool active = set && source_->State() != DataSetState::Inactive && !set->IsEmpty();
    // The record number is tested besides Bof and Eof, so a button goes off on the first or last
    // row itself: at row 5 of 5 next and last are off, and with a single record all four are.
    const bool atStart = !active || set->Bof() || set->RecNo() <= 1;
    const bool atEnd = !active || set->Eof() || set->RecNo() >= set->RecordCount();
    first_->setEnabled(!atStart);
    prior_->setEnabled(!atStart);
    next_->setEnabled(!atEnd);
    last_->setEnabled(!atEnd);
}

}  // namespace quenda
