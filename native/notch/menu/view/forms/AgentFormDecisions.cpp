/*
 * Decides which selection fields the agent form shows and what each one holds, from the installed
 * models and the draft settings. The fixed table of fields is filtered by whether any model offers
 * each capability. Language and voice fields are then appended once the draft names a speech model
 * with voices. The voice preview value and the height of the choice list are also worked out here.
 */
#include "native/notch/menu/view/forms/AgentFormDecisions.h"

#include <algorithm>
#include <array>

#include "native/notch/MessageFields.h"
#include "native/notch/Sentences.h"

namespace mirel::notch {

namespace {

using nlohmann::json;

constexpr int kChoiceRowHeight = 38;
constexpr std::size_t kVisibleChoices = 5;

struct ModelField {
    const char* field;
    const char* title;
    const char* capability;
    bool always; // shown even when no installed model can do it
};
constexpr std::array<ModelField, 6> kModelFields{{
    {"model", sentences::kFieldIntelligence, "chat", true},
    {"computerModel", sentences::kFieldComputerUse, "computer", false},
    {"imageModel", sentences::kFieldImages, "image", false},
    {"videoModel", sentences::kFieldVideo, "video", false},
    {"speechModel", sentences::kFieldSpeech, "speech", true},
    {"transcribeModel", sentences::kFieldTranscription, "transcribe", true},
}};

constexpr const char* kKokoro = "local:kokoro";
constexpr const char* kPocketTts = "local:pocket-tts";

const MenuModel* modelWithId(const std::vector<MenuModel>& models, const std::string& id)
{
    auto found = std::find_if(models.begin(), models.end(), [&](const MenuModel& model) { return model.id == id; });
    return found == models.end() ? nullptr : &*found;
}

} // namespace

std::vector<FormField> agentFormFields(const MenuBarState& state)
{
    const auto& models = state.models.get();
    std::vector<FormField> fields;
    for (const auto& row : kModelFields) {
        // A field marked `always` shows even with no models. The others need at least one model
        // that can do their capability.
        bool offered = std::any_of(
            models.begin(), models.end(), [&](const MenuModel& model) { return model.can(row.capability); });
        if (row.always || offered)
            fields.push_back({row.field, row.title});
    }
    auto speechModel = textField(state.draft.get(), "speechModel");
    // Without a text speech model in the draft, the list ends with the table's fields.
    if (!speechModel)
        return fields;
    const auto* model = modelWithId(models, *speechModel);
    // An unknown id, or a model whose voices list is absent or empty, adds neither language nor
    // voice.
    if (!model || !model->voices || model->voices->empty())
        return fields;
    // Only kKokoro gets a language field, and it is placed before the voice field.
    if (model->id == kKokoro)
        fields.push_back({"speechLanguage", sentences::kFieldLanguage});
    fields.push_back({"voice", sentences::kFieldVoice});
    return fields;
}

bool showsVoicePreview(const json& draft)
{
    auto speechModel = textField(draft, "speechModel");
    // Only the two local speech models named above offer a preview.
    return speechModel && (*speechModel == kKokoro || *speechModel == kPocketTts);
}

json voicePreviewValue(const json& draft)
{
    // Missing draft fields become empty strings, so the value always has both keys.
    return {{"speechModel", textField(draft, "speechModel").value_or("")},
        {"voice", textField(draft, "voice").value_or("")}};
}

FieldView selectionFieldView(const MenuBarState& state, const std::string& field)
{
    return {
        .label = state.selectionLabel(field),
        .enabled = state.selectionAvailable(field),
        .choices = state.choices(field),
        .chosen = textField(state.draft.get(), field.c_str()).value_or(""),
    };
}

int choiceListHeight(std::size_t count)
{
    // The row count is clamped to between 1 and 5 rows of 38. For example, 0 choices give 38, 3
    // give 114 and 9 give 190.
    return int(std::clamp<std::size_t>(count, 1, kVisibleChoices)) * kChoiceRowHeight;
}

} // namespace mirel::notch
