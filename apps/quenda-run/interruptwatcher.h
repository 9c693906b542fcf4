#pragma once
// InterruptWatcher: Ctrl-C (SIGINT) and SIGTERM for quenda-run. While a run is cancelable the
// first signal reaches the event loop as interrupted(), so that the run asks the server to
// cancel and waits for it; a second signal, or any signal while nothing is cancelable, ends the
// program at once with the cancelled status. One instance, made on the user-interface thread;
// the signal handler only writes to a pipe.

#include <QObject>

class QSocketNotifier;

namespace quenda::batch {

class InterruptWatcher : public QObject {
    Q_OBJECT

public:
    explicit InterruptWatcher(QObject* parent = nullptr);
    ~InterruptWatcher() override;

    void setCancelable(bool cancelable);

signals:
    void interrupted();

private:
    QSocketNotifier* notifier_ = nullptr;  // child
};

}  // namespace quenda::batch
