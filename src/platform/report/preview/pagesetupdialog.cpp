/*
 * Lets the user edit a page set-up through a paper list, an orientation list and four margin
 * boxes. setPageSetup() splits the given size into a portrait paper and an orientation, and
 * pageSetup() joins the two again. Paper items carry an index into kPapers, or kCustomPaper for a
 * size outside the table, whose portrait measure is held in customPaper_. Nothing is written back
 * to a report here: the caller fills the dialog and reads it when accepted.
 */
#include "platform/report/preview/pagesetupdialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace quenda {

namespace {

struct Paper {
    const char* name;
    QSizeF sizeMm;  // portrait
};

// Shares the combo's item data with the kPapers indexes, so it must stay outside their range; a
// negative value does.
constexpr int kCustomPaper = -1;

const Paper kPapers[] = {
    {"Carta", {215.9, 279.4}},
    {"Oficio", {215.9, 355.6}},
    {"A4", {210.0, 297.0}},
};

// The 0.1 mm tolerance absorbs rounding in stored sizes: 215.88 × 279.42 still counts as Carta.
bool sameSize(const QSizeF& a, const QSizeF& b) {
    return std::abs(a.width() - b.width()) < 0.1 && std::abs(a.height() - b.height()) < 0.1;
}

QDoubleSpinBox* marginBox(QWidget* parent, const QString& objectName) {
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(objectName);
    box->setRange(0, 100);
    box->setDecimals(1);
    box->setSuffix(QStringLiteral(" mm"));
    return box;
}

}  // namespace

PageSetupDialog::PageSetupDialog(QWidget* parent)
    : QDialog(parent),
      paper_(new QComboBox(this)),
      orientation_(new QComboBox(this)),
      left_(marginBox(this, "spnMarginLeft")),
      top_(marginBox(this, "spnMarginTop")),
      right_(marginBox(this, "spnMarginRight")),
      bottom_(marginBox(this, "spnMarginBottom")) {
    setWindowTitle(QStringLiteral("Configurar página"));
    paper_->setObjectName("cmbPaper");
    for (int i = 0; i < std::ssize(kPapers); ++i)
        paper_->addItem(QString::fromUtf8(kPapers[i].name), i);
    orientation_->setObjectName("cmbOrientation");
    orientation_->addItem(QStringLiteral("Vertical"));
    orientation_->addItem(QStringLiteral("Horizontal"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Papel:"), paper_);
    form->addRow(QStringLiteral("Orientación:"), orientation_);
    form->addRow(QStringLiteral("Margen izquierdo:"), left_);
    form->addRow(QStringLiteral("Margen superior:"), top_);
    form->addRow(QStringLiteral("Margen derecho:"), right_);
    form->addRow(QStringLiteral("Margen inferior:"), bottom_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Aceptar"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setPageSetup(PageSetup::letter());
}

// A wider than tall size is turned to portrait before the lookup: 297 × 210 becomes 210 × 297,
// matches A4 and selects Horizontal. A square counts as portrait.
void PageSetupDialog::setPageSetup(const PageSetup& setup) {
    const bool landscape = setup.paperMm.width() > setup.paperMm.height();
    const QSizeF portrait = landscape ? setup.paperMm.transposed() : setup.paperMm;
    const auto known = std::find_if(std::begin(kPapers), std::end(kPapers),
                                    [&](const Paper& p) { return sameSize(p.sizeMm, portrait); });
    // A paper of its own stays selectable as it came.
    const int customIndex = paper_->findData(kCustomPaper);
    // Dropping the previous custom entry first keeps at most one in the list, matching the single
    // customPaper_.
    if (customIndex >= 0)
        paper_->removeItem(customIndex);
    if (known == std::end(kPapers)) {
        customPaper_ = portrait;
        paper_->addItem(QStringLiteral("Personalizado (%1 × %2 mm)")
                            .arg(portrait.width())
                            .arg(portrait.height()),
                        kCustomPaper);
        paper_->setCurrentIndex(paper_->count() - 1);
    } else {
        paper_->setCurrentIndex(paper_->findData(static_cast<int>(known - std::begin(kPapers))));
    }
    orientation_->setCurrentIndex(landscape ? 1 : 0);
    // The boxes limit what they accept: a 120 mm margin becomes 100, and values are rounded to one
    // decimal.
    left_->setValue(setup.marginsMm.left());
    top_->setValue(setup.marginsMm.top());
    right_->setValue(setup.marginsMm.right());
    bottom_->setValue(setup.marginsMm.bottom());
}

// The custom size comes from customPaper_ rather than the label, whose numbers are formatted for
// reading.
PageSetup PageSetupDialog::pageSetup() const {
    const int paper = paper_->currentData().toInt();
    const QSizeF portrait = paper == kCustomPaper ? customPaper_ : kPapers[paper].sizeMm;
    PageSetup setup;
    setup.paperMm = orientation_->currentIndex() == 1 ? portrait.transposed() : portrait;
    setup.marginsMm = QMarginsF(left_->value(), top_->value(), right_->value(), bottom_->value());
    return setup;
}

}  // namespace quenda
