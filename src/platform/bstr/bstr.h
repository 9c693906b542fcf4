#pragma once
// Length-prefixed UTF-16 strings for the plug-in's exported functions: a 32-bit byte count stored
// just before the characters, and a terminating zero after them. The pointer handed out points at
// the first character, so it also reads as a plain zero-terminated UTF-16 string. Allocation and
// freeing are thread-safe; a string belongs to whoever received it and is freed once.

#include <QString>

#include <cstdint>

extern "C" {

typedef char16_t* BSTR;

// A copy of the zero-terminated text; nullptr for a nullptr text.
BSTR SysAllocString(const char16_t* text);
// `length` characters copied from `text` (or left zero when text is nullptr).
BSTR SysAllocStringLen(const char16_t* text, std::uint32_t length);
// Characters in the string (the prefix, not a scan for zero); 0 for nullptr.
std::uint32_t SysStringLen(BSTR value);
// Frees a string from the functions above; nullptr is ignored.
void SysFreeString(BSTR value);
}

namespace quenda {

BSTR toBstr(const QString& text);     // caller frees with SysFreeString
QString fromBstr(BSTR value);          // the text of a string from SysAllocString*, by its prefix

}  // namespace quenda
