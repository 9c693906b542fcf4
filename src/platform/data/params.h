#pragma once
// Param and Params: the typed parameters of a command text (":NAME" in the text), each input,
// output or both, with a variant value. Params is an ordered list matched by name without regard
// to case; references to its elements stay valid while elements are only added.
// Plain values; one thread at a time.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <deque>
#include <optional>

#include "platform/data/datapacket.h"

namespace quenda {

enum class ParamDirection { Unknown, Input, Output, InputOutput, Result };

class Param {
public:
    Param() = default;
    explicit Param(const QString& name, std::optional<FieldType> dataType = std::nullopt,
                   ParamDirection direction = ParamDirection::Input)
        : name_(name), dataType_(dataType), direction_(direction) {}

    const QString& Name() const { return name_; }
    void SetName(const QString& name) { name_ = name; }
    // The declared type; none until declared or until a value is assigned.
    std::optional<FieldType> DataType() const { return dataType_; }
    void SetDataType(std::optional<FieldType> type) { dataType_ = type; }
    ParamDirection ParamType() const { return direction_; }
    void SetParamType(ParamDirection direction) { direction_ = direction; }

    // The value as assigned (no conversion). Assigning to an untyped parameter gives it the type
    // that matches the value's variant type.
    const Variant& Value() const { return value_; }
    void SetValue(const Variant& value);
    bool IsNull() const { return value_.isUnset(); }
    void Clear() { value_ = Variant::null(); }

    // Typed access: the setters declare the type and store the value converted to it (throwing
    // VariantError as the variant does); the getters convert, a null giving 0, "" or false.
    QString AsString() const { return IsNull() ? QString() : value_.toString(); }
    qint32 AsInteger() const { return IsNull() ? 0 : value_.toInt(); }
    qint64 AsLargeInt() const { return IsNull() ? 0 : value_.toInt64(); }
    double AsFloat() const { return IsNull() ? 0.0 : value_.toDouble(); }
    bool AsBoolean() const { return !IsNull() && value_.toBool(); }
    TDateTime AsDateTime() const { return IsNull() ? 0.0 : value_.toDate(); }
    void SetAsString(const QString& value) { assign(FieldType::String, Variant(value)); }
    void SetAsSmallInt(int value) { assign(FieldType::SmallInt, Variant(value)); }
    void SetAsInteger(qint32 value) { assign(FieldType::Integer, Variant(value)); }
    void SetAsLargeInt(qint64 value) { assign(FieldType::LargeInt, Variant(value)); }
    void SetAsFloat(double value) { assign(FieldType::Float, Variant(value)); }
    void SetAsCurrency(Currency value) { assign(FieldType::Currency, Variant(value)); }
    void SetAsBoolean(bool value) { assign(FieldType::Boolean, Variant(value)); }
    void SetAsDate(TDateTime value) { assign(FieldType::Date, Variant::fromDate(value)); }
    void SetAsTime(TDateTime value) { assign(FieldType::Time, Variant::fromDate(value)); }
    void SetAsDateTime(TDateTime value) { assign(FieldType::DateTime, Variant::fromDate(value)); }

private:
    void assign(FieldType type, const Variant& value);

    QString name_;
    std::optional<FieldType> dataType_;
    ParamDirection direction_ = ParamDirection::Input;
    Variant value_ = Variant::null();
};

class Params {
public:
    Param& CreateParam(std::optional<FieldType> dataType, const QString& name,
                       ParamDirection direction = ParamDirection::Input);
    Param* FindParam(QStringView name);
    const Param* FindParam(QStringView name) const;
    // Throws Exception "Parámetro "NAME" no encontrado." when absent.
    Param& ParamByName(QStringView name);
    const Param& ParamByName(QStringView name) const;

    int Count() const { return int(params_.size()); }
    bool IsEmpty() const { return params_.empty(); }
    Param& operator[](int index) { return params_.at(std::size_t(index)); }
    const Param& operator[](int index) const { return params_.at(std::size_t(index)); }
    void Clear() { params_.clear(); }
    // Copies the values (and types) of the parameters of `other` that have a namesake here.
    void AssignValues(const Params& other);

    // Finds the parameters of a command text: ":NAME" outside quoted texts, quoted names and
    // comments; "::" (a type cast) and ":=" are no parameters. Returns the text with each one
    // replaced by "?"; `occurrences` receives the names in text order, repeats included (for
    // positional binding). With `createParams` the list is cleared first and gets one input
    // parameter per distinct name, in order of first appearance, keeping the values and types
    // of the parameters it had of those names.
    QString ParseSQL(const QString& sql, bool createParams, QStringList* occurrences = nullptr);

    std::deque<Param>::const_iterator begin() const { return params_.begin(); }
    std::deque<Param>::const_iterator end() const { return params_.end(); }

private:
    std::deque<Param> params_;
};

}  // namespace quenda
