#pragma once
// The paper and margins of a report, in millimetres. A landscape page is simply wider than high.
// A plain value, safe to copy to any thread.

#include <QMarginsF>
#include <QRectF>
#include <QSizeF>

namespace quenda {

struct PageSetup {
    QSizeF paperMm{215.9, 279.4};  // letter
    QMarginsF marginsMm{10, 10, 10, 10};

    static PageSetup letter(double marginMm = 10) {
        return {{215.9, 279.4}, {marginMm, marginMm, marginMm, marginMm}};
    }
    static PageSetup a4(double marginMm = 10) {
        return {{210.0, 297.0}, {marginMm, marginMm, marginMm, marginMm}};
    }
    // The area inside the margins, on the page.
    QRectF printableRect() const {
        return QRectF(QPointF(0, 0), paperMm).marginsRemoved(marginsMm);
    }
    friend bool operator==(const PageSetup&, const PageSetup&) = default;
};

}  // namespace quenda
