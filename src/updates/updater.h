#pragma once
// The application's update mechanism: an update manifest fetched over HTTPS,
// the package downloaded and its signature verified against the configured
// public key, then installed by swapping the installation folder, and the
// application restarted from it.
//
// Manifest (JSON) at the endpoint; "{{current_version}}", "{{target}}" and
// "{{arch}}" in the endpoint address are filled in:
//   {"version":"0.3.0","notes":"…","url":"https://…/mirel.tar.gz","signature":"<signature file>"}
// optionally with per-platform entries {"platforms":{"linux-x86_64":{"url":…,"signature":…}}}.
// A 204 answer, or a version that is not newer, means no update.
// The package is a gzip'd tar of the installation folder's contents, at most
// 1 GiB; it is downloaded into a file and checked there, never held in memory.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "src/shell/context.h"
#include "src/updates/package_file.h"
#include "src/updates/package_signature.h"

namespace mirel_desktop_lib::updates {

// The endpoints and the public key, as the application context holds them.
using UpdaterSettings = shell::UpdaterSettings;

struct UpdateRelease {
    std::string version;
    std::optional<std::string> notes;
    std::string packageUrl;
    std::string signature;
    std::chrono::seconds downloadTimeout{600};
};

// The largest package we download: far above any release of ours, and a
// bound on what a hostile or broken server can put on the disk.
inline constexpr std::uint64_t kMaxPackageBytes = std::uint64_t(1) << 30;

class UpdateChecker {
public:
    // Fails with a configuration error when no endpoint is set, an endpoint
    // is not https, or the key does not parse.
    [[nodiscard]] static tl::expected<UpdateChecker, std::string> build(
        const UpdaterSettings& settings, std::string currentVersion, std::chrono::seconds timeout);

    // The newer release, none when there is none.
    [[nodiscard]] tl::expected<std::optional<UpdateRelease>, std::string> check() const;

    // The verified package, streamed into a new file in `folder`. `onChunk`
    // gets each chunk's length and the announced total length. A package
    // over `maxBytes` fails as soon as that is known, and leaves no file.
    [[nodiscard]] tl::expected<PackageFile, std::string> download(const UpdateRelease& release, const std::filesystem::path& folder,
        const std::function<void(std::size_t chunk, std::optional<std::int64_t> total)>& onChunk,
        std::uint64_t maxBytes = kMaxPackageBytes) const;

private:
    UpdateChecker() = default;
    std::vector<std::string> endpoints_;
    PublicKey key_;
    std::string currentVersion_;
    std::chrono::seconds timeout_{20};
};

// Whether the installation in `installFolder` can be updated from here:
// the user may write the folder and the folder that holds it (the swap
// renames the one beside the other). An installation for all users fails
// with the sentence that it is updated as it was installed.
[[nodiscard]] tl::expected<void, std::string> updatable_here(const std::filesystem::path& installFolder);

// Unpacks the package file next to `installFolder` and swaps it in; the old
// folder stays until the new one is in place. Fails at once where the
// installation cannot be updated from here.
[[nodiscard]] tl::expected<void, std::string> install_package(
    const std::filesystem::path& package, const std::filesystem::path& installFolder);

// Replaces this process with `executable` and `arguments` (argv[0] first);
// returns only when that fails.
std::string restart_into(const std::filesystem::path& executable, const std::vector<std::string>& arguments);

} // namespace mirel_desktop_lib::updates
