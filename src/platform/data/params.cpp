/*
 * Keeps typed command parameters and turns ":NAME" in a command text into "?" placeholders.
 * ParseSQL scans the text once, collecting names, and can then rebuild the list from them; values
 * arrive through SetValue, which infers a missing type, or through the typed setters, which
 * convert in assign. Lookups ignore case and take the first match.
 */
#include "platform/data/params.h"

namespace quenda {

namespace {

// A UInt32 such as 3000000000 does not fit 32 signed bits, so it maps to LargeInt. A variant type
// not listed gives none, which leaves the parameter untyped until a later value decides.
std::optional<FieldType> fieldTypeOfVariant(VarType type) {
    switch (type) {
    case VarType::Int8:
    case VarType::UInt8:
    case VarType::Int16: return FieldType::SmallInt;
    case VarType::UInt16: return FieldType::Word;
    case VarType::Int32: return FieldType::Integer;
    case VarType::UInt32:
    case VarType::Int64:
    case VarType::UInt64: return FieldType::LargeInt;
    case VarType::Single:
    case VarType::Double: return FieldType::Float;
    case VarType::Currency: return FieldType::Currency;
    case VarType::Date: return FieldType::DateTime;
    case VarType::Boolean: return FieldType::Boolean;
    case VarType::String: return FieldType::String;
    case VarType::Binary: return FieldType::Blob;
    default: return std::nullopt;
    }
}

bool isNameChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'#';
}

}  // namespace

void Param::SetValue(const Variant& value) {
    value_ = value.isEmpty() ? Variant::null() : value;
    if (!dataType_)
        dataType_ = fieldTypeOfVariant(value.type());
}

void Param::assign(FieldType type, const Variant& value) {
    FieldDef def;
    def.type = type;
    // Converted before anything is stored: if toFieldValue throws, the old value and the old type
    // both remain.
    value_ = toFieldValue(value, def);
    dataType_ = type;
}

Param& Params::CreateParam(std::optional<FieldType> dataType, const QString& name,
                           ParamDirection direction) {
    // Namesakes are not checked for: a second parameter of the same name is added, but FindParam
    // keeps returning the first.
    return params_.emplace_back(name, dataType, direction);
}

Param* Params::FindParam(QStringView name) {
    for (Param& p : params_) {
        if (p.Name().compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    }
    return nullptr;
}

const Param* Params::FindParam(QStringView name) const {
    return const_cast<Params*>(this)->FindParam(name);
}

Param& Params::ParamByName(QStringView name) {
    if (Param* p = FindParam(name))
        return *p;
    throw Exception(QStringLiteral("Parámetro \"%1\" no encontrado.").arg(name));
}

const Param& Params::ParamByName(QStringView name) const {
    return const_cast<Params*>(this)->ParamByName(name);
}

void Params::AssignValues(const Params& other) {
    for (const Param& source : other) {
        if (Param* target = FindParam(source.Name())) {
            // The type goes first, so SetValue infers one only when the source has none. A type
            // declared here is replaced by the source's, even when that is none.
            target->SetDataType(source.DataType());
            target->SetValue(source.Value());
        }
    }
}

QString Params::ParseSQL(const QString& sql, bool createParams, QStringList* occurrences) {
    QString result;
    result.reserve(sql.size());
    QStringList names;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    auto copyUntil = [&](qsizetype end) {
        result += QStringView(sql).mid(i, end - i);
        i = end;
    };
    while (i < n) {
        const QChar c = sql[i];
        if (c == u'\'' || c == u'"') {
            // A doubled quote needs no case of its own: 'it''s' is read as two adjacent quoted
            // texts. An unclosed quote runs to the end of the text.
            qsizetype j = i + 1;
            while (j < n && sql[j] != c)
                ++j;
            copyUntil(std::min(j + 1, n));
        } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            qsizetype j = sql.indexOf(u'\n', i);
            copyUntil(j < 0 ? n : j);
        } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            qsizetype j = sql.indexOf(QStringLiteral("*/"), i + 2);
            copyUntil(j < 0 ? n : j + 2);
        } else if (c == u':' && i + 1 < n && (sql[i + 1] == u':' || sql[i + 1] == u'=')) {
            // Both characters are consumed together; otherwise the second colon of a::int would
            // start a parameter named int.
            copyUntil(i + 2);
        } else if (c == u':' && i + 1 < n && (isNameChar(sql[i + 1]) || sql[i + 1] == u'"')) {
            qsizetype j = i + 1;
            QString name;
            if (sql[j] == u'"') {
                const qsizetype close = sql.indexOf(u'"', j + 1);
                if (close < 0) {
                    // Without a closing quote the rest is copied as it stands and yields no
                    // parameter.
                    copyUntil(n);
                    break;
                }
                name = sql.mid(j + 1, close - j - 1);
                j = close + 1;
            } else {
                while (j < n && isNameChar(sql[j]))
                    ++j;
                name = sql.mid(i + 1, j - i - 1);
            }
            names.append(name);
            result += u'?';
            i = j;
        } else {
            result += c;
            ++i;
        }
    }
    if (createParams) {
        // The old list is set aside so that FindParam below sees just the names added so far. For
        // ":ID, :id" with an earlier parameter ID, the text becomes "?, ?", occurrences gets both
        // names, and the list holds one copy of the old ID. References to parameters taken before
        // this call are invalid after it.
        std::deque<Param> old;
        old.swap(params_);
        for (const QString& name : names) {
            if (FindParam(name))
                continue;
            auto previous = std::find_if(old.begin(), old.end(), [&](const Param& p) {
                return p.Name().compare(name, Qt::CaseInsensitive) == 0;
            });
            if (previous != old.end()) {
                params_.push_back(*previous);
            } else {
                CreateParam(std::nullopt, name, ParamDirection::Input);
            }
        }
    }
    if (occurrences)
        *occurrences = names;
    return result;
}

}  // namespace quenda
