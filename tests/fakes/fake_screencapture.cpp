// Stands in for mirel-screencapture in tests of the desktop. It appends its
// arguments, separated by single spaces, as one line to FAKE_SCREENCAPTURE_LOG
// and writes a small PNG file to its last argument. FAKE_SCREENCAPTURE_MODE
// changes what it does next:
//   (unset)   exit 0
//   fail      exit 1 (the file is written first, for the caller to remove)
//   no-file   exit 0 without writing the file
//   text      write a text file instead of a PNG, exit 0
//   hang      write the file, then wait until killed

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "common/json/json_lines.h"

namespace {

// A complete 1x1 PNG.
const std::string kTinyPng("\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x00\x01"
                           "\x00\x00\x00\x01\x08\x06\x00\x00\x00\x1F\x15\xC4\x89\x00\x00\x00\x0B\x49\x44\x41"
                           "\x54\x78\x9C\x63\x60\x00\x02\x00\x00\x05\x00\x01\x7A\x5E\xAB\x3F\x00\x00\x00\x00"
                           "\x49\x45\x4E\x44\xAE\x42\x60\x82",
    68);

void appendTo(const char* path, const std::string& bytes, int flags)
{
    int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
    if (fd < 0)
        return;
    (void)mirel::writeAll(fd, bytes);
    ::close(fd);
}

} // namespace

int main(int argc, char** argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i)
        line += (i > 1 ? " " : "") + std::string(argv[i]);
    if (const char* log = std::getenv("FAKE_SCREENCAPTURE_LOG"); log && *log)
        appendTo(log, line + "\n", O_APPEND);

    const char* modeText = std::getenv("FAKE_SCREENCAPTURE_MODE");
    std::string mode = modeText ? modeText : "";
    if (argc < 2 || mode == "no-file")
        return 0;
    const char* output = argv[argc - 1];
    appendTo(output, mode == "text" ? std::string("not a picture\n") : kTinyPng, O_TRUNC);
    if (mode == "fail")
        return 1;
    if (mode == "hang") {
        for (;;)
            ::pause();
    }
    return 0;
}
