/*
 * Gives the machine's profile for local inference. It is either measured from sysconf and
 * /proc/cpuinfo or, when the test hook holds a profile that parses, taken from that JSON.
 * currentHardware keeps whichever it gets first in a function-local static, so the hook is read on
 * the first call only and the profile never changes afterwards. freeBytesOfVolume asks statvfs for
 * the space left to unprivileged users.
 */
#include "native/llama/Hardware.h"

#include <cstdlib>
#include <fstream>
#include <sys/statvfs.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "common/json/fields.h"
#include "common/test_hooks.h"
#include "native/llama/JsonText.h"

namespace mirel::llama {

namespace {

// Takes the first "model name" line whose text after the colon is not blank, trimming leading
// spaces and tabs but not trailing ones. A file that cannot be opened yields no lines and so no
// name.
std::optional<std::string> cpuModelName()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (!line.starts_with("model name"))
            continue;
        auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(colon + 1);
        name.erase(0, name.find_first_not_of(" \t"));
        if (!name.empty())
            return name;
    }
    return std::nullopt;
}

Hardware measure()
{
    Hardware hardware;
    long pages = ::sysconf(_SC_PHYS_PAGES);
    long pageSize = ::sysconf(_SC_PAGESIZE);
    // When either sysconf call fails it returns -1, and memory then stays 0 instead of becoming a
    // wrapped product.
    if (pages > 0 && pageSize > 0)
        hardware.memoryBytes = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    // The model's weights live in system memory, so all of it is the budget.
    hardware.gpuBudgetBytes = hardware.memoryBytes;
    long cores = ::sysconf(_SC_NPROCESSORS_CONF);
    // Counts configured processors, online or not; a failed query counts as one core.
    hardware.cores = cores > 0 ? cores : 1;
    // A working processor is a usable device; some processors give no model
    // name, and the machine is still usable.
    hardware.device = cpuModelName().value_or("CPU");
    return hardware;
}

} // namespace

std::optional<Hardware> parseHardwareProfile(const std::string& json)
{
    auto object = parseJsonOrDiscarded(json);
    if (!object.is_object())
        return std::nullopt;
    namespace fields = json_fields;
    auto memory = fields::required(object, "memoryBytes", fields::asInt64);
    auto budget = fields::optional(object, "gpuBudgetBytes", fields::asInt64);
    auto cores = fields::required(object, "cores", fields::asInt64);
    auto freeBytes = fields::optional(object, "freeBytes", fields::asInt64);
    auto device = fields::optional(object, "device", fields::asString);
    // The whole profile is refused if any field fails to read, or if memory or cores are negative,
    // since both are stored unsigned or used as counts.
    if (!memory || !budget || !cores || !freeBytes || !device || *memory < 0 || *cores < 0)
        return std::nullopt;
    Hardware hardware;
    hardware.memoryBytes = static_cast<std::uint64_t>(*memory);
    // With no gpuBudgetBytes the budget equals the memory, as it does in measure().
    hardware.gpuBudgetBytes = static_cast<std::uint64_t>(budget->value_or(*memory));
    hardware.cores = *cores;
    hardware.device = *device;
    hardware.freeBytesOverride = *freeBytes;
    return hardware;
}

const Hardware& currentHardware()
{
    static const Hardware hardware = [] {
        // A hook whose profile does not parse falls back to the real measurement rather than
        // failing.
        if (const char* profile = test_hooks::read(test_hooks::kHardwareProfile)) {
            if (auto parsed = parseHardwareProfile(profile))
                return *parsed;
        }
        return measure();
    }();
    return hardware;
}

std::optional<std::int64_t> freeBytesOfVolume(const std::filesystem::path& path)
{
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0)
        return std::nullopt;
    std::uint64_t bytes = 0;
    // Available blocks times fragment size. A product that overflows 64 bits or exceeds INT64_MAX
    // is reported as INT64_MAX, so a huge volume reads as the most space there can be, never as a
    // negative count.
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(info.f_bavail), static_cast<std::uint64_t>(info.f_frsize), &bytes)
        || bytes > static_cast<std::uint64_t>(INT64_MAX))
        return INT64_MAX;
    return static_cast<std::int64_t>(bytes);
}

} // namespace mirel::llama
