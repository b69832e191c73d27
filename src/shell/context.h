#pragma once
// The application context the shell is built from: identity, version, the
// window to create, the page's content security policy and the update
// plug-in's settings. It is compiled into the program.

#include <string>
#include <vector>

namespace mirel::shell {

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

struct AppContext {
    std::string identifier;
    std::string productName;
    std::string version;
    std::vector<WindowConfig> windows;
    std::string contentSecurityPolicy;
    UpdaterSettings updater;
};

} // namespace mirel::shell
