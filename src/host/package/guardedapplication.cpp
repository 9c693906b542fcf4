/*
 * Wraps Qt's own event delivery in a catch-all that hands errors to the standard display.
 */
#include "host/package/guardedapplication.h"

#include "host/package/errordisplay.h"
#include "host/package/traduccionesqt.h"

namespace quenda {

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {
    InstalarTraduccionesQt();
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        showCurrentException();
        // The error cut delivery short, so there is no result to pass on; true reports the event
        // as handled.
        return true;
    }
}

}  // namespace quenda
