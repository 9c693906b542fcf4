// The ":NAME" parameters of command texts, on the client (the data sets' parameter list) and on
// the server (placeholders made positional): any text; each "?" the client writes stands for
// one name, and its result holds no further parameter.
#include <QSet>

#include <cstdint>

#include "fuzzsupport.h"
#include "platform/data/params.h"
#include "server/security/sqltext.h"

using namespace quenda;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString sql = fuzz::inputText(data, size);

    Params params;
    QStringList occurrences;
    const QString positional = params.ParseSQL(sql, true, &occurrences);
    QSet<QString> distinct;
    for (const QString& name : occurrences)
        distinct.insert(name.toUpper());
    if (params.Count() > occurrences.size() || params.Count() < distinct.size())
        fuzz::broken("parameter list and occurrences disagree", sql);
    QStringList again;
    if (params.ParseSQL(positional, false, &again) != positional || !again.isEmpty())
        fuzz::broken("the positional text still holds parameters", positional);

    try {
        const server::PositionalSql made = server::toPositionalPlaceholders(sql);
        const QStringList names = server::placeholderNames(sql);
        if (names.size() > made.names.size())
            fuzz::broken("more placeholder names than positions", sql);
        if (!server::toPositionalPlaceholders(made.text).names.isEmpty())
            fuzz::broken("the positional text still holds placeholders", made.text);
    } catch (const Exception&) {
        // an unterminated literal, identifier or comment
    }
    return 0;
}
