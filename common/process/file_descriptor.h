#pragma once
// The owner of one open file descriptor: it closes the descriptor when it
// goes, so no early return leaks one. A writer that must hear close's own
// failure releases the descriptor and closes it by hand.

#include <unistd.h>

namespace mirel {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    // -1 when the open failed.
    int get() const { return fd_; }
    [[nodiscard]] int release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

} // namespace mirel
