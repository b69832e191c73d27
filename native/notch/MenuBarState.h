#pragma once
// The menu model as the widget's controller sees it. This version is a
// stand-in for the menu-bar menu: it reads, from each "config", whether an
// installed model can chat (which gates every way of opening the widget)
// and the application version, and it takes "menu-result" messages, which
// find no pending request because the stand-in sends none.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "native/notch/WidgetRecords.h"

namespace mirel::notch {

class MenuBarState {
public:
    // True when an entry of the last configuration's "menuModels" lists the
    // capability "chat".
    bool hasChatModel() const { return hasChatModel_; }
    // "appVersion" of the last configuration; empty before the first.
    const std::string& version() const { return version_; }

    void update(const nlohmann::json& config, const std::vector<WidgetAgent>& agents);
    void receive(const nlohmann::json& menuResult);

private:
    bool hasChatModel_ = false;
    std::string version_;
};

} // namespace mirel::notch
