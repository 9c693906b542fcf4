#pragma once
// The application's standard error display. Every event handler of the system runs inside
// runHandler() (or is wrapped by guarded()): an error it raises stops the handler, its message is
// shown through the message service (error icon, the application's title as caption), and it never
// travels on into the event loop. GuardedApplication adds the same net under every Qt event.
//
// Threading: user-interface thread only (the message is shown there).

#include <QString>

#include <exception>
#include <functional>
#include <utility>

namespace quenda {

// The message an error carries: quenda::Exception's Spanish message, what() of any other.
QString errorMessage(const std::exception& error);
// Shows an error's message as the standard error display does.
void showException(const std::exception& error);
void showErrorMessage(const QString& message);
// Shows the error that is being handled (call inside a catch block); any kind of error.
void showCurrentException() noexcept;

// Runs the handler; when it raises, shows the error and returns false.
bool runHandler(const std::function<void()>& handler) noexcept;

// A callable for connect() that runs `handler` with the signal's arguments inside runHandler():
//   connect(button, &QPushButton::clicked, this, guarded([this] { BitBtnAceptaClick(); }));
// It takes only the arguments the handler accepts, so Qt can connect it to signals with more.
template <class Handler>
class GuardedHandler {
public:
    explicit GuardedHandler(Handler handler) : handler_(std::move(handler)) {}

    template <class... Args>
    auto operator()(Args&&... args)
        -> decltype(std::declval<Handler&>()(std::forward<Args>(args)...), void()) {
        runHandler([&] { handler_(std::forward<Args>(args)...); });
    }

private:
    Handler handler_;
};

template <class Handler>
GuardedHandler<Handler> guarded(Handler handler) {
    return GuardedHandler<Handler>(std::move(handler));
}

}  // namespace quenda
