#pragma once
// A voice failure as the user sees it: the whole sentence, with the domain
// and code the desktop's page may tell apart. A cancelled task is not a
// failure to show, so it has its own kind.

#include <string>
#include <utility>

namespace mirel::notch {

struct VoiceError {
    std::string domain; // "Mirel Voice" or "Mirel Whisper"
    int code = 0;
    std::string description;
    bool cancelled = false;

    static VoiceError voice(int code, std::string description) { return {"Mirel Voice", code, std::move(description)}; }
    static VoiceError whisper(std::string description) { return {"Mirel Whisper", 1, std::move(description)}; }
    // A system failure (file, network, launch) passed on as it came.
    static VoiceError system(std::string description) { return {"Mirel System", 0, std::move(description)}; }
    static VoiceError cancellation() { return {"Mirel Cancelled", 0, "The operation was cancelled.", true}; }

    bool operator==(const VoiceError&) const = default;
};

} // namespace mirel::notch
