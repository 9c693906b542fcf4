#pragma once
// TsvParametro: one named value of a TsvParametros list, with typed views that never raise (a
// value that does not convert reads as the neutral value). A plain value owned by its list; one
// thread at a time.

#include <QString>

#include "platform/variant/variant.h"

namespace quenda {

class TsvParametro {
public:
    TsvParametro() = default;
    TsvParametro(const QString& pNombre, const Variant& pValor)
        : FValor(pValor), FNombre(pNombre) {}

    const QString& Nombre() const { return FNombre; }
    void SetNombre(const QString& pNombre) { FNombre = pNombre; }
    const Variant& Valor() const { return FValor; }
    void SetValor(const Variant& pValor) { FValor = pValor; }

    // Reads: "" / 0 / false when unset or when the value does not convert.
    QString AsString() const;
    qint32 AsInteger() const;
    double AsFloat() const;
    bool AsBoolean() const;
    TDateTime AsDate() const;
    TDateTime AsDateTime() const { return AsDate(); }

    void SetAsString(const QString& pValor) { FValor = Variant(pValor); }
    void SetAsInteger(qint32 pValor) { FValor = Variant::fromInt32(pValor); }
    void SetAsFloat(double pValor) { FValor = Variant(pValor); }
    void SetAsBoolean(bool pValor) { FValor = Variant(pValor); }
    // AsDate stores the day number as a plain double; AsDateTime stores a date-typed value.
    void SetAsDate(TDateTime pValor) { FValor = Variant(double(pValor)); }
    void SetAsDateTime(TDateTime pValor) { FValor = Variant::fromDate(pValor); }

private:
    Variant FValor = Variant::null();
    QString FNombre;
};

}  // namespace quenda
