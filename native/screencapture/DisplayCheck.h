#pragma once
// Whether the X display accepts a connection: the screen-access check of
// mirel-desktop, and mirel-screencapture's check before Qt, which aborts the
// whole process when it cannot reach the X server.
//
// A busy X server can turn a connection away for a moment (its queue of
// waiting connections is full and the connect fails with EAGAIN). That must
// not read as "no access", so a failed open is tried once more after a short
// pause: only a display that refuses twice counts as unreachable.

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

struct xcb_connection_t;

namespace mirel::screencapture {

inline constexpr std::chrono::milliseconds kDisplayRetryPause{100};

bool displayReachable();

// The decision itself: `tryOpen` opens and closes one connection and says
// whether it opened; `pause` waits before the second try.
bool displayReachable(const std::function<bool()>& tryOpen, const std::function<void()>& pause);

// One connection to the display, kept for a question asked again and again
// (the widget asks about screen access every two seconds): a round trip on
// it tells that the server still answers, at a fraction of the cost of a
// new connection, and the server sees one client instead of a new one every
// time. A connection that broke (the server ended), or one to a display
// other than DISPLAY names now, is dropped and a new one opened at the next
// question, with the retry above. Any thread may ask.
class KeptDisplay {
public:
    explicit KeptDisplay(std::function<void()> pause = [] { std::this_thread::sleep_for(kDisplayRetryPause); });
    ~KeptDisplay();
    KeptDisplay(const KeptDisplay&) = delete;
    KeptDisplay& operator=(const KeptDisplay&) = delete;

    bool reachable();
    // Connections tried so far, for tests.
    int opens() const;

private:
    void drop();

    std::function<void()> pause_;
    mutable std::mutex mutex_;
    xcb_connection_t* connection_ = nullptr;
    std::string connectedTo_; // the DISPLAY it was opened for
    int opens_ = 0;
};

} // namespace mirel::screencapture
