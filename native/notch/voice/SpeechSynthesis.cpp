// Kokoro and PocketTTS on espeak-ng, and their "downloads": descriptors
// written under the file names that the installed checks look for, in
// folders of Mirel's (see ModelFolder).

#include <future>
#include <system_error>

#include <espeak-ng/speak_lib.h>
#include <nlohmann/json.hpp>

#include "common/async/serial_queue.h"
#include "common/fs/files.h"
#include "native/notch/Sentences.h"
#include "native/notch/voice/SpeechToolkit.h"
#include "native/notch/voice/VoiceCatalog.h"
#include "native/notch/voice/WaveFile.h"

namespace mirel::notch {

namespace fs = std::filesystem;

namespace {

// Every synthesized sound is resampled to this rate before it leaves this file.
constexpr int kOutputRate = 24'000;

// What a "download" writes under each file name: the engine and model that
// stand behind it.
std::string descriptorText(const std::string& model, const std::string& file)
{
    // The descriptor is a compact JSON object, so the same model and file always give the same
    // bytes, which is what placedByMirel compares.
    return nlohmann::json{{"engine", "espeak-ng"}, {"model", model}, {"file", file}}.dump();
}

// The descriptors' layout: a file is Mirel's when it holds the descriptor
// Mirel writes under its name (a file of the user's of that name, such as
// real model weights, does not).
ModelLayout descriptorLayout(std::vector<std::string> files, std::string model)
{
    return {.files = std::move(files), .placedByMirel = [model](const std::string& path, int fd) {
                const std::string expected = descriptorText(model, path);
                std::string content;
                // Reading one byte more than expected makes a longer file differ from the
                // descriptor instead of matching its prefix.
                auto read = mirel::read_file_limited(fd, expected.size() + 1, content);
                return read && content == expected;
            }};
}

[[nodiscard]] tl::expected<void, std::string> writeDescriptors(const fs::path& folder, const ModelLayout& layout,
    const std::string& model, const ToolkitProgressHandler& progress)
{
    // Reports go Listing at 0, then Downloading after each file (three files give 1/3, 2/3 and 1),
    // then Compiling at 1.
    if (progress)
        progress({0, ToolkitProgress::Phase::Listing});
    auto opened = ModelFolder::open(folder, layout);
    if (!opened)
        return tl::make_unexpected(opened.error());
    std::size_t done = 0;
    for (const auto& file : layout.files) {
        // The first failed write ends the run; files written before it stay in the folder.
        if (auto written = opened->write(file, descriptorText(model, file)); !written)
            return tl::make_unexpected(written.error());
        ++done;
        if (progress)
            progress({static_cast<double>(done) / static_cast<double>(layout.files.size()),
                ToolkitProgress::Phase::Downloading});
    }
    if (progress)
        progress({1, ToolkitProgress::Phase::Compiling});
    return {};
}

// espeak-ng's one synthesizer, on one worker of its own.
class Espeak {
public:
    static Espeak& shared()
    {
        // A function-local static, so the one worker and the library state are created on first
        // use and shared by all synthesizers.
        static Espeak instance;
        return instance;
    }

    // Runs `work` on the worker, after the library is initialized; waits.
    [[nodiscard]] tl::expected<void, std::string> run(const std::function<tl::expected<void, std::string>(int rate)>& work)
    {
        std::promise<tl::expected<void, std::string>> done;
        auto result = done.get_future();
        // work and done are captured by reference; this holds because run waits on the future
        // below until the task has set it.
        auto posted = queue_.post([this, &work, &done] {
            // A rate of 0 means not yet initialized; espeak_Initialize returns the output sample
            // rate, or a negative value on failure.
            if (rate_ == 0) {
                rate_ = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
                espeak_SetSynthCallback(&Espeak::callback);
            }
            if (rate_ <= 0) {
                // On failure the rate goes back to 0, so the next run tries to initialize again.
                rate_ = 0;
                done.set_value(tl::make_unexpected(std::string(sentences::kSynthesizerCouldNotStart)));
                return;
            }
            done.set_value(work(rate_));
        });
        if (!posted)
            return tl::make_unexpected(posted.error());
        // Blocks the calling thread until the worker has run the task, so each caller's synthesis
        // is serialized behind the others.
        return result.get();
    }

