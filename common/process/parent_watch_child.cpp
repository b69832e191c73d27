// A child for the parent watch's tests: it watches the parent it was started
// by (asking for it every ARGV[1] milliseconds where no pidfd can be had),
// says "watching" once it does, and says "parent ended" and exits when
// the watch reports its parent's end. Its input ending ends it too, so that
// it never outlives a test that failed.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "common/process/parent_watch.h"

namespace {

void say(const char* line)
{
    std::fputs(line, stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    const pid_t parent = ::getppid();
    auto askedEvery = argc > 1 ? std::chrono::milliseconds(std::atoll(argv[1])) : mirel::ParentWatch::kParentAskedEvery;
    auto watch = mirel::ParentWatch::start(
        parent,
        [] {
            say("parent ended\n");
            ::_exit(0);
        },
        askedEvery);
    if (!watch) {
        std::fprintf(stderr, "%s\n", watch.error().c_str());
        return 1;
    }
    say("watching\n");
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}
