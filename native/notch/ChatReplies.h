#pragma once
// What the desktop tells the chat's tabs of their prompts: the progress, the
// media and the reply of a tab's waiting prompt, the context a tab's
// conversation uses, an agent's conversations started afresh, and the
// prompts a widget that ended left waiting ("restore"). A reply, or a
// restored prompt, for a tab this widget never had brings that tab's
// exchange back rather than vanish; a tab this widget closed stays closed.

#include <optional>

#include <nlohmann/json.hpp>

#include "native/notch/InboundRoutes.h"
#include "native/notch/State.h"
#include "native/notch/WidgetWindow.h"
#include "native/notch/WidgetRecords.h"

namespace mirel::notch {

class ChatReplies {
public:
    // A restore of a widget that was open opens `window` with the keyboard.
    ChatReplies(State& state, WidgetWindow window);

    // Takes "reply", "progress", "media", "context-usage", "reset" and
    // "restore".
    void addRoutes(InboundRoutes& routes);

private:
    void reply(const nlohmann::json& message);
    void progress(const nlohmann::json& message);
    void media(const nlohmann::json& message);
    void contextUsage(const nlohmann::json& message);
    void reset(const nlohmann::json& message);
    void restore(const nlohmann::json& message);
    // The "prompt" a message carries, its agent dropped when the last
    // configuration has none of that id.
    std::optional<SentPrompt> knownPrompt(const nlohmann::json& message) const;

    State& state_;
    WidgetWindow window_;
};

} // namespace mirel::notch
