#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "src/notch/reader.h"
#include "src/notch/widget_readers.h"

namespace mirel_desktop_lib::notch {
namespace {

struct Pipe {
    int read = -1;
    int write = -1;
    Pipe()
    {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        read = fds[0];
        write = fds[1];
    }
    ~Pipe()
    {
        if (write >= 0)
            ::close(write);
    }
    // Whether the read end has been closed (by the reader that owned it).
    bool readEndClosed() const
    {
        pollfd watched{write, 0, 0};
        return ::poll(&watched, 1, 0) == 1 && (watched.revents & POLLERR);
    }
};

// A program the widget opened may hold its output open after the widget's
// end: the channel's end must still stop that reader and join it.
TEST(WidgetReaders, TheirEndStopsAReaderWhoseOutputStaysOpen)
{
    Pipe output;
    {
        WidgetReaders readers;
        ASSERT_TRUE(readers.start([fd = output.read](int stopFd) {
            read_notch_output(std::weak_ptr<shell::App>(), std::weak_ptr<Notch>(), fd, nullptr, 0, stopFd);
        }));
        EXPECT_EQ(readers.count(), 1u);
    }
    EXPECT_TRUE(output.readEndClosed());
}

} // namespace
} // namespace mirel_desktop_lib::notch
