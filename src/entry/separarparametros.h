#pragma once
// The split of the host parameter string: blank-separated entries, double quotes around an entry
// that holds blanks, and one entry beginning with "AND" that carries an extra filter condition.
// Threading: any thread (pure function).

#include <QString>
#include <QStringList>

namespace quenda {

// Splits `texto` into entries, in order. Every entry whose upper-case form begins with "AND"
// leaves the list; `texto` ends holding the first of them in list order, or empty.
QStringList SepararParametros(QString& texto);

}  // namespace quenda
