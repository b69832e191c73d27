#pragma once
// The custom URL scheme the page is served from: "mirel://localhost/<path>".
// It must be registered before the application object exists; its handler
// answers from the embedded assets only, by exact path.

#include <QWebEngineUrlSchemeHandler>

#include "src/shell/context.h"

namespace mirel_desktop_lib::shell::web {

inline constexpr const char* kPageScheme = "mirel";
inline constexpr const char* kPageOrigin = "mirel://localhost";

// Registers the scheme as secure and with an origin of its own, so the page
// gets web storage and module scripts. Before the application object only.
void register_page_scheme();

class AssetSchemeHandler final : public QWebEngineUrlSchemeHandler {
public:
    AssetSchemeHandler(AssetSet assets, std::string policy, QObject* parent = nullptr);

    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    AssetSet assets_;
    std::string policy_; // with the script hashes in place
};

} // namespace mirel_desktop_lib::shell::web
