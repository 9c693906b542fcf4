#pragma once
// PageSetupDialog: the paper, orientation and margins of a report, for the preview's page set-up.
// A child of the preview; GUI thread only.

#include <QDialog>

#include "platform/report/pagesetup.h"

class QComboBox;
class QDoubleSpinBox;

namespace quenda {

class PageSetupDialog : public QDialog {
    Q_OBJECT
public:
    explicit PageSetupDialog(QWidget* parent = nullptr);

    void setPageSetup(const PageSetup& setup);
    PageSetup pageSetup() const;

private:
    QComboBox* paper_;
    QComboBox* orientation_;
    QDoubleSpinBox* left_;
    QDoubleSpinBox* top_;
    QDoubleSpinBox* right_;
    QDoubleSpinBox* bottom_;
    QSizeF customPaper_;
};

}  // namespace quenda
