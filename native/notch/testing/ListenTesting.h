#pragma once
// A dictation or voice chat on the fake microphone, driven chunk by chunk
// in virtual time. The detector is scripted by the audio itself: a chunk's
// first sample is its speech probability, so a level of 0.9 is speech and 0
// is silence. Segments are transcribed by the desktop's omni model, whose
// `voice-api` requests the test answers.

#include <chrono>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "common/encoding/base64.h"
#include "native/notch/voice/VoiceCatalog.h"
#include "native/notch/testing/VoiceHarness.h"
#include "native/notch/voice/listen/VoiceActivity.h"

namespace mirel::notch::testing {

class LevelDetector final : public VoiceActivityDetector {
public:
    double speechProbability(std::span<const float> chunk, StreamState&) const override
    {
        ++chunks;
        return chunk.empty() ? 0.0 : chunk.front();
    }
    mutable int chunks = 0;
};

inline AgentVoiceConfiguration omniAgent(std::string speech = std::string(kOmniModelId))
{
    AgentVoiceConfiguration configuration;
    configuration.agentId = "a1";
    configuration.speechModel = std::move(speech);
    configuration.transcribeModel = std::string(kOmniModelId);
    configuration.speechLanguage = "auto";
    configuration.dictationEnabled = true;
    configuration.speechEnabled = true;
    return configuration;
}

struct Listening {
    explicit Listening(const std::string& name = "listen")
        : h(name, output)
    {
        h.installOmni();
    }

    Voice& voice() { return h.shared(); }

    // Listens with the scripted detector, or with `hearing` when given.
    void begin(bool chat, std::shared_ptr<VoiceActivityDetector> hearing = nullptr)
    {
        voice().useAgent(omniAgent());
        voice().engines().setDetector(hearing ? std::move(hearing) : detector);
        voice().start(chat, [this](const std::string& text, bool send) { heard.emplace_back(text, send); });
    }

    // `count` chunks of `level`, each followed by 100 ms in which the loop
    // wakes for it.
    void chunks(float level, int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            h.input->deliver(std::vector<float>(4096, level));
            step(std::chrono::milliseconds(100));
        }
    }

    // Runs what was handed to the main thread (the loop woken by its
    // samples), then `time` of the timers, then what they handed on.
    void step(std::chrono::milliseconds time)
    {
        h.queue.runUntil([] { return true; });
        h.scheduler.advance(time);
        h.queue.runUntil([] { return true; });
    }

    // The transcriptions asked for since the last call.
    std::vector<nlohmann::json> transcriptions() { return requests("transcribe"); }

    void answer(const nlohmann::json& request, const std::string& text)
    {
        voice().remote().answer({{"type", "voice-result"}, {"id", request["id"]}, {"text", text}});
    }

    // Runs the main thread's queue and its timers (50 ms at a time) until
    // `done` holds; the playback executor is a real thread, so this waits
    // for it between steps, at most 10 s.
    bool settle(const std::function<bool()>& done, int steps = 2'000)
    {
        for (int step = 0; step < steps; ++step) {
            h.queue.runUntil([] { return true; });
            if (done())
                return true;
            h.scheduler.advance(std::chrono::milliseconds(50));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }

    // The omni model's answer to a `speech` request: `samples` of 16-bit
    // PCM in base64.
    void speakBack(const nlohmann::json& request, std::size_t samples = 2'400)
    {
        std::string pcm(samples * 2, '\x01');
        voice().remote().answer({{"type", "voice-result"}, {"id", request["id"]}, {"audio", mirel::base64Encode(pcm)}});
    }

    // The speech requests asked for since the last call.
    std::vector<nlohmann::json> speechRequests() { return requests("speech"); }

    bool asked(const std::string& action) const
    {
        for (const auto& message : h.sent)
            if (message.value("type", "") == "voice-api" && message.value("action", "") == action)
                return true;
        return false;
    }

    std::vector<nlohmann::json> requests(const std::string& action)
    {
        std::vector<nlohmann::json> found;
        std::vector<nlohmann::json> rest;
        for (auto& message : h.sent) {
            if (message.value("type", "") == "voice-api" && message.value("action", "") == action)
                found.push_back(std::move(message));
            else
                rest.push_back(std::move(message));
        }
        h.sent = std::move(rest);
        return found;
    }

    // Samples in a transcription's WAV file (44-byte header, 16 bits each).
    static std::size_t samplesIn(const nlohmann::json& request)
    {
        auto wave = mirel::base64DecodeStrict(request["audio"].get<std::string>());
        return wave ? (wave->size() - 44) / 2 : 0;
    }

    // Declared before the harness, which is given it.
    std::shared_ptr<InstantAudioOutput> output = std::make_shared<InstantAudioOutput>();
    VoiceHarness h;
    std::shared_ptr<LevelDetector> detector = std::make_shared<LevelDetector>();
    std::vector<std::pair<std::string, bool>> heard;
};

} // namespace mirel::notch::testing
