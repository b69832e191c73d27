#pragma once
// The application context the shell is built from: identity, version, the
// window to create, the page's content security policy, the update
// plug-in's settings, the commands each window's page may call and the
// page's embedded assets. It is compiled into the program.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mirel_desktop_lib::shell {

struct WindowConfig {
    std::string label;
    std::string url;
    int width = 800;
    int height = 600;
    int minWidth = 0;
    int minHeight = 0;
    bool visible = true;
};

struct UpdaterSettings {
    std::vector<std::string> endpoints;
    std::string pubkey;
};

// The shell's own plug-ins' commands ("plugin:<plug-in>|<command>") that a
// window's page may call. The program's own commands are not listed: a page
// may always call them.
struct AllowedCommand {
    std::string command;
    std::vector<std::string> windows;
};

struct PermissionTable {
    // The plug-ins whose permissions the program knows, granted or not.
    std::vector<std::string> manifests;
    std::vector<AllowedCommand> allowed;
};

// One file of the page, Brotli-compressed, as the build embeds it.
struct EmbeddedAsset {
    std::string_view path; // absolute, with the leading "/"
    std::span<const unsigned char> brotli;
    std::size_t size; // bytes after decompression
};

struct AssetSet {
    std::vector<EmbeddedAsset> assets;
    // Sources for script-src ("'sha256-<base64>'"), one per script.
    std::vector<std::string> scriptHashes;
};

struct AppContext {
    std::string identifier;
    std::string productName;
    std::string version;
    std::vector<WindowConfig> windows;
    std::string contentSecurityPolicy;
    UpdaterSettings updater;
    PermissionTable permissions;
    AssetSet assets;
};

} // namespace mirel_desktop_lib::shell
