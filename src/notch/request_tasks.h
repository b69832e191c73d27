#pragma once
// Requests of the widget that take time run as detached tasks, so the
// reader thread keeps reading (and a `voice-cancel` can overtake them).

#include <string>

#include <nlohmann/json.hpp>

#include "src/shell/app.h"

namespace mirel_desktop_lib::notch {

void spawn_screen_capture_task(const mirel::shell::AppHandle& app, nlohmann::json message);
void spawn_voice_api_task(const mirel::shell::AppHandle& app, nlohmann::json message);
void spawn_review_decision_task(const mirel::shell::AppHandle& app, std::string id, bool approve);

// The service behind the review decision, provided by the review module
// (local audio and the screen tool have their own modules).
void apply_review_decision(const mirel::shell::AppHandle& app, const std::string& id, bool approve);

} // namespace mirel_desktop_lib::notch
