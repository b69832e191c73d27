#pragma once
// A process the machine keeps waiting, as a machine with every core taken
// does, made without cgroups: each of its threads runs only on one
// processor, at the idle policy (SCHED_IDLE), beside busy loops of the
// ordinary policy pinned to that processor (threads it starts later
// inherit both). It gets a few thousandths of the processor: runnable, yet
// hardly run. Letting go ends the loops and gives its threads back the
// ordinary policy and every processor (where this process may: as root, or
// with room under its RLIMIT_NICE).

#include <string>
#include <sys/types.h>
#include <vector>

#include <tl/expected.hpp>

#include "common/process/process.h"

namespace mirel::testing {

class StarvedProcess {
public:
    // Starves `pid` with `loops` busy loops beside it; a sentence when it
    // cannot.
    [[nodiscard]] static tl::expected<StarvedProcess, std::string> starve(pid_t pid, int loops = 2);

    StarvedProcess(StarvedProcess&&) = default;
    StarvedProcess& operator=(StarvedProcess&&) = default;
    ~StarvedProcess() { letGo(); }

    void letGo();

private:
    StarvedProcess(pid_t pid, std::vector<Process> loops)
        : pid_(pid)
        , loops_(std::move(loops))
    {
    }

    pid_t pid_ = -1;
    std::vector<Process> loops_;
};

} // namespace mirel::testing
