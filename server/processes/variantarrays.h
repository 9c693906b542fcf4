#pragma once
// The array forms the generic call exchanges: the named parameter array ("<%PARAMETROS%>", the
// names joined by ";", the values, one unassigned element) and the special elements, a tag
// "<%NAME%>" followed directly by its value text, appended at the end of any array and found
// from its end. Pure functions; any thread.

#include <QString>

#include "platform/variant/variant.h"
#include "server/common/namedvalues.h"

namespace quenda::server {

bool isParameterArray(const Variant& data);
// The parameters of a parameter array; empty for anything else.
NamedValues readParameterArray(const Variant& data);
Variant makeParameterArray(const NamedValues& params);

// Index of the last string element containing `tag`, or -1.
int findSpecialElement(const Variant& data, const QString& tag);
// The value text of the last element carrying `tag`, which is removed; "NULL" when the tag is
// there with no value, an empty text when it is not there.
QString extractSpecialElement(Variant& data, const QString& tag);
void appendSpecialElement(Variant& data, const QString& tag, const QString& value);

}  // namespace quenda::server
