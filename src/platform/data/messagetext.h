#pragma once
// Values quoted in error messages: a message names the bad value, but only its beginning, so that
// a hostile or broken input of any size gives a message of a readable size. Pure functions; safe
// on any thread.

#include <QString>
#include <QStringView>

#include <string_view>

namespace quenda {

// The longest quoted value, in characters, "..." included.
inline constexpr qsizetype kMessageExcerptLength = 200;

// The text unchanged when it is at most `maximum` characters long; otherwise its beginning
// followed by "..." (never cutting a surrogate pair), `maximum` characters in all.
QString excerptForMessage(QStringView text, qsizetype maximum = kMessageExcerptLength);
// The same for UTF-8 bytes; only the beginning is converted.
QString excerptForMessage(std::string_view utf8, qsizetype maximum = kMessageExcerptLength);

}  // namespace quenda
