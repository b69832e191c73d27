#pragma once
// What the agent form shows, as plain functions of the menu state: which
// selection fields appear and in what order, how each field reads, how high
// an open list is, and what the voice preview asks for. The widgets only
// draw these, so every rule is tested without a display.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "native/notch/menu/MenuBarState.h"

namespace mirel::notch {

// One selection field: the draft key it edits and its title.
struct FormField {
    std::string field;
    std::string title;
    bool operator==(const FormField&) const = default;
};

// The fields of the form in order: the model fields whose capability some
// installed model has (Intelligence, Speech and Transcription always), then
// Language (Kokoro only) and Voice when the draft's speech model has voices.
std::vector<FormField> agentFormFields(const MenuBarState& state);

// The draft's speech model when it is one that plays a preview.
bool showsVoicePreview(const nlohmann::json& draft);
// {"speechModel": …, "voice": …} of the draft; a missing voice is "".
nlohmann::json voicePreviewValue(const nlohmann::json& draft);

// How one field reads: its header text, whether it opens, and its choices
// with the chosen one marked.
struct FieldView {
    std::string label;
    bool enabled = false;
    std::vector<MenuChoice> choices;
    std::string chosen; // the draft's value as text ("" when absent)
    bool operator==(const FieldView&) const = default;
};
FieldView selectionFieldView(const MenuBarState& state, const std::string& field);

// The height of an open list of `count` choices: a row each, one at least,
// five at most (then it scrolls).
int choiceListHeight(std::size_t count);

} // namespace mirel::notch
