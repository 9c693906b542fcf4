#pragma once
// Lets at most N large calls be served at once: the decoded form of a large request (variant
// arrays, data packets) takes several times its size, so many of them at once could exhaust the
// server's memory. A caller waits for its turn while its call is alive and within its deadline.
// Thread-safe; one instance per server.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>

namespace quenda::server {

class LargeCallGate {
public:
    explicit LargeCallGate(int capacity) : free_(capacity) {}

    // A turn held for the span of a scope.
    class Turn {
    public:
        explicit Turn(LargeCallGate* gate) : gate_(gate) {}
        Turn(Turn&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
        Turn& operator=(Turn&&) = delete;
        ~Turn() {
            if (gate_) gate_->release();
        }
        bool granted() const { return gate_ != nullptr; }

    private:
        LargeCallGate* gate_;
    };

    // Waits until a turn is free, `deadline` passes or `gone()` says the caller left (checked
    // every 100 ms). A Turn that is not granted means no turn.
    Turn acquire(std::chrono::system_clock::time_point deadline, const std::function<bool()>& gone);

private:
    void release();

    std::mutex mutex_;
    std::condition_variable freed_;
    int free_;
};

}  // namespace quenda::server
