#include "library/querytexts.h"

namespace quenda {

QString ParteWhere(const QString& pStComando) {
    // Searched without regard to case in the text itself, so that positions stay those of the
    // text even where upper-casing would change its length.
    const qsizetype where = pStComando.indexOf(QStringLiteral("WHERE"), 0, Qt::CaseInsensitive);
    if (where < 0)
        return {};
    qsizetype end = pStComando.size() - 1;  // the last character is left out
    const qsizetype groupBy =
        pStComando.indexOf(QStringLiteral("GROUP BY"), 0, Qt::CaseInsensitive);
    if (groupBy >= 0)
        end = groupBy - 1;
    const qsizetype orderBy =
        pStComando.indexOf(QStringLiteral("ORDER BY"), 0, Qt::CaseInsensitive);
    if (orderBy >= 0)
        end = orderBy - 1;
    if (end <= where)
        return {};
    return pStComando.mid(where, end - where);
}

QString SinOrden(const QString& pStSentencia) {
    const qsizetype orderBy =
        pStSentencia.indexOf(QStringLiteral("ORDER BY"), 0, Qt::CaseInsensitive);
    return orderBy < 0 ? pStSentencia : pStSentencia.left(orderBy);
}

TArrayPalabras SepararPalabras(const QString& pStFrase) {
    TArrayPalabras palabras;
    QString palabra;
    for (const QChar c : pStFrase) {
        if (c == u' ') {
            if (!palabra.trimmed().isEmpty())
                palabras << palabra;
            palabra.clear();
        } else {
            palabra += c;
        }
    }
    if (!palabra.trimmed().isEmpty())
        palabras << palabra;
    return palabras;
}

}  // namespace quenda
