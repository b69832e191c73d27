// Local Whisper: transcription through a fake whisper-cli beside this test
// program, and the model download from a fake hub on loopback HTTPS.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "common/fs/files.h"
#include "common/paths/paths.h"
#include "common/process/file_descriptor.h"
#include "native/notch/Sentences.h"
#include "native/notch/voice/VoiceCatalog.h"
#include "native/notch/testing/VoiceHarness.h"
#include "native/notch/voice/WhisperRuntime.h"
#include "tests/fakes/fake_hub.h"
#include "tests/support/wait_for.h"

namespace mirel::notch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnvironment {
public:
    void set(const char* name, const std::string& value)
    {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment()
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::vector<fs::path> entries(const fs::path& folder)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        found.push_back(entry.path());
    return found;
}

// A process that still runs: a zombie (ended, waiting for whoever reaps
// orphans) counts as ended.
bool running(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// Waits for the whole group a hanging fake started, which pauses until a
// signal ends it: its end shows the kill, however long a loaded machine
// takes to deliver it.
bool endsAfterAKill(const json& log)
{
    auto pid = log["pid"].get<pid_t>();
    auto helper = log["helperPid"].get<pid_t>();
    return mirel::testing::waitFor([&] { return !running(pid) && !running(helper); }, 120s);
}

class WhisperTranscription : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = testing::freshFolder("whisper-run");
        temporary = root / "tmp";
        fs::create_directories(temporary);
        model = root / "whisper-base";
        fs::create_directories(model);
        std::ofstream(model / "ggml-base.bin").close();
        fs::resize_file(model / "ggml-base.bin", kWhisperModelBytes);
        std::ofstream(model / ".verified") << std::string(64, '0');
        environment.set("TMPDIR", temporary.string());
        environment.set("FAKE_WHISPER_LOG", (root / "log.json").string());
        environment.set("MIREL_PARENT_PID", "1"); // replaced by ours for the child
        environment.set("FAKE_WHISPER_TEXT", "  hello\n");
        environment.set("FAKE_WHISPER_MODE", "");
    }
    void TearDown() override { fs::remove_all(root); }

    WhisperRuntime runtime() { return WhisperRuntime(model, *mirel::paths::executableDirectory(), std::string(64, '0')); }
    std::optional<json> log()
    {
        auto text = mirel::readWholeFile(root / "log.json");
        if (!text || text->empty())
            return std::nullopt;
        return json::parse(*text);
    }

    fs::path root;
    fs::path temporary;
    fs::path model;
    ScopedEnvironment environment;
};

TEST_F(WhisperTranscription, RunsWhisperCliWithItsElevenArgumentsAndTrimsTheTranscript)
{
    auto result = runtime().transcribe(std::vector<float>(1600, 0.25f));
    ASSERT_TRUE(result) << result.error().description;
    EXPECT_EQ(*result, "hello");
    auto ran = log();
    ASSERT_TRUE(ran);
    auto arguments = (*ran)["arguments"].get<std::vector<std::string>>();
    ASSERT_EQ(arguments.size(), 11u);
    fs::path folder = fs::path(arguments[3]).parent_path();
    EXPECT_EQ(folder.parent_path(), temporary);
    EXPECT_TRUE(folder.filename().string().starts_with("mirel-whisper-"));
    EXPECT_EQ(arguments, (std::vector<std::string>{"-m", (model / "ggml-base.bin").string(), "-f",
                             (folder / "audio.wav").string(), "-l", "auto", "-otxt", "-of",
                             (folder / "transcript").string(), "-nt", "-np"}));
    EXPECT_EQ((*ran)["parentPid"], std::to_string(::getpid()));
    EXPECT_EQ((*ran)["audioBytes"], 44 + 2 * 1600);
    EXPECT_EQ((*ran)["folderMode"], 0700);
    EXPECT_TRUE(entries(temporary).empty());
}

TEST_F(WhisperTranscription, AFailedRunRemovesTheFolderAndSaysSo)
{
    environment.set("FAKE_WHISPER_MODE", "fail");
    auto result = runtime().transcribe(std::vector<float>(160, 0.f));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), VoiceError::whisper(sentences::kWhisperCouldNotTranscribe));
    EXPECT_TRUE(log());
    EXPECT_TRUE(entries(temporary).empty());
}

