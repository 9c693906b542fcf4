#pragma once
// TsvParametros: the ordered list of named values sent to and received from the application
// server, and its wire form, the parameter array:
//
//   [0] "<%PARAMETROS%>"   [1] the names joined by ";"   [2 … N+1] the values   [N+2] unassigned
//
// (an empty list travels as an array with no elements). Names match without regard to case and
// surrounding blanks and must not contain ";". The same class carries the special elements:
// strings "<%NAME%>" + value appended after the last element of any array, found from its end,
// read and removed by tag.
//
// The list owns its parameters; references returned by GetParametro and ByIndex stay valid until
// that parameter is deleted or the list cleared. Threading: not synchronised; the owner's thread
// only. Worker threads receive copies of arrays, never a list.

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

#include "platform/variant/variant.h"
#include "remote/tsvparametro.h"

namespace quenda {

class TsvParametros : public QObject {
    Q_OBJECT

public:
    // The marker at element 0 of a parameter array.
    static QString MarcadorParametros();

    explicit TsvParametros(QObject* AOwner = nullptr);
    ~TsvParametros() override;

    // Sets the value of the parameter of that name, or appends one named pNombre (untrimmed).
    TsvParametros& SetParam(const QString& pNombre, const Variant& pValor);
    // The first parameter of that name; a missing one is appended with a null value (and so
    // travels with the next call).
    TsvParametro& GetParametro(const QString& pNombre);
    void DeleteParam(const QString& pNombre);
    // nullptr outside 0 … Count() - 1.
    TsvParametro* ByIndex(int Index) const;
    int Count() const { return int(FLista.size()); }
    TsvParametros& Clear();

    // "name = value" CR LF per parameter. Values of password names read as a mask, since this
    // text goes to the trace.
    QString ToString() const;

    TsvParametros& AssignToVarArray(Variant& pVarArray);
    // Clears the list, then reads a parameter array; anything else leaves the list empty.
    TsvParametros& AssignFromVarArray(const Variant& pVarArray);

    // LongitudArray's rule: 0 for non-arrays, else the element count.
    static int LongitudVarArray(const Variant& pArray);
    // Index of the last string element that contains the upper-cased tag; -1 when none.
    static int GetIndexParametro(const QString& pParametro, const Variant& pVarArray);
    // Appends the upper-cased tag + pValor; a value with no elements becomes a one-element array.
    static void IncludeSpecialParam(const QString& pParametro, const QString& pValor,
                                    Variant& pVarArray);
    // The value text of the last element with the tag (trimmed; "NULL" when empty), which is
    // removed from the array; "" and no change when the tag is absent.
    static QString ExtractSpecialParam(const QString& pParametro, Variant& pVarArray);

private:
    int indexOf(const QString& pNombre) const;

    std::vector<std::unique_ptr<TsvParametro>> FLista;
};

}  // namespace quenda
