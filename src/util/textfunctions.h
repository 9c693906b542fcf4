#pragma once
// Text helpers shared by the plug-in: date-time stamps, strict splitting, padding, cutting and
// list look-up. Pure functions; safe on any thread.

#include <QString>
#include <QStringList>

#include "platform/format/datetime.h"

namespace quenda {

// Year, month and day ("-" between them with separators) and/or hours, minutes and seconds
// (":" between them, one blank before them with separators and a date). Milliseconds are ignored.
// Without separators, date and time give fourteen digits, year first.
QString FormatearFechaHora(TDateTime pDtFecha, bool pBoSeparadores = true, bool pBoFecha = true,
                           bool pBoHora = true);

// Replaces the list's content by the items of pStTexto split at the first character of
// pStDelimitador (a blank when it is empty). Blanks stay in the items, empty items remain, a
// trailing delimiter gives a final empty item; an empty text gives no items. Returns pSlLista.
QStringList& DividirTexto(QStringList& pSlLista, const QString& pStTexto,
                          const QString& pStDelimitador);

// The rightmost pInAncho characters of the text padded on the left with pChRelleno: pads a short
// text and cuts a long one from the left.
QString RellenarIzquierda(const QString& pStTexto, int pInAncho, QChar pChRelleno);

// The text when it has at most pInMaximo characters, else its first pInMaximo - 3 characters and
// "..." (pInMaximo characters in all).
QString TruncarTexto(const QString& pStTexto, int pInMaximo);

// True when some element equals the text, both trimmed, ignoring the case of ASCII letters.
bool TextoEnLista(const QString& pStTexto, const QStringList& pSlLista);

// The lines of a text split at CR, LF or CR LF; a final line break gives no extra empty line.
QStringList splitLines(const QString& text);

}  // namespace quenda