    [[nodiscard]] static tl::expected<void, std::string> speak(
        const std::string& text, const std::string& voiceName, const std::function<void(short*, int)>& sink)
    {
        // Falls back to plain "en" when the asked voice is unknown; only when both fail is there
        // no voice.
        if (espeak_SetVoiceByName(voiceName.c_str()) != EE_OK && espeak_SetVoiceByName("en") != EE_OK)
            return tl::make_unexpected(std::string(sentences::kSynthesizerHasNoVoice));
        // The size includes the terminating null. The sink's address is passed as user data and
        // comes back to callback with each chunk of samples.
        auto status = espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
            const_cast<std::function<void(short*, int)>*>(&sink));
        if (status != EE_OK)
            return tl::make_unexpected(std::string(sentences::kSynthesizerFailed));
        return {};
    }

private:
    static int callback(short* wav, int count, espeak_EVENT* events)
    {
        // Chunks with no samples or no user data are skipped; returning 0 lets synthesis go on.
        if (wav && count > 0 && events && events->user_data)
            (*static_cast<std::function<void(short*, int)>*>(events->user_data))(wav, count);
        return 0;
    }

    mirel::SerialQueue queue_;
    int rate_ = 0;
};

// A Kokoro voice id names its language by its first letter and its
// speaker's gender by its second.
std::string kokoroVoiceName(const std::string& voice)
{
    std::string language = "en-us";
    // An empty id is treated as 'a'. For example "bf…" gives "en-gb+f3", "jm…" gives "ja+m3", and
    // an unknown first letter stays "en-us".
    switch (voice.empty() ? 'a' : voice[0]) {
    case 'b': language = "en-gb"; break;
    case 'e': language = "es"; break;
    case 'f': language = "fr-fr"; break;
    case 'h': language = "hi"; break;
    case 'i': language = "it"; break;
    case 'j': language = "ja"; break;
    case 'p': language = "pt-br"; break;
    case 'z': language = "cmn"; break;
    default: break;
    }
    bool male = voice.size() > 1 && voice[1] == 'm';
    return language + (male ? "+m3" : "+f3");
}

std::string pocketVoiceName(const std::string& voice)
{
    const auto& voices = pocketVoices();
    auto found = std::find(voices.begin(), voices.end(), voice);
    // A voice not in the list uses index 0 and so "+f3". The second listed voice gets "+m3", and
    // the ninth wraps back to "+f3".
    auto index = found == voices.end() ? 0 : found - voices.begin();
    static const char* variants[] = {"+f3", "+m3", "+m1", "+m2", "+f1", "+f2", "+f4", "+f5"};
    return std::string("en") + variants[index % std::size(variants)];
}

} // namespace

// Linear interpolation between neighbouring samples. With 1000 samples from 22050 to 24000 Hz,
// count is 1000 × 24000 / 22050 ≈ 1088.4, truncated to 1088, and step is about 0.919.
std::vector<std::int16_t> resample(std::span<const std::int16_t> samples, int fromRate, int toRate)
{
    if (samples.empty() || fromRate <= 0 || toRate <= 0)
        return {};
    auto count = static_cast<std::size_t>(static_cast<double>(samples.size()) * toRate / fromRate);
    std::vector<std::int16_t> out(count);
    double step = static_cast<double>(fromRate) / toRate;
    for (std::size_t i = 0; i < count; ++i) {
        double position = static_cast<double>(i) * step;
        auto left = static_cast<std::size_t>(position);
        // The right neighbour is clamped to the last sample, so the final outputs never read past
        // the end.
        std::size_t right = std::min(left + 1, samples.size() - 1);
        double weight = position - static_cast<double>(left);
        // The weighted sum stays between its two inputs, so it fits int16; the cast truncates
        // toward zero.
        out[i] = static_cast<std::int16_t>(samples[left] * (1 - weight) + samples[right] * weight);
    }
    return out;
}

const std::set<std::string>& requiredPocketTtsFiles()
{
    // A std::set, so both the presence check and the layout built from it go through the files in
    // sorted order.
    static const std::set<std::string> files{"model.safetensors", "tokenizer.model", "voices.json"};
    return files;
}

