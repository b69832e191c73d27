#pragma once
// A descriptor that becomes readable once woken and stays readable: lets a
// poll on a pipe also end on a cancel. Wake it from a stop callback or a
// notifier listener; any thread may wake it, any number of times.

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

private:
    explicit WakeFd(int fd) : fd_(fd) {}
    int fd_;
};

} // namespace mirel
