/*
 * Finds the user's home folder, the four XDG base folders each joined with a caller-given name,
 * and the folder of the running executable. Every lookup returns a tl::expected, so a failed home
 * lookup passes unchanged through map into the data, cache, config and state results. HOME is read
 * from the environment first and from the password database second. An XDG variable is used only
 * when it is non-empty and starts with a slash.
 */
#include "common/paths/paths.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace mirel::paths {

namespace {

// An unset variable and one set to the empty string both give null, so callers fall back the same
// way for either.
const char* nonEmptyEnv(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// An XDG base folder: the variable when it holds an absolute path, as the
// XDG rules ask, else the fallback below HOME.
[[nodiscard]] tl::expected<std::filesystem::path, std::string> xdgBase(const char* variable, const char* fallbackBelowHome)
{
    if (const char* value = nonEmptyEnv(variable); value && value[0] == '/')
        return std::filesystem::path(value);
    // HOME is consulted only when the variable is unset, empty or relative: with HOME=/h and
    // XDG_CACHE_HOME unset, the result is /h/.cache.
    return homeDirectory().map([&](const std::filesystem::path& home) { return home / fallbackBelowHome; });
}

} // namespace

tl::expected<std::filesystem::path, std::string> homeDirectory()
{
    if (const char* home = nonEmptyEnv("HOME"))
        return std::filesystem::path(home);
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system sets no limit; 16384 bytes then hold the strings getpwuid_r
    // writes.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // getpwuid_r can return zero with found left null when the uid has no entry, so found and an
    // empty home field are both checked.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir
        && *found->pw_dir)
        return std::filesystem::path(found->pw_dir);
    return tl::make_unexpected(std::string("unknown path"));
}

tl::expected<std::filesystem::path, std::string> dataDirectory(std::string_view name)
{
    return xdgBase("XDG_DATA_HOME", ".local/share").map([&](const auto& base) { return base / name; });
}

tl::expected<std::filesystem::path, std::string> cacheDirectory(std::string_view name)
{
    return xdgBase("XDG_CACHE_HOME", ".cache").map([&](const auto& base) { return base / name; });
}

tl::expected<std::filesystem::path, std::string> configDirectory(std::string_view name)
{
    return xdgBase("XDG_CONFIG_HOME", ".config").map([&](const auto& base) { return base / name; });
}

tl::expected<std::filesystem::path, std::string> stateDirectory(std::string_view name)
{
    return xdgBase("XDG_STATE_HOME", ".local/state").map([&](const auto& base) { return base / name; });
}

tl::expected<std::filesystem::path, std::string> executableDirectory()
{
    std::error_code error;
    // On Linux this link names the running binary; parent_path drops the file name.
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return tl::make_unexpected(error.message());
    return self.parent_path();
}

} // namespace mirel::paths
