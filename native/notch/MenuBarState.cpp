/*
 * Turns each configuration into the chat flag and the version the controller reads; menu results
 * are dropped.
 */
#include "native/notch/MenuBarState.h"

#include "native/notch/MessageFields.h"

namespace mirel::notch {

void MenuBarState::update(const nlohmann::json& config, const std::vector<WidgetAgent>&)
{
    // Reset first, so a configuration without a chat-capable model, or without "menuModels",
    // clears the flag.
    hasChatModel_ = false;
    if (const auto* models = member(config, "menuModels"); models && models->is_array()) {
        for (const auto& model : *models) {
            const auto* capabilities = member(model, "capabilities");
            if (!capabilities || !capabilities->is_array())
                continue;
            for (const auto& capability : *capabilities) {
                if (capability.is_string() && capability.get_ref<const std::string&>() == "chat")
                    hasChatModel_ = true;
            }
        }
    }
    // A missing or non-string "appVersion" keeps the previous version.
    if (auto version = textField(config, "appVersion"))
        version_ = *version;
}

void MenuBarState::receive(const nlohmann::json&)
{
    // No request is ever pending here, and a result without one is ignored.
}

} // namespace mirel::notch
