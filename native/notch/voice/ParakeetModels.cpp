// Parakeet on pocketsphinx: the packaged US English model, copied into the
// version's folder, and a decoder over it.

#include <algorithm>
#include <cmath>
#include <system_error>

#include <pocketsphinx.h>

#include "native/notch/voice/SpeechToolkit.h"
#include "native/notch/voice/WaveFile.h"

#ifndef MIREL_POCKETSPHINX_MODEL
#define MIREL_POCKETSPHINX_MODEL "/usr/share/pocketsphinx/model/en-us"
#endif

namespace mirel::notch {

namespace fs = std::filesystem;

namespace {

// (source inside the packaged model, name inside the version's folder)
struct ModelFile {
    const char* source;
    const char* target;
};
constexpr ModelFile kModelFiles[] = {
    {"en-us/feat.params", "acoustic/feat.params"},
    {"en-us/mdef", "acoustic/mdef"},
    {"en-us/means", "acoustic/means"},
    {"en-us/noisedict", "acoustic/noisedict"},
    {"en-us/sendump", "acoustic/sendump"},
    {"en-us/transition_matrices", "acoustic/transition_matrices"},
    {"en-us/variances", "acoustic/variances"},
    {"en-us.lm.bin", "language-model.lm.bin"},
    {"cmudict-en-us.dict", "dictionary.dict"},
};

} // namespace

bool parakeetModelsExist(const fs::path& folder)
{
    return std::all_of(std::begin(kModelFiles), std::end(kModelFiles),
        [&](const ModelFile& file) { return fs::is_regular_file(folder / file.target); });
}

[[nodiscard]] tl::expected<fs::path, std::string> downloadParakeetModels(
    const VoiceFolders& folders, bool v2, const ToolkitProgressHandler& progress)
{
    fs::path folder = folders.parakeet(v2);
    if (progress)
        progress({0, ToolkitProgress::Phase::Listing});
    if (parakeetModelsExist(folder))
        return folder;
    // A half-copied model must never look installed: copy beside, then rename.
    fs::path partial = folder;
    partial += ".part";
    std::error_code error;
    fs::remove_all(partial, error);
    const fs::path source = MIREL_POCKETSPHINX_MODEL;
    const auto total = static_cast<double>(std::size(kModelFiles));
    int done = 0;
    for (const auto& file : kModelFiles) {
        fs::create_directories((partial / file.target).parent_path(), error);
        if (!error)
            fs::copy_file(source / file.source, partial / file.target, fs::copy_options::overwrite_existing, error);
        if (error) {
            fs::remove_all(partial, error);
            return tl::make_unexpected("The speech recognition model could not be installed.");
        }
        ++done;
        if (progress)
            progress({done / total, ToolkitProgress::Phase::Downloading});
    }
    fs::remove_all(folder, error);
    fs::rename(partial, folder, error);
    if (error) {
        fs::remove_all(partial, error);
        return tl::make_unexpected("The speech recognition model could not be installed.");
    }
    return folder;
}

struct Recognizer::Decoder {
    cmd_ln_t* config = nullptr;
    ps_decoder_t* decoder = nullptr;
    ~Decoder()
    {
        if (decoder)
            ps_free(decoder);
        if (config)
            cmd_ln_free_r(config);
    }
};

Recognizer::Recognizer(std::unique_ptr<Decoder> decoder)
    : decoder_(std::move(decoder))
{
}

Recognizer::~Recognizer() = default;

tl::expected<std::shared_ptr<Recognizer>, std::string> Recognizer::load(const fs::path& folder)
{
    if (!parakeetModelsExist(folder))
        return tl::make_unexpected("The speech recognition model is not installed.");
    auto decoder = std::make_unique<Decoder>();
    std::string acoustic = (folder / "acoustic").string();
    std::string lm = (folder / "language-model.lm.bin").string();
    std::string dict = (folder / "dictionary.dict").string();
    decoder->config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", acoustic.c_str(), "-lm", lm.c_str(), "-dict",
        dict.c_str(), "-logfn", "/dev/null", nullptr);
    if (!decoder->config)
        return tl::make_unexpected("The speech recognition model could not be loaded.");
    decoder->decoder = ps_init(decoder->config);
    if (!decoder->decoder)
        return tl::make_unexpected("The speech recognition model could not be loaded.");
    return std::shared_ptr<Recognizer>(new Recognizer(std::move(decoder)));
}

std::string Recognizer::transcribe(std::span<const float> samples)
{
    std::vector<std::int16_t> pcm(samples.size());
    std::transform(samples.begin(), samples.end(), pcm.begin(), pcmSample);
    std::lock_guard hold(lock_);
    ps_decoder_t* ps = decoder_->decoder;
    if (ps_start_utt(ps) < 0)
        return {};
    ps_process_raw(ps, pcm.data(), pcm.size(), FALSE, TRUE);
    ps_end_utt(ps);
    int32 score = 0;
    const char* hypothesis = ps_get_hyp(ps, &score);
    return hypothesis ? std::string(hypothesis) : std::string();
}

} // namespace mirel::notch
