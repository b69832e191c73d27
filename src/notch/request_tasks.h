#pragma once
// The widget's answer to a proposed change ("agent-review-decision"). The
// review module serves it; the channel only hands it over through the
// handler registered at start-up.

#include <string>

#include <nlohmann/json.hpp>

#include "src/shell/app.h"

namespace mirel_desktop_lib::notch {

// The registered handler: a decision with a text "id" and a boolean
// "approve" is applied on a task of its own, so the reader keeps reading;
// any other is dropped. Never relayed to the page either way.
void handle_review_decision(const mirel::shell::AppHandle& app, const nlohmann::json& message);

// The service behind the review decision, provided by the review module.
void apply_review_decision(const mirel::shell::AppHandle& app, const std::string& id, bool approve);

} // namespace mirel_desktop_lib::notch
