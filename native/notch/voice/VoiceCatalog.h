#pragma once
// The local speech models the widget offers, and the voices of its two
// synthesizers, as the menu and the voice-state report list them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mirel::notch {

inline constexpr std::string_view kOmniModelId = "LiquidAI/LFM3-Omni-2B-GGUF";
inline constexpr std::string_view kWhisperId = "local:whisper-base";
inline constexpr std::string_view kParakeetV2Id = "local:parakeet-v2";
inline constexpr std::string_view kParakeetV3Id = "local:parakeet-v3";
inline constexpr std::string_view kPocketTtsId = "local:pocket-tts";
inline constexpr std::string_view kKokoroId = "local:kokoro";

inline constexpr std::int64_t kWhisperModelBytes = 147'951'465;
inline constexpr std::int64_t kKokoroDownloadBytes = 411'000'000;

// The Kokoro model's files in its folder, in the order the installed check
// looks for them; the voices' files are "voices/<voice>.json" beside them.
inline constexpr const char* kKokoroModelFiles[] = {"kokoro_21_15s.mlmodelc/model.mil",
    "kokoro_21_15s.mlmodelc/coremldata.bin", "kokoro_21_15s.mlmodelc/weights/weight.bin"};

// "af_heart" first, then the other 53 voices in the synthesizer's order.
const std::vector<std::string>& kokoroVoices();
// "alba" first; 21 voices.
const std::vector<std::string>& pocketVoices();

// The five entries, in the order the menu lists them.
nlohmann::json localCatalog(const std::vector<std::string>& pocket);
// The catalog ids, in catalog order.
const std::vector<std::string>& localCatalogIds();

bool startsWith(std::string_view text, std::string_view prefix);
// `text` with every occurrence of `part` removed.
std::string removingAll(std::string text, std::string_view part);

} // namespace mirel::notch
