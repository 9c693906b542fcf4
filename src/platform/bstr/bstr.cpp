/*
 * Allocates, measures and frees UTF-16 strings that keep their byte count in a header, and
 * converts them to and from QString. Callers hold a pointer to the first character, and headerOf
 * steps back from it to the start of the malloc block. Only pointers made here may therefore be
 * measured or freed.
 */
#include "platform/bstr/bstr.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {
// Eight bytes keep the characters as aligned as malloc's block; the count sits right before them.
struct alignas(8) Header {
    std::uint32_t reserved;
    std::uint32_t bytes;
};

Header* headerOf(BSTR value) {
    return reinterpret_cast<Header*>(reinterpret_cast<char*>(value) - sizeof(Header));
}
}  // namespace

extern "C" {

BSTR SysAllocStringLen(const char16_t* text, std::uint32_t length) {
    // Keeps header, characters and terminator within 32 bits: with the 8-byte header, the longest
    // text is 2147483642 characters.
    if (length > (std::numeric_limits<std::uint32_t>::max() - sizeof(Header)) / 2 - 1)
        return nullptr;
    const std::size_t bytes = std::size_t{length} * sizeof(char16_t);
    auto* block = static_cast<char*>(std::malloc(sizeof(Header) + bytes + sizeof(char16_t)));
    if (!block)
        return nullptr;
    auto* header = reinterpret_cast<Header*>(block);
    header->reserved = 0;
    header->bytes = static_cast<std::uint32_t>(bytes);
    auto* chars = reinterpret_cast<char16_t*>(block + sizeof(Header));
    if (text)
        std::memcpy(chars, text, bytes);
    else
        std::memset(chars, 0, bytes);
    chars[length] = 0;
    return chars;
}

BSTR SysAllocString(const char16_t* text) {
    if (!text)
        return nullptr;
    std::uint32_t length = 0;
    while (text[length])
        ++length;
    return SysAllocStringLen(text, length);
}

std::uint32_t SysStringLen(BSTR value) {
    // The prefix counts bytes: "hola" stores 8 and gives 4.
    return value ? headerOf(value)->bytes / sizeof(char16_t) : 0;
}

void SysFreeString(BSTR value) {
    if (!value)
        return;
    std::free(headerOf(value));
}
}

namespace quenda {

BSTR toBstr(const QString& text) {
    // Passing the length keeps zeros inside the text, and an empty text still gets a block to
    // free.
    return SysAllocStringLen(reinterpret_cast<const char16_t*>(text.utf16()),
                             static_cast<std::uint32_t>(text.size()));
}

QString fromBstr(BSTR value) {
    if (!value)
        return {};
    return QString::fromUtf16(value, static_cast<qsizetype>(SysStringLen(value)));
}

}  // namespace quenda
