/*
 * Edits a path purely as text.
 */
#include "diag/logpaths.h"

namespace quenda {

QString CambiarExtension(const QString& pStRuta, const QString& pStExtension) {
    const qsizetype nameStart = pStRuta.lastIndexOf(u'/') + 1;
    const qsizetype dot = pStRuta.lastIndexOf(u'.');
    // A dot before the last slash belongs to a folder: "/a.b/log" is kept whole and only gains the
    // extension.
    const QString stem = dot >= nameStart ? pStRuta.left(dot) : pStRuta;
    return stem + pStExtension;
}

}  // namespace quenda
