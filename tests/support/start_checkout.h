#pragma once
// A checkout of Mirel's start scripts for the tests that start Mirel as a
// user does, through scripts/start.sh: the real scripts beside stand-ins
// for the steps that install and build, which print what the real ones
// print when nothing is left to do and count their runs.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/child_harness.h"

namespace mirel::testing {

inline void layStartCheckout(const std::filesystem::path& tree)
{
    namespace fs = std::filesystem;
    fs::create_directories(tree / "scripts");
    for (const char* script : {"start.sh", "virtual-display-help.sh", "mirel-folders.sh", "build-lock.sh",
             "install-launcher.sh", "desktop-entry.sh"})
        fs::copy_file(sourceDirectory() / "scripts" / script, tree / "scripts" / script);
    std::ofstream(tree / "scripts/install-deps.sh") << "true\n";
    std::ofstream(tree / "scripts/build.sh") << "echo >>\"$(dirname \"$0\")/../builds\"\necho 'ninja: no work to do.'\n";
}

// How often the checkout's build step ran.
inline int buildsIn(const std::filesystem::path& tree)
{
    std::ifstream in(tree / "builds");
    return int(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
}

} // namespace mirel::testing
