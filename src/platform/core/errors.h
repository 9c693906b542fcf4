#pragma once
// The raised errors of the system: every error carries a plain (Spanish) message as a QString.
// Thread-safe to throw and catch anywhere; they own no shared state.

#include <QString>
#include <stdexcept>

namespace quenda {

// Base of every raised error; what() gives the message in UTF-8.
class Exception : public std::runtime_error {
public:
    explicit Exception(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const noexcept { return message_; }

private:
    QString message_;
};

// A text that is not a number or a date, or parts that make no valid date or time.
class ConvertError : public Exception {
public:
    using Exception::Exception;
};

// A variant that cannot become the asked type, or that does not fit it.
class VariantError : public Exception {
public:
    using Exception::Exception;
};

// Floating-point failures the class library raises: division by zero, invalid operation.
class MathError : public Exception {
public:
    using Exception::Exception;
};

}  // namespace quenda
