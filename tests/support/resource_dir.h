#pragma once
// The installation a test lays out for the programs it starts, as a real one
// is laid out: the programs side by side in one folder and the resource
// folder beside them, to which the desktop is pointed (MIREL_RESOURCE_DIR).

#include <filesystem>
#include <string_view>

#include "tests/support/child_harness.h"

namespace mirel::testing {

inline constexpr const char* kNotchProgram = "mirel-notch";

// The program `name` of the installation whose resource folder is
// `resources`: beside that folder, as the desktop looks for it.
inline std::filesystem::path installedProgram(
    const std::filesystem::path& resources, std::string_view name = kNotchProgram)
{
    return (resources / "..").lexically_normal() / name;
}

// The build's own installation: the programs it built, side by side.
inline std::filesystem::path buildInstallation()
{
    return buildDirectory() / "bundle";
}

// A fresh resource folder, "resources" of an installation folder of its own
// (removed with it), so that programs placed beside it stay the test's.
class ResourceDir {
public:
    ResourceDir() { std::filesystem::create_directories(resources_); }
    const std::filesystem::path& path() const { return resources_; }
    std::filesystem::path operator/(const std::filesystem::path& child) const { return resources_ / child; }

private:
    TempDir installation_;
    std::filesystem::path resources_ = installation_ / "resources";
};

} // namespace mirel::testing
