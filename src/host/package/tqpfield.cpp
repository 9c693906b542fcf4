/*
 * Gives the lookup button its standard icon and its hint.
 */
#include "host/package/tqpfield.h"

#include <QStyle>

namespace quenda {

TQPField::TQPField(QWidget* parent) : QToolButton(parent) {
    setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    setToolTip(QStringLiteral("Lupa"));
}

}  // namespace quenda
