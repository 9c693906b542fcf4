#pragma once
// The XML data packet: the one text form in which rows travel between the client, the application
// server and the files of the system. This is the low-level codec, independent of any data set:
// a packet is field definitions, packet properties and rows of variants.
//
// The form written (byte for byte stable, so that a packet read and written again is the same text):
//
//   <?xml version="1.0" encoding="UTF-8" standalone="yes"?>
//   <DATAPACKET Version="2.0"><METADATA><FIELDS>
//     <FIELD attrname="NAME" fieldtype="string" WIDTH="20"/> …
//   </FIELDS><PARAMS …properties…/></METADATA>
//   <ROWDATA><ROW NAME="value" …/><ROW RowState="4" …/></ROWDATA></DATAPACKET>
//
// (without the line breaks and indentation shown here). One attribute per non-null value; a null
// is an absent attribute. Reading is tolerant of the form's variations: attribute order, white
// space, a byte-order mark, missing optional attributes, upper- or lower-case type names,
// "fieldname" next to "attrname", other producers' type names (i1, ui1, ui4, r4, fixedFMT,
// SQLdateTime; kept and written back) and ISO date-times. It is strict about XML itself: only a
// well-formed document is read (see xmlwellformed.h), in UTF-8 or in the ISO-8859-1,
// Windows-1252 or US-ASCII encoding its declaration names; any other declared encoding is refused.
//
// Value texts: integers in decimal; floats in the shortest text that reads back the same double,
// with "." as decimal point; currency and BCD exactly, with up to four decimals (a value that the
// currency or the BCD field's WIDTH and DECIMALS cannot hold exactly is refused, never rounded
// or wrapped); Boolean "TRUE"/"FALSE"; date "yyyymmdd" (years 1 to 9999); time "hh:nn:sszzz";
// date-time "yyyymmddThh:nn:sszzz"; text and memo as they are (the writer escapes line breaks
// and tabs, so they survive attribute normalisation); blobs in base64. The writer refuses what
// the form cannot carry (a character XML 1.0 does not allow, a date outside those years, an
// amount that does not fit its field) before it returns anything; a field whose name is no XML
// name travels under a made-up attribute name that no other field of the packet has.
//
// The CHANGE_LOG property is always written from the rows' states (groups of three numbers per
// changed row: its position, the position of the original row it replaces or 0, its RowState),
// replacing whatever log the properties held.
//
// Change-log rows carry a RowState attribute with the well-known values below. A modified record
// is a pair: the original row (RowState 1) followed by the new row (RowState 8). In this form the
// new row carries the whole new record (an absent attribute is a null there too), so a reader
// never has to guess between "unchanged" and "set to null".
//
// Pure functions; safe on any thread. Errors are DataPacketError with a Spanish message.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "platform/core/errors.h"
#include "platform/data/packetrow.h"
#include "platform/variant/variant.h"

namespace quenda {

// The field types of the data-set library, with the packet type each one is written as.
enum class FieldType {
    String,      // "string" WIDTH                     → Variant String
    FixedChar,   // "string" SUBTYPE="FixedChar" WIDTH  → String (trailing blanks do not count
                 //                                        when values are compared)
    WideString,  // "string.uni" WIDTH (in bytes)       → String
    SmallInt,    // "i2"                                → Int16
    Integer,     // "i4"                                → Int32
    Word,        // "ui2"                               → UInt16
    LargeInt,    // "i8"                                → Int64
    AutoInc,     // "i4" SUBTYPE="Autoinc"              → Int32
    Float,       // "r8"                                → Double
    Currency,    // "r8" SUBTYPE="Money"                → Currency
    BCD,         // "fixed" WIDTH DECIMALS              → Currency
    Boolean,     // "boolean"                           → Boolean
    Date,        // "date"                              → Date (no time of day)
    Time,        // "time"                              → Date (time of day only)
    DateTime,    // "dateTime"                          → Date
    Memo,        // "bin.hex" SUBTYPE="Text"            → String
    WideMemo,    // "bin.hex" SUBTYPE="WideText"        → String
    Blob         // "bin.hex" SUBTYPE="Binary"          → Binary
};

// The class library's type name ("String", "Integer", "DateTime", "Memo", …), for messages.
QString fieldTypeName(FieldType type);
// The variant type a non-null value of the field type has.
VarType variantTypeOf(FieldType type);
bool isTextType(FieldType type);  // String, FixedChar, WideString, Memo, WideMemo
bool isBlobType(FieldType type);  // Memo, WideMemo, Blob (large objects)
bool isNumericType(FieldType type);  // the integer, float, currency and BCD types

struct FieldDef {
    QString name;
    FieldType type = FieldType::String;
    int size = 0;  // characters for the text types (0 = unlimited for memos); digits for BCD
    int decimals = 0;  // BCD only
    bool required = false;
    bool readOnly = false;
    // The fieldtype and SUBTYPE names another producer wrote ("fixedFMT", "Graphics", …), kept
    // so that the field is written back under them; empty: the type's own names.
    QString packetType = {}, packetSubType = {};
    friend bool operator==(const FieldDef&, const FieldDef&) = default;
};
using FieldDefList = QList<FieldDef>;

// Values of the RowState attribute (bit flags; 0 = an unchanged row, no attribute written).
struct RowState {
    static constexpr int Unmodified = 0;
    static constexpr int Original = 1;  // the values before a modification, first of the pair
    static constexpr int Deleted = 2;
    static constexpr int Inserted = 4;
    static constexpr int Modified = 8;  // the new values, second of the pair
};

struct DataPacket {
    FieldDefList fields;
    // The attributes of METADATA/PARAMS in document order (for example LCID, CHANGE_LOG,
    // DEFAULT_ORDER, PRIMARY_KEY): kept as texts and written back as they came, except
    // CHANGE_LOG, which always follows the rows' states (see updateChangeLog).
    QList<std::pair<QString, QString>> properties;
    std::vector<PacketRow> rows;
    // Empty when no row has a state; otherwise one entry per row (RowState values).
    std::vector<int> rowStates;

