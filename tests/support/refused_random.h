#pragma once
// Runs a piece of work on a thread of its own on which the kernel refuses
// every request for random bytes (getrandom fails with ENOSYS), as on a
// system whose random source is unavailable. Other threads keep theirs: the
// refusal is a seccomp filter of that thread alone.

#include <functional>
#include <optional>

namespace mirel::testing {

// False when the filter could not be installed (the work did not run).
bool runWithoutRandomSource(const std::function<void()>& work);

// `work()`'s result, computed without a random source; none when the filter
// could not be installed.
template <typename Work>
auto withoutRandomSource(Work work) -> std::optional<decltype(work())>
{
    std::optional<decltype(work())> result;
    if (!runWithoutRandomSource([&] { result.emplace(work()); }))
        return std::nullopt;
    return result;
}

} // namespace mirel::testing
