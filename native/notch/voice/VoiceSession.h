#pragma once
// What the parts of a voice object (listening, speaking, the speech
// models) may do with the session they serve: tell whether a step that
// waited still belongs to it, change what is shown and report it, and end
// it. The voice object is the one implementation.

#include <cstdint>

#include "native/notch/voice/VoiceState.h"

namespace mirel::notch {

class VoiceSession {
public:
    virtual ~VoiceSession() = default;

    // Moves on with every start and stop: a step that waited compares the
    // token it began with before it touches anything.
    virtual std::uint64_t generation() const = 0;
    virtual VoiceState& state() = 0;
    // Writes the `voice-state` report.
    virtual void snapshot() = 0;
    // Ends whatever runs and reports.
    virtual void stop() = 0;
};

} // namespace mirel::notch
