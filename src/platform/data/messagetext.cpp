#include "platform/data/messagetext.h"

#include <algorithm>

namespace quenda {

QString excerptForMessage(QStringView text, qsizetype maximum) {
    if (text.size() <= maximum)
        return text.toString();
    qsizetype length = std::max<qsizetype>(0, maximum - 3);
    if (length > 0 && text[length - 1].isHighSurrogate())
        --length;
    return text.first(length).toString() + QStringLiteral("...");
}

QString excerptForMessage(std::string_view utf8, qsizetype maximum) {
    // Up to four bytes a character: enough bytes for `maximum` characters and one more, so that
    // a longer text is still seen as longer.
    const std::size_t bytes = std::size_t(maximum + 1) * 4;
    const std::string_view head = utf8.substr(0, bytes);
    return excerptForMessage(QString::fromUtf8(head.data(), qsizetype(head.size())), maximum);
}

}  // namespace quenda
