#pragma once
// Variant: the automation variant that the system exchanges with the server and between threads.
// Every type stays apart (unassigned is not null, a 16-bit integer is not a 32-bit one, a date is
// not a double). Copies are independent values; arrays share their storage until one copy writes
// (copy on write), so passing a large array around is cheap. A Variant object is not synchronised:
// one thread at a time, but copies may be handed to other threads freely.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <compare>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/errors.h"
#include "platform/format/datetime.h"

namespace quenda {

enum class VarType : std::uint8_t {
    Empty,  // unassigned
    Null,
    Int8,
    UInt8,
    Int16,
    UInt16,
    Int32,
    UInt32,
    Int64,
    UInt64,
    Single,
    Double,
    Currency,
    Date,
    Boolean,
    String,
    Array,  // one dimension, low bound 0
    Binary  // raw bytes (an array of bytes in automation terms)
};

// Fixed-point currency: the amount times 10,000.
struct Currency {
    std::int64_t scaled = 0;
    static Currency fromDouble(double value);  // rounds half to even at the fourth decimal
    double toDouble() const { return static_cast<double>(scaled) / 10000.0; }
    friend bool operator==(Currency, Currency) = default;
};

class Variant;
using VariantList = std::vector<Variant>;

class Variant {
public:
    Variant() = default;  // unassigned
    Variant(bool value);
    Variant(int value);            // 32-bit signed
    Variant(long value);           // 64-bit signed
    Variant(long long value);      // 64-bit signed
    Variant(double value);
    Variant(float value);
    Variant(const QString& value);
    Variant(QString&& value);
    Variant(const char* utf8);  // a string (keeps string literals from turning into Booleans)
    Variant(const char16_t* utf16);
    Variant(Currency value);

    static Variant null() { return Variant(VarType::Null, std::int64_t{0}); }
    static Variant fromInt8(std::int8_t v);
    static Variant fromUInt8(std::uint8_t v);
    static Variant fromInt16(std::int16_t v);
    static Variant fromUInt16(std::uint16_t v);
    static Variant fromInt32(std::int32_t v);
    static Variant fromUInt32(std::uint32_t v);
    static Variant fromInt64(std::int64_t v);
    static Variant fromUInt64(std::uint64_t v);
    static Variant fromDate(TDateTime v);
    // A text of `size` Latin-1 bytes (ASCII among them), its box in the text's own memory: one
    // allocation instead of two, for readers that make many texts at once. The text is the same
    // as Variant(QString::fromLatin1(latin1, size)).
    static Variant fromLatin1(const char* latin1, qsizetype size);
    static Variant fromBinary(const QByteArray& bytes);
    // An array of `count` unassigned elements (bounds 0..count-1); count 0 gives bounds 0..-1.
    static Variant array(int count);
    static Variant fromList(VariantList elements);

    VarType type() const { return type_; }
    QString typeName() const;  // the class library's names: "Integer", "String", "Date", …
    static QString typeName(VarType type);

    bool isEmpty() const { return type_ == VarType::Empty; }
    bool isNull() const { return type_ == VarType::Null; }
    bool isUnset() const { return type_ == VarType::Empty || type_ == VarType::Null; }
    bool isArray() const { return type_ == VarType::Array; }
    bool isString() const { return type_ == VarType::String; }
    bool isNumeric() const;  // integers, single, double, currency (not Boolean or date)
    bool isOrdinal() const;  // integers and Boolean

    // Conversions by the class library's rules; each throws VariantError naming the value when
    // the rules fail (a null, a text that is not a number, an array, a value out of range).
    QString toString() const;     // unassigned gives ""
    std::int32_t toInt() const;   // a fraction rounds half to even
    std::int64_t toInt64() const;
    double toDouble() const;      // Boolean true is -1
    bool toBool() const;          // "True"/"False" in any case, or a number ≠ 0
    TDateTime toDate() const;     // numbers are day counts; texts read under the format settings
    Currency toCurrency() const;
    QByteArray toBinary() const;  // binary and strings (UTF-8)

    // The raw payloads, valid only for the matching type (checked; throws VariantError otherwise).
    const QString& stringRef() const;

