/*
 * Describes one column of a data set and converts its value to and from the types callers want.
 * The value itself is not kept here: reads and writes all go through Value and SetValue to the
 * owning data set. The typed getters replace an unset value with zero, false or empty, and the
 * text functions choose their format by the field's type.
 */
#include "platform/data/field.h"

#include "platform/data/dataset.h"
#include "platform/data/messagetext.h"
#include "platform/format/textformat.h"

namespace quenda {

Field::Field(quenda::DataSet* dataSet, const QString& name, FieldType type, int size,
             quenda::FieldKind kind)
    : dataSet_(dataSet), name_(name), type_(type), size_(size), kind_(kind) {}

Field::~Field() = default;

// A closed data set is not notified.
void Field::layoutChanged() {
    if (dataSet_ && dataSet_->Active())
        dataSet_->notify(DataEvent::LayoutChange);
}

void Field::SetDisplayLabel(const QString& label) {
    displayLabel_ = label;
    layoutChanged();
}

void Field::SetDisplayFormat(const QString& format) {
    displayFormat_ = format;
    layoutChanged();
}

void Field::SetVisible(bool visible) {
    // An unchanged setting returns early, which spares attached grids a complete reset.
    if (visible_ == visible)
        return;
    visible_ = visible;
    layoutChanged();
}

int Field::DisplayWidth() const {
    if (displayWidth_ > 0)
        return displayWidth_;
    // A text field of size 30 is 30 wide; other types, and texts without a size, get 10. A
    // positive width set explicitly wins over both.
    return isTextType(type_) && size_ > 0 ? size_ : 10;
}

// Copies the column's properties only; label, display format and visibility stay with the field.
FieldDef Field::definition() const {
    FieldDef def;
    def.name = name_;
    def.type = type_;
    def.size = size_;
    def.decimals = decimals_;
    def.required = required_;
    def.readOnly = readOnly_;
    return def;
}

const Variant& Field::Value() const {
    return dataSet_->fieldValue(*this);
}

void Field::SetValue(const Variant& value) {
    dataSet_->setFieldValue(*this, value);
}

void Field::SetAsString(const QString& text) {
    // Text fields come first because for them an empty text is a value of its own, while the
    // number, date and Boolean types below turn it into null.
    if (isTextType(type_)) {
        SetValue(Variant(text));
    } else if (type_ == FieldType::Blob) {
        // Latin-1 maps each character up to U+00FF to one byte, and textOf reads the bytes back
        // the same way.
        SetValue(Variant::fromBinary(text.toLatin1()));
    } else if (text.isEmpty()) {
        SetValue(Variant::null());
    } else if (type_ == FieldType::Date || type_ == FieldType::Time || type_ == FieldType::DateTime) {
        TDateTime value = 0;
        // Parsed before anything is stored, so a bad date throws with the field's name and leaves
        // the old value in place.
        if (!tryStrToDateTime(text, value))
            throw Exception(QStringLiteral("\"%1\" no es una fecha válida para el campo \"%2\".")
                                .arg(excerptForMessage(text), name_));
        SetValue(Variant::fromDate(value));
    } else {
        SetValue(Variant(text));
    }
}

qint32 Field::AsInteger() const {
    const Variant& v = Value();
    // An unset value reads as 0, the same as a stored 0; callers that must tell them apart check
    // Value().
    return v.isUnset() ? 0 : v.toInt();
}

qint64 Field::AsLargeInt() const {
    const Variant& v = Value();
    return v.isUnset() ? 0 : v.toInt64();
}

double Field::AsFloat() const {
    const Variant& v = Value();
    return v.isUnset() ? 0.0 : v.toDouble();
}

Currency Field::AsCurrency() const {
    const Variant& v = Value();
    return v.isUnset() ? Currency{} : v.toCurrency();
}

bool Field::AsBoolean() const {
    const Variant& v = Value();
    return !v.isUnset() && v.toBool();
}

TDateTime Field::AsDateTime() const {
    const Variant& v = Value();
    // 0.0 is also a valid date and time, so it does not prove that the field is unset.
    return v.isUnset() ? 0.0 : v.toDate();
}

QByteArray Field::AsBytes() const {
    const Variant& v = Value();
    if (v.isUnset())
        return QByteArray();
    // Binary values come back unchanged; others are given as the UTF-8 bytes of their text, which
    // SetAsBytes decodes again for fields that are not blobs.
    return v.type() == VarType::Binary ? v.toBinary() : v.toString().toUtf8();
}

void Field::SetAsBytes(const QByteArray& bytes) {
    if (type_ == FieldType::Blob)
        SetValue(Variant::fromBinary(bytes));
    else
        SetValue(Variant(QString::fromUtf8(bytes)));
}

QString Field::textOf(const Variant& value) const {
    if (value.isUnset())
        return QString();
    // The field's type decides, not the value's: date, time and combined fields all hold a
    // TDateTime, and only the type tells which part to show.
    switch (type_) {
    case FieldType::Date: return dateToStr(value.toDate());
    case FieldType::Time: return timeToStr(value.toDate());
    case FieldType::DateTime: return dateTimeToStr(value.toDate());
    case FieldType::Float: return floatToStr(value.toDouble());
    case FieldType::Currency:
    // BCD values go through Currency, so their text has no more decimals than Currency keeps.
    case FieldType::BCD: return currToStr(value.toCurrency().scaled);
    case FieldType::Boolean: return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case FieldType::Blob: return QString::fromLatin1(value.toBinary());
    default: return value.toString();
    }
}

QString Field::displayTextOf(const Variant& value) const {
    switch (type_) {
    // The content is never shown, only whether there is one: lower case means unset, upper case
    // set. A memo holding an empty text therefore shows "(MEMO)".
    case FieldType::Memo:
    case FieldType::WideMemo:
        return value.isUnset() ? QStringLiteral("(memo)") : QStringLiteral("(MEMO)");
    case FieldType::Blob:
        return value.isUnset() ? QStringLiteral("(blob)") : QStringLiteral("(BLOB)");
    default: break;
    }
    if (value.isUnset() || displayFormat_.isEmpty())
        return textOf(value);
    switch (type_) {
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime: return formatDateTime(displayFormat_, value.toDate());
    default:
        // A display format has no effect on types that are neither dates nor numbers; they keep
        // their plain text.
        return isNumericType(type_) ? formatFloat(displayFormat_, value.toDouble()) : textOf(value);
    }
}

}  // namespace quenda