TEST_F(WhisperTranscription, ACancelTerminatesTheRunAndRemovesTheFolder)
{
    environment.set("FAKE_WHISPER_MODE", "hang");
    std::stop_source stop;
    std::optional<tl::expected<std::string, VoiceError>> result;
    std::jthread caller([&] { result = runtime().transcribe(std::vector<float>(160, 0.f), stop.get_token()); });
    // The fake writes its log before it waits: it has started.
    for (int i = 0; i < 3000 && !log(); ++i)
        std::this_thread::sleep_for(10ms);
    auto ran = log();
    ASSERT_TRUE(ran);
    stop.request_stop();
    caller.join();
    ASSERT_TRUE(result);
    ASSERT_FALSE(*result);
    EXPECT_TRUE(result->error().cancelled);
    EXPECT_NE(::kill((*ran)["pid"].get<pid_t>(), 0), 0); // terminated and reaped
    EXPECT_TRUE(endsAfterAKill(*ran)) << "the helper it started ends with it";
    EXPECT_TRUE(entries(temporary).empty());
}

TEST_F(WhisperTranscription, StoppingTheSessionEndsTheRunningWhisperCliAndItsHelpers)
{
    environment.set("FAKE_WHISPER_MODE", "hang");
    testing::VoiceHarness h("whisper-stop");
    fs::create_directories(h.root / "bin");
    fs::create_symlink(*mirel::paths::executableDirectory() / "whisper-cli", h.root / "bin" / "whisper-cli");
    const auto& whisper = h.system->whisper();
    fs::create_directories(whisper.directory());
    std::ofstream(whisper.file()).close();
    fs::resize_file(whisper.file(), kWhisperModelBytes);
    std::ofstream(whisper.directory() / ".verified") << std::string(64, '0');
    h.standard->setText("voice.model", "local:whisper-base");

    // Two sessions one after the other: the second's run never sits beside
    // the first's.
    for (int session = 0; session < 2; ++session) {
        SCOPED_TRACE(session);
        fs::remove(root / "log.json");
        std::optional<tl::expected<std::string, VoiceError>> result;
        h.shared().transcribe(std::vector<float>(1600, 0.1f), [&](auto answer) { result = answer; });
        for (int i = 0; i < 3000 && !log(); ++i)
            std::this_thread::sleep_for(10ms);
        auto ran = log();
        ASSERT_TRUE(ran);
        ASSERT_TRUE(running((*ran)["pid"].get<pid_t>()));
        ASSERT_TRUE(running((*ran)["helperPid"].get<pid_t>()));
        h.shared().stop();
        EXPECT_TRUE(endsAfterAKill(*ran));
        ASSERT_TRUE(h.queue.runUntil([&] { return result.has_value(); }));
        ASSERT_FALSE(*result);
        EXPECT_TRUE(result->error().cancelled);
    }
    for (const auto& entry : entries(temporary))
        EXPECT_FALSE(entry.filename().string().starts_with("mirel-whisper-")) << entry;
}

TEST_F(WhisperTranscription, ARunPastItsTimeLimitIsTerminated)
{
    environment.set("FAKE_WHISPER_MODE", "hang");
    // The limit runs on a clock of the test's, moved past it only once the
    // fake has started: a loaded machine cannot end the run first.
    mirel::ManualClock clock;
    auto whisper = runtime();
    whisper.clock = &clock;
    auto ran = std::async(std::launch::async, [&] { return whisper.transcribe(std::vector<float>(160, 0.f)); });
    ASSERT_TRUE(mirel::testing::waitFor([&] { return log().has_value(); }, 60s));
    EXPECT_NE(ran.wait_for(0s), std::future_status::ready) << "the run ended before its limit";
    clock.advance(whisper.timeLimit);
    auto result = ran.get();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().cancelled);
    auto logged = log();
    ASSERT_TRUE(logged);
    EXPECT_NE(::kill((*logged)["pid"].get<pid_t>(), 0), 0);
    EXPECT_TRUE(endsAfterAKill(*logged));
    EXPECT_TRUE(entries(temporary).empty());
}

// The state letter of one of this process's threads ('S' while it sleeps
// in a call that waits, 'R' while it runs or may run).
char threadState(pid_t thread)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}

