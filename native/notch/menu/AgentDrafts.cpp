// Agent drafts: every edit lands in a draft, which is saved with
// "save-agent" shortly after the user stops changing it, when the user
// leaves the page, or when the menu closes. Saves go one at a time; a
// failed one leaves the agent dirty, so the next flush sends it again.

#include <algorithm>
#include <array>
#include <chrono>

#include "common/text/utf8.h"
#include "native/notch/MessageFields.h"
#include "native/notch/Sentences.h"
#include "native/notch/menu/MenuBarState.h"

namespace mirel::notch {

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr auto kSaveDelay = 500ms;

struct Language {
    const char* value;
    const char* label;
};
// The value is the first letter of the voice ids that speak the language.
constexpr std::array<Language, 9> kLanguages{{
    {"a", sentences::kLanguageEnglishUS},
    {"b", sentences::kLanguageEnglishUK},
    {"e", sentences::kLanguageSpanish},
    {"f", sentences::kLanguageFrench},
    {"h", sentences::kLanguageHindi},
    {"i", sentences::kLanguageItalian},
    {"j", sentences::kLanguageJapanese},
    {"p", sentences::kLanguagePortuguese},
    {"z", sentences::kLanguageChinese},
}};

std::string requiredCapability(const std::string& field)
{
    if (field == "model")
        return "chat";
    if (field == "computerModel")
        return "computer";
    if (field == "imageModel")
        return "image";
    if (field == "videoModel")
        return "video";
    if (field == "speechModel")
        return "speech";
    if (field == "transcribeModel")
        return "transcribe";
    return "";
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

const MenuModel* findModel(const std::vector<MenuModel>& models, const std::string& id)
{
    auto found = std::find_if(models.begin(), models.end(), [&](const MenuModel& model) { return model.id == id; });
    return found == models.end() ? nullptr : &*found;
}

} // namespace

void MenuBarState::editAgent(const std::string& agentId)
{
    thread_.assertOwner();
    flushAgent(false);
    json next;
    if (auto found = drafts_.find(agentId); found != drafts_.end()) {
        next = found->second;
    } else {
        const auto& values = agentValues.get();
        auto stored = std::find_if(values.begin(), values.end(),
            [&](const json& value) { return textField(value, "id") == agentId; });
        if (stored != values.end()) {
            next = *stored;
            // An agent stored without a model chats with the one the desktop
            // names for it (the first installed model): the form shows that
            // one, and a save of another change keeps it.
            if (textField(next, "model").value_or("").empty()) {
                const auto& widgetAgents = agents.get();
                auto used = std::find_if(widgetAgents.begin(), widgetAgents.end(),
                    [&](const WidgetAgent& agent) { return agent.id == agentId; });
                if (used != widgetAgents.end() && !used->model.empty())
                    next["model"] = used->model;
            }
        } else {
            const auto& list = models.get();
            auto chat = std::find_if(list.begin(), list.end(), [](const MenuModel& model) { return model.can("chat"); });
            next = {{"id", agentId}, {"name", ""}, {"description", ""}, {"color", "blue"},
                {"instructions", sentences::kNewAgentInstructions}, {"model", chat == list.end() ? "" : chat->id},
                {"skills", ""}, {"voiceVersion", 1}};
        }
    }
    draft.set(std::move(next));
    error.set("");
    page.set(MenuPage::agent(agentId));
}

void MenuBarState::changeAgent(const std::string& field, const std::string& value)
{
    thread_.assertOwner();
    json next = draft.get();
    if (!next.is_object())
        next = json::object();
    next[field] = value;
    if (field == "speechModel") {
        const auto* model = findModel(models.get(), value);
        std::string voice;
        if (model && model->voices && !model->voices->empty())
            voice = model->voices->front();
        next["voice"] = voice;
        next["speechLanguage"] = "auto";
    } else if (field == "speechLanguage" && value != "auto") {
        if (const auto* model = findModel(models.get(), textField(next, "speechModel").value_or(""))) {
            std::string voice;
            for (const auto& candidate : model->voices.value_or(std::vector<std::string>{})) {
                if (startsWith(candidate, value)) {
                    voice = candidate;
                    break;
                }
            }
            next["voice"] = voice;
        }
    }
    draft.set(next);
    auto id = textField(next, "id");
    if (!id)
        return; // changed, but never saved
    drafts_[*id] = std::move(next);
    dirtyAgents_.insert(*id);
    std::uint64_t generation = ++saveTimerGeneration_;
    saveTimerSet_ = true;
    later(kSaveDelay, [generation](MenuBarState& self) {
        if (self.saveTimerSet_ && self.saveTimerGeneration_ == generation)
            self.flushAgent(false);
    });
}

void MenuBarState::flushAgent(bool reportIncomplete)
{
    thread_.assertOwner();
    saveTimerSet_ = false;
    ++saveTimerGeneration_;
    const json& current = draft.get();
    auto id = textField(current, "id");
    if (!id || !dirtyAgents_.contains(*id))
        return;
    const char* failure = nullptr;
    if (mirel::isBlank(textField(current, "name").value_or("")))
        failure = sentences::kEnterAgentName;
    else if (textField(current, "model").value_or("").empty())
        failure = sentences::kChooseInstalledModel;
    if (failure) {
        // Silent flushes (navigation, the timer) leave the agent dirty.
        if (reportIncomplete)
            error.set(failure);
        return;
    }
    dirtyAgents_.erase(*id);
    pendingAgents_[*id] = current;
    saveNextAgent();
}

void MenuBarState::saveNextAgent()
{
    thread_.assertOwner();
    if (saving || pendingAgents_.empty())
        return;
    auto next = pendingAgents_.begin();
    std::string id = next->first;
    json agent = std::move(next->second);
    pendingAgents_.erase(next);
    saving.set(true);
    request("save-agent", std::move(agent), [this, id](auto, auto failure) {
        saving.set(false);
        if (failure) {
            error.set(*failure);
            dirtyAgents_.insert(id); // the next flush sends the draft again
        } else {
            error.set("");
            if (!dirtyAgents_.contains(id) && !pendingAgents_.contains(id))
                drafts_.erase(id);
        }
        saveNextAgent();
    });
}

std::vector<MenuChoice> MenuBarState::choices(const std::string& field) const
{
    std::vector<MenuChoice> out;
    const json& current = draft.get();
    const auto* speechModel = findModel(models.get(), textField(current, "speechModel").value_or(""));
    if (field == "speechLanguage") {
        if (!speechModel)
            return out;
        out.push_back({"auto", sentences::kLanguageAutomatic});
        const auto voices = speechModel->voices.value_or(std::vector<std::string>{});
        for (const auto& language : kLanguages) {
            bool spoken = std::any_of(voices.begin(), voices.end(),
                [&](const std::string& voice) { return startsWith(voice, language.value); });
            if (spoken)
                out.push_back({language.value, language.label});
        }
        return out;
    }
    if (field == "voice") {
        if (!speechModel || !speechModel->voices)
            return out;
        std::string language = textField(current, "speechLanguage").value_or("auto");
        bool byLanguage = speechModel->id == "local:kokoro" && language != "auto";
        for (const auto& voice : *speechModel->voices) {
            if (byLanguage && !startsWith(voice, language))
                continue;
            std::string label = voice;
            std::replace(label.begin(), label.end(), '_', ' ');
            out.push_back({voice, label});
        }
        return out;
    }
    if (field != "model")
        out.push_back({"", sentences::kChoiceNone});
    std::string capability = requiredCapability(field);
    for (const auto& model : models.get()) {
        if (model.can(capability))
            out.push_back({model.id, model.name});
    }
    return out;
}

bool MenuBarState::selectionAvailable(const std::string& field) const
{
    auto list = choices(field);
    return std::any_of(list.begin(), list.end(), [](const MenuChoice& choice) { return !choice.value.empty(); });
}

std::string MenuBarState::selectionLabel(const std::string& field) const
{
    auto list = choices(field);
    bool available = std::any_of(list.begin(), list.end(), [](const MenuChoice& choice) { return !choice.value.empty(); });
    if (!available)
        return sentences::kChoiceNone;
    std::string value = textField(draft.get(), field.c_str()).value_or("");
    for (const auto& choice : list) {
        if (choice.value == value)
            return choice.label;
    }
    return sentences::kChoiceNone;
}

} // namespace mirel::notch
