/*
 * Joins a movement's key fields, texts trimmed, into one readable line.
 */
#include "server/accounting/movement.h"

namespace quenda::server {

// Leaves out the company, so readPacket prefixes it before comparing keys for duplicates.
QString Movement::keyText() const {
    return QStringLiteral("%1 / %2 / %3 / %4 / %5 / %6")
        .arg(document.trimmed(), relation.trimmed())
        .arg(conceptCode)
        .arg(nature.trimmed(), account.trimmed())
        .arg(costCentre);
}

}  // namespace quenda::server