// The wait is on the child's pidfd, not in slices: with no sleep shorter
// than an hour, a job that sleeps while its child runs wakes when the child
// ends. The child ends only once the job sleeps: it reads a line from a
// FIFO that the test writes then.
TEST(WhisperJobWait, WakesOnTheChildsEnd)
{
    auto folder = testing::freshFolder("whisper-job-wait");
    auto fifo = folder / "line";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        WhisperJob job(mirel::SystemClock::shared(), 1h);
        std::promise<pid_t> waiter;
        auto ran = std::async(std::launch::async, [&] {
            waiter.set_value(static_cast<pid_t>(::gettid()));
            return job.run("/bin/sh", {"-c", "read -r line < \"$0\"", fifo.string()}, 2h);
        });
        // A failed round ends the job rather than wait an hour for it.
        struct EndsTheJob {
            WhisperJob& job;
            std::future<tl::expected<void, VoiceError>>& ran;
            ~EndsTheJob()
            {
                if (ran.valid())
                    job.cancel();
            }
        } endsTheJob{job, ran};
        const pid_t thread = waiter.get_future().get();
        // Opening the FIFO to write returns once the child has opened it to
        // read: the child runs, and the job has started it.
        mirel::FileDescriptor line(::open(fifo.c_str(), O_WRONLY | O_CLOEXEC));
        ASSERT_GE(line.get(), 0) << std::strerror(errno);
        // Past the start nothing but the wait for the child's end sleeps.
        ASSERT_TRUE(mirel::testing::waitFor([&] { return threadState(thread) == 'S'; }, 60s)) << threadState(thread);
        ASSERT_EQ(::write(line.get(), "end\n", 4), 4);
        ::close(line.release());
        // A wait in slices sleeps on for an hour; this gives up long before.
        ASSERT_EQ(ran.wait_for(2min), std::future_status::ready) << "the child's end did not wake the wait";
        auto result = ran.get();
        EXPECT_TRUE(result) << result.error().description;
    }
    fs::remove_all(folder);

    WhisperJob failing;
    auto failed = failing.run("/bin/false", {}, 10s);
    ASSERT_FALSE(failed);
    EXPECT_FALSE(failed.error().cancelled);
}

TEST_F(WhisperTranscription, NotInstalledWritesNothing)
{
    fs::remove(model / ".verified");
    auto result = runtime().transcribe(std::vector<float>(160, 0.f));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), VoiceError::whisper(sentences::kWhisperNotInstalled));
    EXPECT_FALSE(log());
    EXPECT_TRUE(entries(temporary).empty());
}

TEST_F(WhisperTranscription, TheVoiceRoutesWhisperRecordingsThroughAWorker)
{
    testing::VoiceHarness h("whisper-route");
    // The harness's folders hold no model: the runner's failure comes back
    // on the main thread unchanged.
    h.standard->setText("voice.model", "local:whisper-base");
    std::optional<tl::expected<std::string, VoiceError>> result;
    h.shared().transcribe({0.1f}, [&](auto answer) { result = answer; });
    ASSERT_TRUE(h.queue.runUntil([&] { return result.has_value(); }));
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error(), VoiceError::whisper(sentences::kWhisperNotInstalled));
}

class WhisperDownload : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = testing::freshFolder("whisper-hub");
        temporary = root / "tmp";
        fs::create_directories(temporary);
        environment.set("TMPDIR", temporary.string());
        hub = std::make_unique<mirel::testing::FakeModelHub>(
            root / "certificates", "huggingface.co",
            std::string("/ggerganov/whisper.cpp/resolve/") + kWhisperModelRevision + "/ggml-base.bin");
        hub->redirect();
    }
    void TearDown() override
    {
        hub.reset();
        fs::remove_all(root);
    }
    WhisperRuntime runtime(std::string digest) { return WhisperRuntime(root / "whisper-base", root / "bin", std::move(digest)); }

    fs::path root;
    fs::path temporary;
    ScopedEnvironment environment;
    std::unique_ptr<mirel::testing::FakeModelHub> hub;
};

TEST_F(WhisperDownload, InstallsAVerifiedModelReportingProgressSparingly)
{
    hub->serve(kWhisperModelBytes);
    std::string digest = mirel::testing::FakeModelHub::digestOf(kWhisperModelBytes);
    auto whisper = runtime(digest);
    std::vector<double> reports;
    const auto started = std::chrono::steady_clock::now();
    auto done = whisper.download([&](double fraction) { reports.push_back(fraction); });
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(done) << done.error().description;
    EXPECT_TRUE(whisper.installed());
    EXPECT_EQ(fs::file_size(whisper.file()), static_cast<std::uintmax_t>(kWhisperModelBytes));
    EXPECT_EQ(mirel::readWholeFile(whisper.directory() / ".verified"), digest);
    EXPECT_EQ(digest.size(), 64u);
    ASSERT_FALSE(reports.empty());
    // Reports more than 0.15 s apart all fall within the download, however
    // long a busy machine makes it: no more of them than fit.
    EXPECT_LE(reports.size() - 1, std::size_t(took / 150ms)) << "reports in " << (took / 1ms) << " ms";
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_LE(reports.back(), 1.0);
    EXPECT_TRUE(entries(temporary).empty());
    // Installed: a second download asks nothing.
    int asked = hub->requests();
    EXPECT_TRUE(whisper.download({}));
    EXPECT_EQ(hub->requests(), asked);
}

