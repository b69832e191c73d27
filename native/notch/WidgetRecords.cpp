/*
 * Turns desktop JSON into the widget's records, returning an empty or absent result for input of
 * the wrong shape. Agent parsing skips bad entries one by one. Reply media is emptied by any
 * non-object entry and otherwise skips bad entries, while `decodeMediaList` rejects the whole list
 * on one bad entry.
 */
#include "native/notch/WidgetRecords.h"

#include "native/notch/MessageFields.h"

namespace mirel::notch {

std::vector<WidgetAgent> parseAgents(const nlohmann::json& entries)
{
    std::vector<WidgetAgent> agents;
    // Anything but an array, null included, yields no agents.
    if (!entries.is_array())
        return agents;
    for (const auto& entry : entries) {
        auto id = textField(entry, "id");
        auto name = textField(entry, "name");
        // Only id and name are required; for example, an entry without "name" is skipped and later
        // entries still parse.
        if (!id || !name)
            continue;
        WidgetAgent agent;
        agent.id = *id;
        agent.name = *name;
        agent.source = textField(entry, "source").value_or("");
        agent.contextLimit = integerField(entry, "contextLimit").value_or(0);
        agent.model = textField(entry, "model").value_or("");
        agent.computerModel = textField(entry, "computerModel").value_or("");
        auto& voice = agent.voiceConfiguration;
        // The voice settings carry the agent's id, so two agents with equal settings still compare
        // unequal.
        voice.agentId = *id;
        voice.speechModel = textField(entry, "speechModel").value_or("");
        voice.transcribeModel = textField(entry, "transcribeModel").value_or("");
        voice.voice = textField(entry, "voice").value_or("");
        // A missing language falls back to "auto", matching the struct's default.
        voice.speechLanguage = textField(entry, "speechLanguage").value_or("auto");
        voice.dictationEnabled = boolField(entry, "dictationEnabled").value_or(false);
        voice.speechEnabled = boolField(entry, "speechEnabled").value_or(false);
        agents.push_back(std::move(agent));
    }
    return agents;
}

namespace {

std::optional<GeneratedMedia> decodeMedia(const nlohmann::json& entry)
{
    auto id = textField(entry, "id");
    auto kind = textField(entry, "kind");
    auto path = textField(entry, "path");
    if (!id || !kind || !path)
        return std::nullopt;
    return GeneratedMedia{*id, *kind, *path};
}

} // namespace

std::vector<GeneratedMedia> parseReplyMedia(const nlohmann::json* value)
{
    std::vector<GeneratedMedia> media;
    if (!value || !value->is_array())
        return media;
    for (const auto& entry : *value) {
        // A first pass over every entry: one non-object, even after valid ones, empties the whole
        // result.
        if (!entry.is_object())
            return {}; // not a list of objects: none of it is read
    }
    for (const auto& entry : *value) {
        auto item = decodeMedia(entry);
        // Kind and an absolute path are checked only here; for example, kind "audio" or path
        // "tmp/a.png" is skipped.
        if (!item || (item->kind != "image" && item->kind != "video") || !item->path.starts_with("/"))
            continue;
        media.push_back(std::move(*item));
    }
    return media;
}

std::optional<SentPrompt> parseSentPrompt(const nlohmann::json* value)
{
    if (!value)
        return std::nullopt;
    auto text = textField(*value, "text");
    if (!text)
        return std::nullopt;
    SentPrompt prompt{*text, {}, textField(*value, "agentId")};
    if (const auto* attachments = member(*value, "attachments"); attachments && attachments->is_array()) {
        for (const auto& file : *attachments) {
            // Non-text attachments are skipped without failing the prompt.
            if (file.is_string())
                prompt.files.emplace_back(file.get<std::string>());
        }
    }
    return prompt;
}

std::optional<std::vector<GeneratedMedia>> decodeMediaList(const nlohmann::json& value)
{
    if (!value.is_array())
        return std::nullopt;
    std::vector<GeneratedMedia> media;
    for (const auto& entry : value) {
        auto item = decodeMedia(entry);
        // One entry without a text id, kind or path makes the whole list absent, unlike in
        // `parseReplyMedia`.
        if (!item)
            return std::nullopt;
        media.push_back(std::move(*item));
    }
    return media;
}

} // namespace mirel::notch
