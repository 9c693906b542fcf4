#pragma once
// The error the report engine raises: a template that names an unknown data set, field or
// variable, a picture or file that cannot be written, a prepared report that cannot be read.

#include "platform/core/errors.h"

namespace quenda {

class ReportError : public Exception {
public:
    using Exception::Exception;
};

}  // namespace quenda
