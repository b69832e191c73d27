// Parakeet on pocketsphinx: the packaged US English model, copied into the
// version's folder (a folder of Mirel's, see ModelFolder), and a decoder
// over it.

#include <algorithm>
#include <cmath>
#include <sys/stat.h>
#include <system_error>

#include <pocketsphinx.h>

#include "native/notch/Sentences.h"
#include "native/notch/voice/SpeechToolkit.h"
#include "native/notch/voice/WaveFile.h"

#ifndef MIREL_POCKETSPHINX_MODEL
// The packaged model's place unless the build defines another.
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
// The targets form the layout's files; load hands the decoder acoustic, language-model.lm.bin and
// dictionary.dict from among them.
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
    // Installed only when every target is a regular file reached without links; one missing file
    // makes the whole model absent.
    return std::all_of(std::begin(kModelFiles), std::end(kModelFiles),
        [&](const ModelFile& file) { return modelHoldsFile(folder, file.target); });
}

const ModelLayout& parakeetLayout()
{
    // Built once on the first call and shared afterwards; a function-local static is initialized
    // thread-safely.
    static const ModelLayout layout{
        .files = [] {
            std::vector<std::string> files;
            for (const auto& file : kModelFiles)
                files.emplace_back(file.target);
            return files;
        }(),
        // A copy has the size of the packaged file it was copied from.
        .placedByMirel =
            [](const std::string& path, int fd) {
                // holdsOnlyMirels calls this only for a path found among the layout's files, which
                // are exactly the targets, so the search finds its entry.
                auto file = std::find_if(std::begin(kModelFiles), std::end(kModelFiles),
                    [&](const ModelFile& each) { return path == each.target; });
                struct stat copied {};
                std::error_code error;
                auto size = fs::file_size(fs::path(MIREL_POCKETSPHINX_MODEL) / file->source, error);
                // If the packaged file's size cannot be read, the file is rejected, so without the
                // package no unmarked folder holding files counts as Mirel's.
                return !error && ::fstat(fd, &copied) == 0 && static_cast<std::uintmax_t>(copied.st_size) == size;
            },
    };
    return layout;
}

[[nodiscard]] tl::expected<fs::path, std::string> downloadParakeetModels(
    const VoiceFolders& folders, bool v2, const ToolkitProgressHandler& progress)
{
    fs::path folder = folders.parakeet(v2);
    if (progress)
        progress({0, ToolkitProgress::Phase::Listing});
    // An installed model is returned without opening its folder, so no mark is written there.
    if (parakeetModelsExist(folder))
        return folder;
    auto opened = ModelFolder::open(folder, parakeetLayout());
    if (!opened)
        return tl::make_unexpected(opened.error());
    // Each file arrives whole by a rename, so the model looks installed
    // only once its last file is in.
    const fs::path source = MIREL_POCKETSPHINX_MODEL;
    // Example: with the 9 files, progress after the third copy is 3/9, about 0.33.
    const auto total = static_cast<double>(std::size(kModelFiles));
    int done = 0;
    for (const auto& file : kModelFiles) {
        // A failed copy stops the download; files already copied stay, and parakeetModelsExist
        // stays false until all are in.
        if (auto copied = opened->copy(file.target, source / file.source); !copied)
            return tl::make_unexpected(copied.error());
        ++done;
        if (progress)
            progress({done / total, ToolkitProgress::Phase::Downloading});
    }
    return folder;
}

struct Recognizer::Decoder {
    cmd_ln_t* config = nullptr;
    ps_decoder_t* decoder = nullptr;
    // Frees the decoder before its config, reversing the order they were built in; either may be
    // null after a failed load.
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
        return tl::make_unexpected(sentences::kRecognizerNotInstalled);
    auto decoder = std::make_unique<Decoder>();
    std::string acoustic = (folder / "acoustic").string();
    std::string lm = (folder / "language-model.lm.bin").string();
    std::string dict = (folder / "dictionary.dict").string();
    // -logfn /dev/null sends the library's logging nowhere.
    decoder->config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", acoustic.c_str(), "-lm", lm.c_str(), "-dict",
        dict.c_str(), "-logfn", "/dev/null", nullptr);
    if (!decoder->config)
        return tl::make_unexpected(sentences::kRecognizerCouldNotLoad);
    decoder->decoder = ps_init(decoder->config);
    if (!decoder->decoder)
        return tl::make_unexpected(sentences::kRecognizerCouldNotLoad);
    // The Recognizer takes ownership of the decoder and its config.
    return std::shared_ptr<Recognizer>(new Recognizer(std::move(decoder)));
}

std::string Recognizer::transcribe(std::span<const float> samples)
{
    // Samples become 16-bit PCM before the lock is taken, so the conversion does not hold up other
    // callers.
    std::vector<std::int16_t> pcm(samples.size());
    std::transform(samples.begin(), samples.end(), pcm.begin(), pcmSample);
    // One decoder serves every caller, so each utterance runs under the lock from start to
    // hypothesis.
    std::lock_guard hold(lock_);
    ps_decoder_t* ps = decoder_->decoder;
    if (ps_start_utt(ps) < 0)
        return {};
    // The whole buffer is one utterance: FALSE asks for search, TRUE marks it as the full
    // utterance.
    ps_process_raw(ps, pcm.data(), pcm.size(), FALSE, TRUE);
    ps_end_utt(ps);
    int32 score = 0;
    const char* hypothesis = ps_get_hyp(ps, &score);
    // No hypothesis gives an empty string, as does a failed start.
    return hypothesis ? std::string(hypothesis) : std::string();
}

} // namespace mirel::notch
