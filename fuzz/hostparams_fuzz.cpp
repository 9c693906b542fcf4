// The split of the host parameter string: any text, no entry of the result carries the
// condition, and what is left of the text is the condition taken (an entry that begins with
// "AND") or nothing but blanks.
#include <algorithm>
#include <cstdint>

#include "entry/separarparametros.h"
#include "fuzzsupport.h"

using namespace quenda;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QString texto = fuzz::inputText(data, size);
    const QStringList entradas = SepararParametros(texto);
    for (const QString& entrada : entradas)
        if (entrada.toUpper().startsWith(QLatin1String("AND")))
            fuzz::broken("a condition left in the entries", entrada);
    const bool blank =
        std::all_of(texto.cbegin(), texto.cend(), [](QChar c) { return c.unicode() <= u' '; });
    if (!blank && !texto.toUpper().startsWith(QLatin1String("AND")))
        fuzz::broken("the condition does not begin with AND", texto);
    return 0;
}