    int fieldIndex(QStringView name) const;  // case-insensitive; -1 when absent
    int rowState(std::size_t row) const { return row < rowStates.size() ? rowStates[row] : 0; }
};

// A malformed or truncated packet, an unknown field type, a value that does not fit its field.
class DataPacketError : public Exception {
public:
    using Exception::Exception;
};

// UTF-8 bytes of the packet. Throws DataPacketError for a row whose length is not the field
// count or a value that does not convert to its field's type (the message names field and row).
QByteArray encodeDataPacket(const DataPacket& packet);
// The same for a part of the rows (a thread's range): the packet's fields and properties with
// the given rows; `rowStates` empty or one per row. Linear in the rows written.
QByteArray encodeDataPacket(const FieldDefList& fields, std::span<const PacketRow> rows,
                            std::span<const int> rowStates = {},
                            const QList<std::pair<QString, QString>>& properties = {});
QString encodeDataPacketText(const DataPacket& packet);  // the same text as a QString
// Brings the CHANGE_LOG property in line with the rows' states (removed when no row has one),
// as the encoder writes it.
void updateChangeLog(DataPacket& packet);
// The same for rows held elsewhere (a data set's store): `rowAt(i, state)` gives row i, which may
// carry more values than there are fields (only the first ones are written), and sets its state.
using PacketRowSource = std::function<const PacketRow&(std::size_t index, int& rowState)>;
QByteArray encodeDataPacket(const FieldDefList& fields, std::size_t rowCount,
                            const PacketRowSource& rowAt,
                            const QList<std::pair<QString, QString>>& properties = {});

// Reads a packet from bytes (UTF-8 with or without a byte-order mark, or the encoding the XML
// declaration names) or from text (whose declared encoding is then beside the point). Throws
// DataPacketError for XML that is not well-formed or is truncated, an encoding it cannot read,
// a missing DATAPACKET or METADATA/FIELDS, an unknown field type, a negative or absurd WIDTH or
// DECIMALS, two fields of one name, a value that does not read exactly as its field's type, a
// RowState that is none of the values above, or a row attribute that names no field; nothing
// is returned half-read. A large packet's rows are checked and read in one pass by several
// threads of the call's own (as many as the processors the process may run on, at most twelve;
// the environment's QUENDA_DECODE_THREADS caps them), each on stretches of the bytes; the result
// and the first fault reported are the ones a single pass over the text gives.
DataPacket decodeDataPacket(QByteArrayView bytes);
DataPacket decodeDataPacket(QStringView text);

// A value converted to the variant type of a field type by the variant's rules: text longer than
// a sized field is cut to its width (fixed text is kept as given, not padded), unset values become
// Null. Amounts convert exactly: a text (with "." or the format settings' decimal separator) must
// hold the amount exactly, a double is rounded half to even at the fourth decimal, and a BCD
// value must fit the field's WIDTH and DECIMALS. Throws VariantError when the value does not
// convert or does not fit (out of range).
Variant toFieldValue(const Variant& value, const FieldDef& field);

}  // namespace quenda
