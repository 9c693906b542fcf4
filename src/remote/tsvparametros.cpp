/*
 * Keeps named values in insertion order and turns them into a flat array and back. The setter, the
 * getter and the deletion share one linear search over normalised names. Writing an array puts the
 * marker, the names and the values at fixed places; reading one checks the marker first, then
 * refills the list through the getter. The static functions at the end work on an array alone, not
 * on the list: they append tagged strings and find them again from the end.
 */
#include "remote/tsvparametros.h"

#include <QStringList>

#include <exception>

#include "diag/secretfilter.h"
#include "util/textfunctions.h"
#include "util/variantarrays.h"

namespace quenda {

namespace {

QString matchKey(const QString& name) {
    return name.trimmed().toUpper();
}

// Tags are upper-cased in ASCII only, so that accented letters of a tag stay as written.
QString asciiUpper(const QString& text) {
    QString result = text;
    for (QChar& c : result) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - (u'a' - u'A'));
    }
    return result;
}

// Unset gives an empty string, and a value whose conversion throws gives its describe() text, so
// one odd value stops neither the trace text nor the reading of an array.
QString valueText(const Variant& value) {
    if (value.isUnset())
        return QString();
    try {
        return value.toString();
    } catch (const std::exception&) {
        return value.describe();
    }
}

}  // namespace

QString TsvParametros::MarcadorParametros() {
    return QStringLiteral("<%PARAMETROS%>");
}

TsvParametros::TsvParametros(QObject* AOwner) : QObject(AOwner) {}

TsvParametros::~TsvParametros() = default;

// Both sides are trimmed and upper-cased before comparing, so " lote" finds "LOTE"; the stored
// name keeps its spelling. Of two matching entries the first one wins.
int TsvParametros::indexOf(const QString& pNombre) const {
    const QString key = matchKey(pNombre);
    for (std::size_t i = 0; i < FLista.size(); ++i) {
        if (matchKey(FLista[i]->Nombre()) == key)
            return int(i);
    }
    return -1;
}

TsvParametros& TsvParametros::SetParam(const QString& pNombre, const Variant& pValor) {
    const int index = indexOf(pNombre);
    if (index >= 0)
        FLista[std::size_t(index)]->SetValor(pValor);
    else
        FLista.push_back(std::make_unique<TsvParametro>(pNombre, pValor));
    return *this;
}

TsvParametro& TsvParametros::GetParametro(const QString& pNombre) {
    const int index = indexOf(pNombre);
    if (index >= 0)
        return *FLista[std::size_t(index)];
    // Each parameter has its own allocation, so when the vector grows only pointers move and
    // references handed out earlier still hold.
    FLista.push_back(std::make_unique<TsvParametro>(pNombre, Variant::null()));
    return *FLista.back();
}

void TsvParametros::DeleteParam(const QString& pNombre) {
    const int index = indexOf(pNombre);
    if (index >= 0)
        FLista.erase(FLista.begin() + index);
}

TsvParametro* TsvParametros::ByIndex(int Index) const {
    if (Index < 0 || Index >= Count())
        return nullptr;
    return FLista[std::size_t(Index)].get();
}

TsvParametros& TsvParametros::Clear() {
    FLista.clear();
    return *this;
}

QString TsvParametros::ToString() const {
    QString text;
    for (const auto& parametro : FLista) {
        QString value = valueText(parametro->Valor());
        // Emptiness is tested first, so a password that was not given shows as empty and not as a
        // mask.
        if (!value.isEmpty() && SecretFilter::isSecretName(parametro->Nombre()))
            value = SecretFilter::mask();
        text += parametro->Nombre() + QStringLiteral(" = ") + value + QStringLiteral("\r\n");
    }
    return text;
}

// Two parameters A and B give five elements: the marker at 0, "A;B" at 1, A's value at 2, B's at
// 3, and element 4 left unassigned.
TsvParametros& TsvParametros::AssignToVarArray(Variant& pVarArray) {
    const int count = Count();
    if (count == 0) {
        pVarArray = Variant::array(0);
        return *this;
    }
    Variant array = Variant::array(count + 3);  // the last element stays unassigned
    QStringList names;
    names.reserve(count);
    for (int i = 0; i < count; ++i) {
        names.append(FLista[std::size_t(i)]->Nombre());
        array.setAt(i + 2, FLista[std::size_t(i)]->Valor());
    }
    array.setAt(0, Variant(MarcadorParametros()));
    array.setAt(1, Variant(names.join(u';')));
    pVarArray = std::move(array);
    return *this;
}

TsvParametros& TsvParametros::AssignFromVarArray(const Variant& pVarArray) {
    const Variant array = pVarArray;  // the caller's array may belong to a parameter here
    Clear();
    const int length = LongitudVarArray(array);
    // The order of the tests matters: the length guards at(0), and isString guards stringRef.
    if (length < 1 || !array.at(0).isString() || array.at(0).stringRef() != MarcadorParametros())
        return *this;
    QStringList names;
    if (length > 1)
        DividirTexto(names, valueText(array.at(1)), QStringLiteral(";"));
    for (int i = 0; i < names.size(); ++i) {
        // A name with no element of its own is not added: "A;B;C" in an array of 4 elements yields
        // A and B only. A repeated name finds its first entry again, so the later value replaces
        // the earlier.
        if (i + 2 < length)
            GetParametro(names[i]).SetValor(array.at(i + 2));
    }
    return *this;
}

int TsvParametros::LongitudVarArray(const Variant& pArray) {
    return LongitudArray(pArray);
}

int TsvParametros::GetIndexParametro(const QString& pParametro, const Variant& pVarArray) {
    const int length = LongitudVarArray(pVarArray);
    if (length == 0)
        return -1;
    const QString tag = asciiUpper(pParametro);
    if (tag.isEmpty())
        return -1;
    // Special elements are appended after the data, so the search from the end meets the newest
    // first. Elements are compared as they stand, case included; only the tag is upper-cased.
    for (int i = length - 1; i >= 0; --i) {
        const Variant& element = pVarArray.at(i);
        if (element.isString() && element.stringRef().contains(tag))
            return i;
    }
    return -1;
}

void TsvParametros::IncludeSpecialParam(const QString& pParametro, const QString& pValor,
                                        Variant& pVarArray) {
    const Variant element(asciiUpper(pParametro) + pValor);
    if (LongitudVarArray(pVarArray) > 0)
        pVarArray.append(element);
    else
        pVarArray = Variant::fromList({element});
}

QString TsvParametros::ExtractSpecialParam(const QString& pParametro, Variant& pVarArray) {
    const int index = GetIndexParametro(pParametro, pVarArray);
    if (index < 0)
        return QString();
    QString result = pVarArray.at(index).stringRef();
    // "<%REGPROC%> 12" becomes "12" once the tag is removed and the rest trimmed. The word "NULL"
    // below tells a tag without a value from an absent tag, which returns an empty string.
    result.remove(asciiUpper(pParametro));
    result = result.trimmed();
    if (result.isEmpty())
        result = QStringLiteral("NULL");
    // Later elements move down one place, so indexes found before this call no longer hold for
    // them.
    pVarArray.removeAt(index);
    return result;
}

}  // namespace quenda
