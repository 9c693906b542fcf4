/*
 * Packs named parameters into a flat array and back, and puts tagged texts on an array's end or
 * takes them off again. In a parameter array positions carry the meaning: name i belongs to
 * element i + 2, after the marker and the joined names.
 */
#include "server/processes/variantarrays.h"

namespace quenda::server {

namespace {
const QString kParamsMarker = QStringLiteral("<%PARAMETROS%>");
}

bool isParameterArray(const Variant& data) {
    return data.arrayLength() > 0 && data.at(0).isString() && data.at(0).stringRef() == kParamsMarker;
}

// With the names "A;B" and the values 1 and 2, element 2 becomes A and element 3 becomes B. Names
// that have no element left are not set at all.
NamedValues readParameterArray(const Variant& data) {
    NamedValues params;
    if (!isParameterArray(data) || data.arrayLength() < 2 || !data.at(1).isString()) return params;
    const QStringList names = data.at(1).stringRef().split(u';');
    for (int i = 0; i < names.size(); ++i) {
        if (i + 2 >= data.arrayLength()) break;
        params.set(names[i], data.at(i + 2));
    }
    return params;
}

Variant makeParameterArray(const NamedValues& params) {
    if (params.size() == 0) return Variant::array(0);
    // The three extra places are the marker, the names and a last element left unassigned, so two
    // parameters make five elements.
    Variant out = Variant::array(params.size() + 3);
    QStringList names;
    for (const auto& item : params.items()) names.push_back(item.name);
    out[0] = Variant(kParamsMarker);
    out[1] = Variant(names.join(u';'));
    for (int i = 0; i < params.size(); ++i) out[i + 2] = params.items()[i].value;
    return out;
}

int findSpecialElement(const Variant& data, const QString& tag) {
    const QString upper = tag.toUpper();
    for (int i = data.arrayLength() - 1; i >= 0; --i) {
        const Variant& e = data.at(i);
        // The tag may stand anywhere in the string, but only in capitals: the search text is
        // upper-cased, the element is not.
        if (e.isString() && e.stringRef().contains(upper)) return i;
    }
    return -1;
}

QString extractSpecialElement(Variant& data, const QString& tag) {
    const int index = findSpecialElement(data, tag);
    if (index < 0) return {};
    QString text = data.at(index).stringRef();
    text.remove(tag.toUpper());
    text = text.trimmed();
    data.removeAt(index);
    return text.isEmpty() ? QStringLiteral("NULL") : text;
}

void appendSpecialElement(Variant& data, const QString& tag, const QString& value) {
    const Variant element(tag.toUpper() + value);
    if (data.arrayLength() > 0)
        data.append(element);
    else
        data = Variant::fromList({element});
}

}  // namespace quenda::server
