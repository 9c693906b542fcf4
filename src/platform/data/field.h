#pragma once
// Field: one column of a data set as the cursor sees it: its type and size, how it is shown
// (display label, display format, edit mask, visible, width), whether it may be written, and the
// value of the current record with typed reads and writes that convert as the variant does.
// Fields belong to their data set, which creates and frees them; a field is used on the data
// set's thread only.

#include <QByteArray>
#include <QString>

#include "platform/data/datapacket.h"

namespace quenda {

class DataSet;

enum class FieldKind { Data, Calculated, Lookup };

class Field {
public:
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;
    ~Field();

    quenda::DataSet* DataSet() const { return dataSet_; }
    const QString& FieldName() const { return name_; }
    FieldType DataType() const { return type_; }
    int Size() const { return size_; }
    int Decimals() const { return decimals_; }  // BCD: the decimals its values may have
    quenda::FieldKind FieldKind() const { return kind_; }
    int Index() const { return index_; }  // position in the data set's Fields()
    bool IsBlob() const { return isBlobType(type_); }

    QString DisplayLabel() const { return displayLabel_.isEmpty() ? name_ : displayLabel_; }
    void SetDisplayLabel(const QString& label);
    // A float pattern for numbers, a date-time pattern for dates; empty gives the default text.
    const QString& DisplayFormat() const { return displayFormat_; }
    void SetDisplayFormat(const QString& format);
    const QString& EditMask() const { return editMask_; }
    void SetEditMask(const QString& mask) { editMask_ = mask; }
    bool Visible() const { return visible_; }
    void SetVisible(bool visible);
    int DisplayWidth() const;  // characters; the size for text, 10 otherwise, unless set
    void SetDisplayWidth(int width) { displayWidth_ = width; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
    bool Required() const { return required_; }
    void SetRequired(bool required) { required_ = required; }
    int Tag() const { return tag_; }
    void SetTag(int tag) { tag_ = tag; }

    // A lookup field shows LookupResultField of the record of LookupDataSet whose LookupKeyFields
    // equal this data set's KeyFields (names separated by ";").
    quenda::DataSet* LookupDataSet() const { return lookupDataSet_; }
    void SetLookupDataSet(quenda::DataSet* dataSet) { lookupDataSet_ = dataSet; }
    const QString& KeyFields() const { return keyFields_; }
    void SetKeyFields(const QString& names) { keyFields_ = names; }
    const QString& LookupKeyFields() const { return lookupKeyFields_; }
    void SetLookupKeyFields(const QString& names) { lookupKeyFields_ = names; }
    const QString& LookupResultField() const { return lookupResultField_; }
    void SetLookupResultField(const QString& name) { lookupResultField_ = name; }

    // The value in the current record (Null when there is none). Writing needs the data set in
    // edit or insert state (calculated fields: in its calculation handler); the value is
    // converted to the field's type, text cut to the size. Errors: Exception naming the field.
    const Variant& Value() const;
    void SetValue(const Variant& value);
    const Variant& AsVariant() const { return Value(); }
    void SetAsVariant(const Variant& value) { SetValue(value); }
    bool IsNull() const { return Value().isUnset(); }
    void Clear() { SetValue(Variant::null()); }

    // Typed reads: a null gives "", 0, false or 0.0. Typed writes convert to the field's type;
    // SetAsString of an empty text makes a non-text field null.
    QString AsString() const { return textOf(Value()); }
    void SetAsString(const QString& text);
    qint32 AsInteger() const;
    void SetAsInteger(qint32 value) { SetValue(Variant(value)); }
    qint64 AsLargeInt() const;
    void SetAsLargeInt(qint64 value) { SetValue(Variant(std::int64_t(value))); }
    double AsFloat() const;
    void SetAsFloat(double value) { SetValue(Variant(value)); }
    Currency AsCurrency() const;
    void SetAsCurrency(Currency value) { SetValue(Variant(value)); }
    bool AsBoolean() const;
    void SetAsBoolean(bool value) { SetValue(Variant(value)); }
    TDateTime AsDateTime() const;
    void SetAsDateTime(TDateTime value) { SetValue(Variant::fromDate(value)); }
    // Raw bytes: a blob's bytes, a text's UTF-8.
    QByteArray AsBytes() const;
    void SetAsBytes(const QByteArray& bytes);

    // The text shown in grids and reports (display format applied; "(MEMO)" for memos, as the
    // class library shows them) and the plain text of the value (what AsString gives).
    QString DisplayText() const { return displayTextOf(Value()); }
    QString Text() const { return AsString(); }
    QString displayTextOf(const Variant& value) const;
    QString textOf(const Variant& value) const;

    // The definition the field's values follow (name, type, size, flags).
    FieldDef definition() const;

private:
    friend class quenda::DataSet;
    Field(quenda::DataSet* dataSet, const QString& name, FieldType type, int size,
          quenda::FieldKind kind);
    void layoutChanged();

    quenda::DataSet* dataSet_;
    QString name_;
    FieldType type_;
    int size_;
    int decimals_ = 0;
    quenda::FieldKind kind_;
    QString displayLabel_, displayFormat_, editMask_;
    bool visible_ = true;
    bool readOnly_ = false;
    bool required_ = false;
    int tag_ = 0;
    int displayWidth_ = 0;
    quenda::DataSet* lookupDataSet_ = nullptr;
    QString keyFields_, lookupKeyFields_, lookupResultField_;

    // Set by the data set when it binds its fields.
    int index_ = -1;
    int column_ = -1;  // in the record values; -1 while unbound
    bool persistent_ = false;
};

}  // namespace quenda
