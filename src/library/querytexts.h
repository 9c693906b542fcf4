#pragma once
// Cutting and splitting the texts of queries and phrases: the WHERE part of a command text,
// a statement without its ORDER BY, the words of a phrase. Pure functions; any thread.

#include <QString>
#include <QStringList>

namespace quenda {

// The words of a phrase, as SepararPalabras returns them.
using TArrayPalabras = QStringList;

// From "WHERE" (found in any letter case) up to the character just before "GROUP BY" or, when
// it occurs, "ORDER BY", and leaving that character out; without either, leaving out the
// text's last character (the command texts end with a line break). Empty without a WHERE, or
// when the keyword comes before it. The text is returned as written, not upper-cased.
QString ParteWhere(const QString& pStComando);

// The statement up to its first "ORDER BY" (any letter case); the whole text without one.
QString SinOrden(const QString& pStSentencia);

// The words between blanks (code 32 only: tabs stay inside words); no empty words.
TArrayPalabras SepararPalabras(const QString& pStFrase);

}  // namespace quenda