    // Array access. arrayLength() is 0 for anything that is not an array.
    int arrayLength() const;
    int arrayHighBound() const { return arrayLength() - 1; }
    const Variant& at(int index) const;  // throws VariantError outside the bounds
    Variant& operator[](int index);      // writable element; throws outside the bounds
    void setAt(int index, const Variant& value) { (*this)[index] = value; }
    void resize(int count);              // keeps elements, new ones unassigned
    void append(const Variant& value);   // throws VariantError on a non-array
    void removeAt(int index);
    const VariantList& elements() const;  // empty list for a non-array

    // Equality as the system uses it: two nulls are equal; a null equals nothing else;
    // unassigned equals unassigned, 0 and ""; numbers (and dates, Booleans) compare by value across
    // types; a text and a number compare as numbers when the text reads as one, else unequal;
    // texts compare exactly; arrays element by element.
    friend bool operator==(const Variant& a, const Variant& b);
    // Ordering by the same rules; unordered for a null against a value and for values that do not
    // compare (a text that is no number against a number, arrays).
    friend std::partial_ordering operator<=>(const Variant& a, const Variant& b);

    // A short text for messages and traces: the value as text, "Null", "Unassigned", "Array[n]".
    QString describe() const;

private:
    // Sixteen bytes a value: the type and one word, which for texts, binaries and arrays points
    // to a shared, reference-counted box (a data set holds millions of values).
    // Every box begins with its reference count, so that the count is found without the type.
    struct BoxHeader {
        std::atomic<int> refs{1};
        // A text's box that stands in the text's own memory, past its characters (fromLatin1):
        // the memory goes with the text, not with the box.
        bool inText = false;
    };
    template <typename T>
    struct Box : BoxHeader {
        T value;
        explicit Box(T v) : value(std::move(v)) {}
    };
    union Payload {
        std::int64_t i;  // signed integers; the currency's scaled amount
        std::uint64_t u;
        float f;
        double d;  // doubles and dates
        bool b;
        BoxHeader* box;  // a Box<QString>, Box<QByteArray> or Box<VariantList> by the type
    };
    Box<QString>* stringBox() const { return static_cast<Box<QString>*>(p_.box); }
    Box<QByteArray>* binaryBox() const { return static_cast<Box<QByteArray>*>(p_.box); }
    Box<VariantList>* listBox() const { return static_cast<Box<VariantList>*>(p_.box); }

    Variant(VarType type, std::int64_t i) : type_(type) { p_.i = i; }
    static Variant unsignedValue(VarType type, std::uint64_t u);
    // Texts, binaries and arrays (the last types) hold a box; the other values are the word.
    bool holdsBox() const { return type_ >= VarType::String; }
    static_assert(VarType::String < VarType::Array && VarType::String < VarType::Binary &&
                  VarType::Binary == VarType(std::uint8_t(VarType::String) + 2));
    // The reference count of a text's, binary's or array's box; nullptr for the other values.
    std::atomic<int>* boxRefs() const { return holdsBox() ? &p_.box->refs : nullptr; }
    // Inline only the test for a box: most values copied and let go (numbers, dates, nulls, and
    // values moved from) have none.
    void retain() const {
        if (holdsBox())
            p_.box->refs.fetch_add(1, std::memory_order_relaxed);
    }
    void release() {
        if (holdsBox())
            dropBox();
        type_ = VarType::Empty;
    }
    void dropBox() noexcept;  // lets go of the box's reference (and of the box with the last)
    [[noreturn]] void castError(VarType target) const;
    VariantList& mutableList();

    VarType type_ = VarType::Empty;
    Payload p_{0};

    friend class VariantCopies;  // counts references to a shared payload in batches

public:
    Variant(const Variant& other) : type_(other.type_), p_(other.p_) { retain(); }
    Variant(Variant&& other) noexcept : type_(other.type_), p_(other.p_) {
        other.type_ = VarType::Empty;
    }
    Variant& operator=(const Variant& other) {
        other.retain();
        release();
        type_ = other.type_;
        p_ = other.p_;
        return *this;
    }
    Variant& operator=(Variant&& other) noexcept {
        if (this != &other) {
            release();
            type_ = other.type_;
            p_ = other.p_;
            other.type_ = VarType::Empty;
        }
        return *this;
    }
    ~Variant() { release(); }
};

}  // namespace quenda