TEST_F(WhisperDownload, FailuresLeaveNoFileBehind)
{
    std::string digest = mirel::testing::FakeModelHub::digestOf(kWhisperModelBytes);
    struct Case {
        const char* name;
        std::int64_t size;
        int status;
        std::string digest;
        std::string error;
    };
    const Case cases[] = {
        {"not found", kWhisperModelBytes, 404, digest, sentences::kWhisperCouldNotDownload},
        {"one byte short", kWhisperModelBytes - 1, 200, digest, sentences::kWhisperIncomplete},
        {"other digest", kWhisperModelBytes, 200, std::string(64, 'f'), sentences::kWhisperVerificationFailed},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        hub->serve(test.size, test.status);
        auto whisper = runtime(test.digest);
        auto done = whisper.download({});
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error(), VoiceError::whisper(test.error));
        EXPECT_FALSE(whisper.installed());
        EXPECT_FALSE(fs::exists(whisper.file()));
        EXPECT_TRUE(entries(temporary).empty());
    }
}

// A hub that closes the connection half way through the file: the transfer
// did not finish, whatever the connection says of it.
TEST_F(WhisperDownload, ATransferThatBreaksOffDidNotFinish)
{
    hub->serveCutShort(kWhisperModelBytes, kWhisperModelBytes / 2);
    auto whisper = runtime(mirel::testing::FakeModelHub::digestOf(kWhisperModelBytes));
    auto done = whisper.download({});
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), VoiceError::whisper("Whisper download did not finish."));
    EXPECT_FALSE(whisper.installed());
    EXPECT_FALSE(fs::exists(whisper.file()));
    EXPECT_TRUE(entries(temporary).empty());
}

TEST(WhisperModel, TheBuildPinsARevisionAndItsDigest)
{
    std::string revision = kWhisperModelRevision;
    std::string digest = kWhisperModelDigest;
    EXPECT_EQ(revision.size(), 40u);
    EXPECT_EQ(revision.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(std::string(kWhisperModelAddress),
        "https://huggingface.co/ggerganov/whisper.cpp/resolve/" + revision + "/ggml-base.bin");
    EXPECT_EQ(digest.size(), 64u);
    EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST_F(WhisperDownload, WithoutADigestNothingIsFetched)
{
    hub->serve(kWhisperModelBytes);
    auto done = runtime("").download({});
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), VoiceError::whisper(sentences::kWhisperVerificationFailed));
    EXPECT_EQ(hub->requests(), 0);
}

TEST_F(WhisperDownload, AModelOfTheRightSizeWithoutTheMarkerIsFetchedAgain)
{
    hub->serve(kWhisperModelBytes);
    auto whisper = runtime(mirel::testing::FakeModelHub::digestOf(kWhisperModelBytes));
    fs::create_directories(whisper.directory());
    std::ofstream(whisper.file()).close();
    fs::resize_file(whisper.file(), kWhisperModelBytes);
    EXPECT_FALSE(whisper.installed());
    ASSERT_TRUE(whisper.download({}));
    EXPECT_EQ(hub->requests(), 1);
    EXPECT_TRUE(whisper.installed());
}

// Where the model's folder goes stands a folder of the user's, or a link to
// one: it keeps its files, and nothing is fetched.
TEST_F(WhisperDownload, AFolderOfTheUsersIsLeftAsItIsAndNothingIsFetched)
{
    hub->serve(kWhisperModelBytes);
    auto whisper = runtime(mirel::testing::FakeModelHub::digestOf(kWhisperModelBytes));
    fs::path users = root / "users";
    for (bool linked : {true, false}) {
        SCOPED_TRACE(linked ? "a link to the user's folder" : "the user's folder");
        fs::remove_all(users);
        fs::remove_all(whisper.directory());
        fs::create_directories(users);
        std::ofstream(users / "ggml-base.bin") << "the user's model";
        if (linked)
            fs::create_directory_symlink(users, whisper.directory());
        else
            fs::rename(users, whisper.directory());
        auto done = whisper.download({});
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error(), VoiceError::system(whisper.directory().string() + sentences::kNotAModelFolderOfMirels));
        EXPECT_EQ(mirel::readWholeFile(whisper.file()), "the user's model");
        EXPECT_FALSE(fs::exists(whisper.directory() / ".verified"));
    }
    EXPECT_EQ(hub->requests(), 0);
}

} // namespace
} // namespace mirel::notch
