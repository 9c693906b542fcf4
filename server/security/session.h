#pragma once
// An open server session as the handlers see it: who called, for which company and program.
// The session number is also the run number that process rows and markers carry. Plain value.

#include <QString>

#include "platform/format/datetime.h"

namespace quenda::server {

struct Session {
    int id = 0;
    QString user;      // upper case, trimmed
    QString userType;
    int company = 0;
    QString program;   // upper case, trimmed
    TDateTime expires = 0;
};

}  // namespace quenda::server
