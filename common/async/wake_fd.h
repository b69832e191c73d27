#pragma once
// A descriptor that becomes readable once woken and stays readable until
// cleared: lets a poll on a pipe also end on a cancel, or a loop that sleeps
// in a poll hear a change. Wake it from a stop callback or a notifier
// listener; any thread may wake it, any number of times.

#include <string>

#include <tl/expected.hpp>

namespace mirel {

class WakeFd {
public:
    [[nodiscard]] static tl::expected<WakeFd, std::string> create();

    WakeFd(WakeFd&& other) noexcept;
    WakeFd& operator=(WakeFd&&) = delete;
    WakeFd(const WakeFd&) = delete;
    ~WakeFd();

    int fd() const { return fd_; }
    void wake() const;
    // Unreadable again until the next wake: a loop clears it before it
    // looks at what it watches, so a change made after the look wakes the
    // poll that follows.
    void clear() const;

private:
    explicit WakeFd(int fd) : fd_(fd) {}
    int fd_;
};

} // namespace mirel
