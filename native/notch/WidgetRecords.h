#pragma once
// Small records the widget receives from the desktop: an agent as the chat
// tabs see it (with its voice settings), an image or video of a reply, and
// the prompt a reply answers when the widget never saw that prompt.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace mirel::notch {

struct AgentVoiceConfiguration {
    std::string agentId;
    std::string speechModel;
    std::string transcribeModel;
    std::string voice;
    std::string speechLanguage = "auto";
    bool dictationEnabled = false;
    bool speechEnabled = false;

    bool operator==(const AgentVoiceConfiguration&) const = default;
};

struct WidgetAgent {
    std::string id;
    std::string name;
    std::string source;
    std::int64_t contextLimit = 0;
    std::string model;
    std::string computerModel;
    AgentVoiceConfiguration voiceConfiguration;

    bool operator==(const WidgetAgent&) const = default;
};

struct GeneratedMedia {
    std::string id;
    std::string kind; // "image" or "video"
    std::string path; // absolute

    bool operator==(const GeneratedMedia&) const = default;
};

// The prompt of a reply to a widget that never saw it (one started after
// the widget that sent it ended): what that widget's tab showed of it.
struct SentPrompt {
    std::string text;
    std::vector<std::filesystem::path> files;
    std::optional<std::string> agentId;

    bool operator==(const SentPrompt&) const = default;
};

// The "agents" entries of a "config" message, in order. Entries that are
// not objects or lack a text "id" or "name" are left out; other keys of
// another type take their defaults.
std::vector<WidgetAgent> parseAgents(const nlohmann::json& entries);

// The "media" of a "reply": an empty list unless `value` is a list of
// objects; of those, only entries with text "id", "kind" ("image" or
// "video") and "path" (beginning with "/") stay.
std::vector<GeneratedMedia> parseReplyMedia(const nlohmann::json* value);

// The "prompt" of a "reply": an object with a text "text"; of its
// "attachments" the texts stay, and "agentId" when a text. None otherwise.
std::optional<SentPrompt> parseSentPrompt(const nlohmann::json* value);

// The "media" of a "media" message: every entry must be an object with text
// "id", "kind" and "path" (no check of kind or path); none when one is not.
std::optional<std::vector<GeneratedMedia>> decodeMediaList(const nlohmann::json& value);

} // namespace mirel::notch
