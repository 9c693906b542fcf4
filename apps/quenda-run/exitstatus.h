#pragma once
// The exit statuses of quenda-run, as the user guide lists them, and the error that carries a
// bad-input message to main().

#include "platform/core/errors.h"

namespace quenda::batch {

enum ExitStatus : int {
    kSuccess = 0,             // every record posted (or, on a dry run, would be)
    kFinishedWithErrors = 1,  // the run ended, with rejected records or a failed thread
    kCancelled = 2,           // Ctrl-C (or a cancellation on the server) stopped the run
    kBadInput = 3,            // options, codes or files not usable; nothing was changed
    kUnreachable = 4,         // no server at the address, or the login was refused
};

// Bad input: a clear message, nothing changed.
class BadInput : public Exception {
public:
    using Exception::Exception;
};

// The server could not be reached or refused the login.
class LoginFailed : public Exception {
public:
    using Exception::Exception;
};

}  // namespace quenda::batch
