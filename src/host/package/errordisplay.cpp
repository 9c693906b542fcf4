/*
 * Turns a raised error into a message box. runHandler() catches what a handler throws and calls
 * showCurrentException(), which finds out the error's type and passes its text down to
 * messageBox().
 */
#include "host/package/errordisplay.h"

#include <QtGlobal>

#include "host/package/hostapplication.h"
#include "host/package/messageservice.h"
#include "platform/core/errors.h"

namespace quenda {

QString errorMessage(const std::exception& error) {
    if (const auto* ours = dynamic_cast<const Exception*>(&error))
        return ours->message();
    return QString::fromUtf8(error.what());
}

void showErrorMessage(const QString& message) {
    messageBox(message, HostApplication::instance().title(), MessageIcon::Error);
}

void showException(const std::exception& error) {
    showErrorMessage(errorMessage(error));
}

void showCurrentException() noexcept {
    // Showing the message must not raise again: a failure of the display itself is only logged.
    try {
        try {
            // Rethrows the error being handled so that the inner clauses can sort it by type; with
            // no error in progress this would end the process. The outer clauses catch what the
            // display itself throws.
            throw;
        } catch (const std::exception& error) {
            showException(error);
        } catch (...) {
            showErrorMessage(QStringLiteral("Error desconocido."));
        }
    } catch (const std::exception& displayError) {
        qWarning("Error al mostrar un error: %s", displayError.what());
    } catch (...) {
        qWarning("Error al mostrar un error.");
    }
}

bool runHandler(const std::function<void()>& handler) noexcept {
    try {
        handler();
        return true;
    } catch (...) {
        showCurrentException();
        return false;
    }
}

}  // namespace quenda
