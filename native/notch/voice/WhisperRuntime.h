#pragma once
// Local Whisper: the base model downloaded once from the public model hub
// and verified (size, then SHA-256), and one transcription per recording
// through whisper-cli, delivered beside mirel-notch. Every call here blocks;
// the voice objects run them on worker threads.

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "common/async/wake_fd.h"
#include "common/process/process.h"
#include "common/time/clock.h"
#include "native/notch/voice/ModelFolder.h"
#include "native/notch/voice/VoiceError.h"

namespace mirel::notch {

// The address the model is fetched from: ggml-base.bin at a fixed revision
// of the whisper.cpp project's model repository, so the file behind it
// never changes; its content is pinned by the expected digest below.
extern const char* const kWhisperModelAddress;
extern const char* const kWhisperModelRevision;
// The expected SHA-256 of the model file (64 lowercase hexadecimal
// characters), a build setting with the published file's digest as its
// default; a runtime given an empty one refuses every download.
extern const char* const kWhisperModelDigest;

// What Mirel places in the Whisper model's folder (a folder of Mirel's,
// see ModelFolder): the model and its ".verified" marker.
const ModelLayout& whisperLayout();

class WhisperJob {
public:
    // `clock` times the limit and the grace before a kill. No sleep of the
    // wait lasts longer than `longestSleep`, so a limit on `clock` is seen
    // however that clock moves; a test makes it long to show that the
    // child's end, not a sleep's end, wakes the wait.
    explicit WhisperJob(const mirel::Clock& clock = mirel::SystemClock::shared(),
        std::chrono::milliseconds longestSleep = std::chrono::seconds(1));
    // Runs `program` once with `arguments` and waits for it, at most
    // `limit`; stdout and stderr go to the null device.
    [[nodiscard]] tl::expected<void, VoiceError> run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
        std::chrono::milliseconds limit);
    // Marks the job cancelled and terminates a running child; from any thread.
    void cancel();

private:
    // Sleeps until the child's end (seen on `endFd`, -1 for none), a
    // cancel, or `until`.
    void waitForEnd(int endFd, mirel::Clock::Steady::time_point until) const;

    const mirel::Clock& clock_;
    const std::chrono::milliseconds longestSleep_;
    std::mutex lock_;
    std::optional<mirel::WakeFd> wake_;
    bool cancelled_ = false;
    std::optional<mirel::Process> process_;
};

class WhisperRuntime {
public:
    WhisperRuntime(std::filesystem::path directory, std::filesystem::path programFolder,
        std::string expectedDigest = kWhisperModelDigest);

    const std::filesystem::path& directory() const { return directory_; }
    std::filesystem::path file() const { return directory_ / "ggml-base.bin"; }
    // The model file has the model's size and ".verified" is beside it, in
    // the model's folder as it stands now (modelFileSize); the digest is
    // not recomputed.
    bool installed() const;

    // Size, then the SHA-256 in 1 MiB reads.
    [[nodiscard]] tl::expected<void, VoiceError> verify(const std::filesystem::path& file) const;
    // Installs the model unless installed, into a folder of Mirel's (see
    // ModelFolder); `progress` gets fractions 0…1 from the transfer's
    // thread, at most every 0.15 s.
    [[nodiscard]] tl::expected<void, VoiceError> download(const std::function<void(double)>& progress, std::stop_token stop = {}) const;
    // Downloads `address` into a new file of its own in the temporary
    // folder.
    [[nodiscard]] tl::expected<std::filesystem::path, VoiceError> fetch(
        const std::string& address, const std::function<void(double)>& progress, std::stop_token stop) const;
    // Float samples at 16 kHz, one channel → the trimmed transcript.
    [[nodiscard]] tl::expected<std::string, VoiceError> transcribe(std::span<const float> samples, std::stop_token stop = {}) const;

    // The whole transcription may take this long once whisper-cli runs,
    // on `clock`.
    std::chrono::milliseconds timeLimit{120'000};
    const mirel::Clock* clock = &mirel::SystemClock::shared();

private:
    std::filesystem::path directory_;
    std::filesystem::path program_;
    std::string expectedDigest_;
};

// The arguments of one whisper-cli run over `folder`.
std::vector<std::string> whisperArguments(const std::filesystem::path& model, const std::filesystem::path& folder);

} // namespace mirel::notch
