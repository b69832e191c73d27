#pragma once
// A one-shot channel: one value from one sender to one receiver. Either side
// may go away first; the receiver then sees the channel closed, the sender
// learns that nobody will take its value.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "common/time/deadline.h"

namespace mirel {

template <typename T>
class OneShot {
    struct Shared {
        std::mutex mutex;
        std::condition_variable_any ready;
        std::optional<T> value;
        bool senderGone = false;
        bool receiverGone = false;
    };

public:
    class Sender {
    public:
        explicit Sender(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
        Sender(Sender&&) noexcept = default;
        Sender& operator=(Sender&& other) noexcept
        {
            close();
            shared_ = std::move(other.shared_);
            return *this;
        }
        ~Sender() { close(); }

        // False when the receiver is gone (the value is dropped).
        bool send(T value)
        {
            if (!shared_)
                return false;
            bool taken;
            {
                std::lock_guard lock(shared_->mutex);
                taken = !shared_->receiverGone;
                if (taken)
                    shared_->value = std::move(value);
                shared_->senderGone = true;
            }
            shared_->ready.notify_all();
            shared_.reset();
            return taken;
        }

    private:
        void close()
        {
            if (!shared_)
                return;
            {
                std::lock_guard lock(shared_->mutex);
                shared_->senderGone = true;
            }
            shared_->ready.notify_all();
            shared_.reset();
        }
        std::shared_ptr<Shared> shared_;
    };

    class Receiver {
    public:
        enum class Outcome { Value, Closed, TimedOut };

        explicit Receiver(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
        Receiver(Receiver&&) noexcept = default;
        Receiver& operator=(Receiver&&) noexcept = default;
        ~Receiver()
        {
            if (!shared_)
                return;
            std::lock_guard lock(shared_->mutex);
            shared_->receiverGone = true;
        }

        // Waits for the value until the deadline or a stop request. `out`
        // receives the value when the outcome is Value.
        Outcome waitUntil(std::chrono::steady_clock::time_point deadline, std::optional<T>& out,
            std::stop_token stop = {})
        {
            return waitUntil(SystemClock::shared(), deadline, out, stop);
        }
        // The same with the deadline on `clock`; a value ready together
        // with the deadline is taken.
        Outcome waitUntil(const Clock& clock, Clock::Steady::time_point deadline, std::optional<T>& out,
            std::stop_token stop = {})
        {
            std::unique_lock lock(shared_->mutex);
            auto done = [&] { return shared_->value.has_value() || shared_->senderGone; };
            if (!waitOnClock(shared_->ready, lock, clock, deadline, stop, done))
                return Outcome::TimedOut;
            if (shared_->value) {
                out = std::move(shared_->value);
                shared_->value.reset();
                return Outcome::Value;
            }
            return Outcome::Closed;
        }

    private:
        std::shared_ptr<Shared> shared_;
    };

    static std::pair<Sender, Receiver> make()
    {
        auto shared = std::make_shared<Shared>();
        return {Sender(shared), Receiver(shared)};
    }
};

} // namespace mirel
