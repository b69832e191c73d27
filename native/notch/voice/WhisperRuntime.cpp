#include "native/notch/voice/WhisperRuntime.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "common/crypto/digest.h"
#include "common/crypto/random.h"
#include "common/fs/files.h"
#include "common/json/json_lines.h"
#include "common/process/file_descriptor.h"
#include "common/http/http_client.h"
#include "native/notch/Sentences.h"
#include "native/notch/voice/VoiceCatalog.h"
#include "native/notch/voice/WaveFile.h"

#if !defined(MIREL_WHISPER_SHA256) || !defined(MIREL_WHISPER_REVISION)
#error "The build names the Whisper model's revision and digest."
#endif

namespace mirel::notch {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const kWhisperModelAddress =
    "https://huggingface.co/ggerganov/whisper.cpp/resolve/" MIREL_WHISPER_REVISION "/ggml-base.bin";
const char* const kWhisperModelRevision = MIREL_WHISPER_REVISION;
const char* const kWhisperModelDigest = MIREL_WHISPER_SHA256;

namespace {

constexpr std::size_t kReadBytes = 1 << 20;
constexpr auto kProgressSpacing = 150ms;
// How long a cancelled transcriber has to end on SIGTERM before SIGKILL;
// a stop must silence it within a second.
constexpr auto kTerminateGrace = 500ms;
// How often a child is looked at when its end cannot be waited for.
constexpr auto kUnwatchedSlice = 10ms;

std::string trimmed(const std::string& text)
{
    const char* space = " \t\n\r\v\f";
    auto first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return {};
    auto last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

void removeQuietly(const fs::path& path)
{
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

} // namespace

const ModelLayout& whisperLayout()
{
    static const ModelLayout layout{.files = {"ggml-base.bin", ".verified"},
        .placedByMirel = [](const std::string& path, int fd) {
            if (path == ".verified") {
                std::string digest;
                return mirel::read_file_limited(fd, 65, digest) && digest.size() == 64
                    && digest.find_first_not_of("0123456789abcdef") == std::string::npos;
            }
            struct stat info {};
            return ::fstat(fd, &info) == 0 && info.st_size == kWhisperModelBytes;
        }};
    return layout;
}

std::vector<std::string> whisperArguments(const fs::path& model, const fs::path& folder)
{
    return {"-m", model.string(), "-f", (folder / "audio.wav").string(), "-l", "auto", "-otxt", "-of",
        (folder / "transcript").string(), "-nt", "-np"};
}

tl::expected<void, VoiceError> WhisperJob::run(
    const fs::path& program, const std::vector<std::string>& arguments, std::chrono::milliseconds limit)
{
    {
        std::lock_guard hold(lock_);
        if (cancelled_)
            return tl::make_unexpected(VoiceError::cancellation());
        mirel::SpawnOptions options;
        options.executable = program;
        options.arguments = arguments;
        options.environmentOverrides = {{"MIREL_PARENT_PID", std::to_string(::getpid())}};
        options.standardOutput = mirel::StdioMode::Null;
        options.standardError = mirel::StdioMode::Null;
        // A group of its own: a cancel ends whatever the transcriber started
        // too, not only the transcriber.
        options.newProcessGroup = true;
        auto started = mirel::Process::spawn(options);
        if (!started)
            return tl::make_unexpected(VoiceError::system(started.error()));
        process_.emplace(std::move(*started));
    }
    // Sleeps in a poll on the child's pidfd and the job's wake descriptor:
    // the child's end is seen at once, a cancel from another thread wakes
    // the wait, and the time limit and the kill after the grace need no
    // second thread.
    auto deadline = clock_.now() + limit;
    std::optional<mirel::Clock::Steady::time_point> killAt;
    std::optional<mirel::ExitStatus> status;
    auto ended = process_->endNotifier();
    mirel::FileDescriptor endFd(ended ? *ended : -1);
    for (;;) {
        {
            std::lock_guard hold(lock_);
            if (wake_)
                wake_->clear();
            status = process_->poll();
            if (cancelled_ && !killAt)
                killAt = clock_.now() + kTerminateGrace;
        }
        if (status)
            break;
        auto now = clock_.now();
        if (now >= deadline)
            cancel();
        // A transcriber that does not end on SIGTERM is killed.
        if (killAt && now >= *killAt) {
            std::lock_guard hold(lock_);
            process_->signalGroup(SIGKILL);
        }
        waitForEnd(endFd.get(), killAt ? *killAt : deadline);
    }
    std::lock_guard hold(lock_);
    if (cancelled_) {
        // Whatever of the group outlived its leader goes with it.
        process_->signalGroup(SIGKILL);
        return tl::make_unexpected(VoiceError::cancellation());
    }
    if (!status->exitedWith(0))
        return tl::make_unexpected(VoiceError::whisper(sentences::kWhisperCouldNotTranscribe));
    return {};
}

WhisperJob::WhisperJob(const mirel::Clock& clock, std::chrono::milliseconds longestSleep)
    : clock_(clock)
    , longestSleep_(longestSleep)
{
    // Without a wake descriptor a cancel is seen at the next slice.
    if (auto created = mirel::WakeFd::create())
        wake_.emplace(std::move(*created));
}

void WhisperJob::waitForEnd(int endFd, mirel::Clock::Steady::time_point until) const
{
    auto left = std::chrono::ceil<std::chrono::milliseconds>(until - clock_.now());
    // Past the deadline (a killed child not reaped yet) the wait is only
    // for the end; without a pidfd (a kernel before 5.3) the child is
    // looked at again every slice.
    auto timeout = std::clamp<long long>(left.count(), 0, longestSleep_.count());
    if (left.count() <= 0)
        timeout = kUnwatchedSlice.count();
    if (endFd < 0 || !wake_)
        timeout = std::min<long long>(timeout, kUnwatchedSlice.count());
    pollfd watched[2] = {{endFd, POLLIN, 0}, {wake_ ? wake_->fd() : -1, POLLIN, 0}};
    (void)::poll(watched, 2, static_cast<int>(timeout));
}

void WhisperJob::cancel()
{
    std::lock_guard hold(lock_);
    cancelled_ = true;
    if (wake_)
        wake_->wake();
    if (process_)
        process_->signalGroup(SIGTERM);
}

WhisperRuntime::WhisperRuntime(fs::path directory, fs::path programFolder, std::string expectedDigest)
    : directory_(std::move(directory))
    , program_(std::move(programFolder))
    , expectedDigest_(std::move(expectedDigest))
{
}

bool WhisperRuntime::installed() const
{
    return modelFileSize(directory_, "ggml-base.bin") == static_cast<std::uintmax_t>(kWhisperModelBytes)
        && modelHoldsFile(directory_, ".verified");
}

tl::expected<void, VoiceError> WhisperRuntime::verify(const fs::path& path) const
{
    std::FILE* stream = std::fopen(path.c_str(), "rb");
    if (!stream)
        return tl::make_unexpected(VoiceError::system(mirel::describeFileError("open", path, errno)));
    struct Closer {
        std::FILE* stream;
        ~Closer() { (void)std::fclose(stream); }
    } closer{stream};
    if (::fseeko(stream, 0, SEEK_END) != 0 || ::ftello(stream) != kWhisperModelBytes)
        return tl::make_unexpected(VoiceError::whisper(sentences::kWhisperIncomplete));
    ::fseeko(stream, 0, SEEK_SET);
    auto created = mirel::Digest::create(mirel::DigestAlgorithm::Sha256);
    // Nothing counts as verified without a digest; the sentence names the
    // missing library, so the user knows a download again will not help.
    if (!created)
        return tl::make_unexpected(
            VoiceError::whisper(std::string(sentences::kWhisperVerificationFailed) + " " + created.error()));
    mirel::Digest& digest = *created;
    std::vector<std::uint8_t> buffer(kReadBytes);
    for (;;) {
        std::size_t read = std::fread(buffer.data(), 1, buffer.size(), stream);
        if (read == 0)
            break;
        digest.update(std::span<const std::uint8_t>(buffer.data(), read));
    }
    if (std::ferror(stream))
        return tl::make_unexpected(VoiceError::system(mirel::describeFileError("read", path, EIO)));
    if (expectedDigest_.empty() || digest.finishHex() != expectedDigest_)
        return tl::make_unexpected(VoiceError::whisper(sentences::kWhisperVerificationFailed));
    return {};
}

tl::expected<fs::path, VoiceError> WhisperRuntime::fetch(
    const std::string& address, const std::function<void(double)>& progress, std::stop_token stop) const
{
    std::error_code error;
    fs::path temporary = fs::temp_directory_path(error) / mirel::randomUuidText();
    if (error)
        return tl::make_unexpected(VoiceError::system(error.message()));
    // A new file of our own in a folder that others write to as well:
    // never one that is there already, nor a link.
    mirel::FileDescriptor out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (out.get() < 0)
        return tl::make_unexpected(VoiceError::system(mirel::describeFileError("Could not create", temporary, errno)));
    int writeError = 0;
    std::optional<std::chrono::steady_clock::time_point> last;
    mirel::http::Request request;
    request.url = address;
    request.followRedirects = true;
    request.httpsOnly = true;
    request.lowSpeedTime = 60s;
    request.totalTimeout = 3600s;
    request.onlySuccessBody = true;
    request.stop = stop;
    request.sink = [&](std::string_view chunk) {
        if (auto written = mirel::writeAll(out.get(), chunk); !written) {
            writeError = errno ? errno : EIO;
            return false;
        }
        return true;
    };
    request.progress = [&](std::int64_t received, std::optional<std::int64_t>) {
        if (!progress || received <= 0)
            return;
        auto now = std::chrono::steady_clock::now();
        if (last && now - *last <= kProgressSpacing)
            return;
        last = now;
        progress(std::min(1.0, static_cast<double>(received) / static_cast<double>(kWhisperModelBytes)));
    };
    auto client = mirel::http::Client::create();
    auto response = client ? client->send(request)
                           : tl::make_unexpected(mirel::http::TransferFailure{client.error()});
    if (::close(out.release()) != 0 && writeError == 0)
        writeError = errno;
    if (!response || writeError != 0 || response->status != 200) {
        removeQuietly(temporary);
        if (!response && stop.stop_requested())
            return tl::make_unexpected(VoiceError::cancellation());
        if (!response && response.error().unfinished)
            return tl::make_unexpected(VoiceError::whisper(sentences::kWhisperDidNotFinish));
        if (!response)
            return tl::make_unexpected(VoiceError::system(response.error().message));
        if (writeError != 0)
            return tl::make_unexpected(VoiceError::system(mirel::describeFileError("write", temporary, writeError)));
        return tl::make_unexpected(VoiceError::whisper(sentences::kWhisperCouldNotDownload));
    }
    return temporary;
}

tl::expected<void, VoiceError> WhisperRuntime::download(const std::function<void(double)>& progress, std::stop_token stop) const
{
    if (installed())
        return {};
    // Without the digest nothing downloaded could ever be trusted: fail
    // before fetching 148 MB for nothing.
    if (expectedDigest_.empty())
        return tl::make_unexpected(VoiceError::whisper(sentences::kWhisperVerificationFailed));
    // The place first: one held by something not Mirel's is said before
    // anything is fetched.
    auto folder = ModelFolder::open(directory_, whisperLayout());
    if (!folder)
        return tl::make_unexpected(VoiceError::system(folder.error()));
    auto temporary = fetch(kWhisperModelAddress, progress, stop);
    if (!temporary)
        return tl::make_unexpected(temporary.error());
    if (auto verified = verify(*temporary); !verified) {
        removeQuietly(*temporary);
        return verified;
    }
    if (auto moved = folder->moveIn(*temporary, "ggml-base.bin"); !moved) {
        removeQuietly(*temporary);
        return tl::make_unexpected(VoiceError::system(moved.error()));
    }
    if (auto written = folder->write(".verified", expectedDigest_); !written)
        return tl::make_unexpected(VoiceError::system(written.error()));
    return {};
}

tl::expected<std::string, VoiceError> WhisperRuntime::transcribe(std::span<const float> samples, std::stop_token stop) const
{
    if (!installed())
        return tl::make_unexpected(VoiceError::whisper(sentences::kWhisperNotInstalled));
    WhisperJob job(*clock);
    std::stop_callback onStop(stop, [&job] { job.cancel(); });
    std::error_code error;
    fs::path folder = fs::temp_directory_path(error) / ("mirel-whisper-" + mirel::randomUuidText());
    if (error)
        return tl::make_unexpected(VoiceError::system(error.message()));
    // A new folder of our own, for this user only: one that is there
    // already (or a link) is someone else's, and is neither used nor
    // removed.
    if (::mkdir(folder.c_str(), 0700) != 0)
        return tl::make_unexpected(VoiceError::system(mirel::describeFileError("Could not create", folder, errno)));
    struct Remover {
        fs::path folder;
        ~Remover() { removeQuietly(folder); }
    } remover{folder};
    if (auto written = mirel::writeFileAtomically(folder / "audio.wav", waveFile(samples)); !written)
        return tl::make_unexpected(VoiceError::system(written.error()));
    if (auto ran = job.run(program_ / "whisper-cli", whisperArguments(file(), folder), timeLimit); !ran)
        return tl::make_unexpected(ran.error());
    auto text = mirel::readWholeFile(folder / "transcript.txt");
    if (!text)
        return tl::make_unexpected(VoiceError::system(text.error()));
    return trimmed(*text);
}

} // namespace mirel::notch
