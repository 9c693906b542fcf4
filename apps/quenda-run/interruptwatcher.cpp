/*
 * Turns signals into Qt events through a pipe: the handler writes one byte, and a notifier on the
 * reading end emits interrupted() from the event loop. The pipe and the flags are global because a
 * signal handler receives no object.
 */
#include "interruptwatcher.h"

#include <QSocketNotifier>

#include <atomic>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include "exitstatus.h"

namespace quenda::batch {
namespace {

int pipeEnds[2] = {-1, -1};
std::atomic<bool> cancelableNow{false};
std::atomic<int> signalsSeen{0};

void onSignal(int) {
    if (!cancelableNow.load() || signalsSeen.fetch_add(1) > 0) {
        // write() and _exit() may be called in a signal handler; stdio and exit() may not.
        constexpr char text[] = "\nquenda-run: interrumpido.\n";
        [[maybe_unused]] const auto written = ::write(STDERR_FILENO, text, sizeof text - 1);
        ::_exit(kCancelled);
    }
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(pipeEnds[1], &byte, 1);
}

}  // namespace

InterruptWatcher::InterruptWatcher(QObject* parent) : QObject(parent) {
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) == 0) {
        notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] {
            char byte;
            // Empties the non-blocking pipe, so several waiting bytes give one interrupted().
            while (::read(pipeEnds[0], &byte, 1) > 0) {
            }
            emit interrupted();
        });
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

InterruptWatcher::~InterruptWatcher() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

void InterruptWatcher::setCancelable(bool cancelable) {
    // Without a notifier nobody would read the pipe.
    cancelableNow = cancelable && notifier_;
}

}  // namespace quenda::batch