bool pocketTtsPresent(const VoiceFolders& folders)
{
    for (const auto& file : requiredPocketTtsFiles()) {
        if (!modelHoldsFile(folders.pocketTts(), file))
            return false;
    }
    return true;
}

const ModelLayout& kokoroLayout()
{
    static const ModelLayout layout = [] {
        // The fixed model files first, then one descriptor per Kokoro voice under "voices/".
        std::vector<std::string> files(std::begin(kKokoroModelFiles), std::end(kKokoroModelFiles));
        for (const auto& voice : kokoroVoices())
            files.push_back("voices/" + voice + ".json");
        return descriptorLayout(std::move(files), "kokoro");
    }();
    return layout;
}

const ModelLayout& pocketTtsLayout()
{
    static const ModelLayout layout = [] {
        const auto& required = requiredPocketTtsFiles();
        return descriptorLayout({required.begin(), required.end()}, "pocket-tts");
    }();
    return layout;
}

[[nodiscard]] tl::expected<void, std::string> downloadKokoroModels(const VoiceFolders& folders, const ToolkitProgressHandler& progress)
{
    // Unlike ensurePocketTtsModels, this writes every descriptor on each call.
    return writeDescriptors(folders.kokoro(), kokoroLayout(), "kokoro", progress);
}

[[nodiscard]] tl::expected<void, std::string> ensurePocketTtsModels(const VoiceFolders& folders, const ToolkitProgressHandler& progress)
{
    if (pocketTtsPresent(folders))
        return {};
    return writeDescriptors(folders.pocketTts(), pocketTtsLayout(), "pocket-tts", progress);
}

tl::expected<std::shared_ptr<KokoroSynthesizer>, std::string> KokoroSynthesizer::create(
    const VoiceFolders& folders, const std::string& defaultVoice)
{
    // Creating checks only that the files for the default voice are present.
    if (!kokoroPresent(folders, defaultVoice))
        return tl::make_unexpected(sentences::kKokoroNotInstalled);
    return std::shared_ptr<KokoroSynthesizer>(new KokoroSynthesizer(defaultVoice));
}

tl::expected<std::string, std::string> KokoroSynthesizer::synthesize(const std::string& text, const std::string& voice) const
{
    std::vector<std::int16_t> made;
    int madeRate = 0;
    auto spoken = Espeak::shared().run([&](int rate) {
        // madeRate is set on the worker, inside the call; run has returned by the time it is read
        // below.
        madeRate = rate;
        std::function<void(short*, int)> sink = [&made](short* wav, int count) { made.insert(made.end(), wav, wav + count); };
        return Espeak::speak(text, kokoroVoiceName(voice.empty() ? voice_ : voice), sink);
    });
    if (!spoken)
        return tl::make_unexpected(spoken.error());
    // The whole utterance is collected first, then resampled once and packed as a wave file.
    auto samples = resample(made, madeRate, kOutputRate);
    return waveFile(std::span<const std::int16_t>(samples), kOutputRate);
}

tl::expected<std::shared_ptr<PocketSynthesizer>, std::string> PocketSynthesizer::create(
    const VoiceFolders& folders, const std::string& defaultVoice)
{
    if (!pocketTtsPresent(folders))
        return tl::make_unexpected(sentences::kPocketTtsNotInstalled);
    return std::shared_ptr<PocketSynthesizer>(new PocketSynthesizer(defaultVoice));
}

tl::expected<void, std::string> PocketSynthesizer::synthesize(const std::string& text, const std::string& voice,
    const std::function<void(std::span<const float>)>& frames) const
{
    return Espeak::shared().run([&](int rate) {
        std::function<void(short*, int)> sink = [&](short* wav, int count) {
            // Each chunk is resampled on its own as it arrives, and frames is called once per
            // chunk on the espeak worker.
            auto samples = resample(std::span<const std::int16_t>(wav, static_cast<std::size_t>(count)), rate, kOutputRate);
            std::vector<float> out(samples.size());
            for (std::size_t i = 0; i < samples.size(); ++i)
                out[i] = static_cast<float>(samples[i]) / 32768.0f;
            frames(out);
        };
        return Espeak::speak(text, pocketVoiceName(voice.empty() ? voice_ : voice), sink);
    });
}

} // namespace mirel::notch
