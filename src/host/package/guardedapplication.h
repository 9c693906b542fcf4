#pragma once
// GuardedApplication: the QApplication of the host program. Every event it delivers runs inside
// the standard error display, so an error raised in any handler is shown and never unwinds
// through Qt's event loop, also in handlers that were not wrapped with guarded().
// Threading: the user-interface thread, like any QApplication.

#include <QApplication>

namespace quenda {

class GuardedApplication : public QApplication {
    Q_OBJECT

public:
    GuardedApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace quenda
