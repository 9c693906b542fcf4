/*
 * Formats, splits, pads, cuts and compares text without keeping state. The two splitters differ on
 * purpose of use: DividirTexto keeps empty items, even a final one, while splitLines adds nothing
 * after a final line break. Comparison folds ASCII letters only, so its result does not depend on
 * the locale.
 */
#include "util/textfunctions.h"

namespace quenda {

namespace {

QString twoDigits(int value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// Letters outside A to Z pass unchanged, so "Ñ" and "ñ" stay different.
char16_t asciiLower(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') ? char16_t(u + (u'a' - u'A')) : u;
}

bool sameTextAscii(const QString& a, const QString& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    }
    return true;
}

}  // namespace

QString FormatearFechaHora(TDateTime pDtFecha, bool pBoSeparadores, bool pBoFecha, bool pBoHora) {
    QString result;
    if (pBoFecha) {
        const DateParts date = decodeDate(pDtFecha);
        const QString separator = pBoSeparadores ? QStringLiteral("-") : QString();
        // Month and day are padded to two digits, the year is not: 5 March 2024 gives
        // "2024-03-05", or "20240305" without separators.
        result = QString::number(date.year) + separator + twoDigits(date.month) + separator +
                 twoDigits(date.day);
    }
    if (pBoHora) {
        const TimeParts time = decodeTime(pDtFecha);
        const QString separator = pBoSeparadores ? QStringLiteral(":") : QString();
        if (pBoSeparadores && !result.isEmpty())
            result += QLatin1Char(' ');
        result += twoDigits(time.hour) + separator + twoDigits(time.minute) + separator +
                  twoDigits(time.second);
    }
    return result;
}

QStringList& DividirTexto(QStringList& pSlLista, const QString& pStTexto,
                          const QString& pStDelimitador) {
    pSlLista.clear();
    // Splitting an empty text would give one empty item; fieldList needs an empty list here to
    // choose all the fields.
    if (pStTexto.isEmpty())
        return pSlLista;
    const QChar delimiter = pStDelimitador.isEmpty() ? QChar(u' ') : pStDelimitador.front();
    pSlLista = pStTexto.split(delimiter, Qt::KeepEmptyParts);
    return pSlLista;
}

QString RellenarIzquierda(const QString& pStTexto, int pInAncho, QChar pChRelleno) {
    if (pInAncho <= 0)
        return QString();
    // Width 5 with "0" turns "42" into "00042" and "1234567" into "34567".
    return (QString(pInAncho, pChRelleno) + pStTexto).right(pInAncho);
}

QString TruncarTexto(const QString& pStTexto, int pInMaximo) {
    if (pStTexto.size() <= pInMaximo)
        return pStTexto;
    // A maximum of 10 keeps 7 characters plus the dots. The lower bound of 0 matters because
    // left() returns the whole text for a negative count.
    return pStTexto.left(qMax(0, pInMaximo - 3)) + QStringLiteral("...");
}

bool TextoEnLista(const QString& pStTexto, const QStringList& pSlLista) {
    const QString wanted = pStTexto.trimmed();
    for (const QString& item : pSlLista) {
        if (sameTextAscii(item.trimmed(), wanted))
            return true;
    }
    return false;
}

QStringList splitLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines.append(text.mid(start, i - start));
            // Steps over the LF of a CR LF pair, which would otherwise count as a second, empty
            // line.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

}  // namespace quenda
