#pragma once
// Shared by the whole-program tests of mirel-llama: catalog records, a
// service driven through its pipes, an installation folder with the fake
// llama-server beside the service, and the fake's log.

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/crypto/digest.h"
#include "common/fs/files.h"
#include "common/json/json_lines.h"
#include "native/llama/testing/GgufFiles.h"
#include "tests/support/child_harness.h"

namespace mirel::llama::testing {

using mirel::testing::ChildHarness;
using mirel::testing::TempDir;

inline constexpr const char* kRoomyMachine
    = R"({"memoryBytes":34359738368,"cores":8,"freeBytes":500000000000,"device":"Test CPU"})";
inline constexpr const char* kNoDevice
    = R"({"memoryBytes":34359738368,"cores":8,"freeBytes":500000000000,"device":null})";

inline nlohmann::json catalogModel(const std::string& id, int qualityRank, std::int64_t downloadBytes = 3)
{
    return {{"id", id}, {"name", "Model " + id}, {"revision", std::string(40, 'a')}, {"minimumMemoryGB", 8},
        {"description", "d"}, {"license", "l"}, {"downloadBytes", downloadBytes}, {"qualityRank", qualityRank},
        {"files", {{{"path", "w.gguf"}, {"size", downloadBytes}, {"hash", std::string(64, 'b')}, {"sha256", true}}}}};
}

// The catalog record of a file with `content`, with a SHA-256 or a git blob digest.
inline nlohmann::json fileRecord(const std::string& path, const std::string& content, bool sha256 = true)
{
    std::string hash;
    if (sha256) {
        hash = sha256Hex(content).value();
    } else {
        auto digest = Digest::create(DigestAlgorithm::Sha1).value();
        digest.update(gitBlobHeader(content.size()));
        digest.update(content);
        hash = digest.finishHex();
    }
    return {{"path", path}, {"size", content.size()}, {"hash", hash}, {"sha256", sha256}};
}

// A model whose files hold the given contents.
inline nlohmann::json modelWithFiles(const std::string& id, const std::vector<std::pair<std::string, std::string>>& files)
{
    auto model = catalogModel(id, 10);
    model["revision"] = "0123456789abcdef0123456789abcdef01234567";
    model["files"] = nlohmann::json::array();
    std::int64_t total = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        model["files"].push_back(fileRecord(files[i].first, files[i].second, i % 2 == 0));
        total += static_cast<std::int64_t>(files[i].second.size());
    }
    model["downloadBytes"] = total;
    return model;
}

struct ServiceOptions {
    const char* profile = kRoomyMachine;
    std::filesystem::path executable; // empty: the built one
    std::vector<std::pair<std::string, std::string>> environment;
};

class MirelLlama {
public:
    MirelLlama(const std::filesystem::path& root, const std::filesystem::path& catalog, ServiceOptions options = {})
        : harness_(makeOptions(root, catalog, options))
    {
        EXPECT_TRUE(harness_.started()) << harness_.startError();
    }
    MirelLlama(const std::filesystem::path& root, const std::filesystem::path& catalog, const char* profile)
        : MirelLlama(root, catalog, ServiceOptions{.profile = profile})
    {
    }

    nlohmann::json ask(const nlohmann::json& request) { return askLine(toCompactJson(request)); }
    nlohmann::json askLine(std::string_view line)
    {
        EXPECT_TRUE(harness_.writeLine(line));
        auto reply = harness_.readJson(std::chrono::seconds(60));
        EXPECT_TRUE(reply.has_value()) << "no reply to " << line.substr(0, 200);
        return reply.value_or(nullptr);
    }
    // Every line up to and including the reply (progress lines first).
    std::vector<nlohmann::json> askAll(const nlohmann::json& request)
    {
        EXPECT_TRUE(harness_.writeJson(request));
        return readReply();
    }
    // The lines of a request already written, up to and including its reply.
    std::vector<nlohmann::json> readReply()
    {
        std::vector<nlohmann::json> lines;
        for (;;) {
            auto line = harness_.readJson(std::chrono::seconds(60));
            EXPECT_TRUE(line.has_value()) << "no reply";
            if (!line)
                return lines;
            lines.push_back(*line);
            if (!line->contains("event"))
                return lines;
        }
    }
    ChildHarness& harness() { return harness_; }

private:
    static ChildHarness::Options makeOptions(
        const std::filesystem::path& root, const std::filesystem::path& catalog, const ServiceOptions& options)
    {
        ChildHarness::Options result{
            .executable = options.executable.empty() ? mirel::testing::buildDirectory() / "bundle/mirel-llama"
                                                     : options.executable,
            .arguments = {root.string(), catalog.string()},
            .environment = {{"MIREL_TEST_HARDWARE_PROFILE", options.profile}}};
        result.environment.insert(result.environment.end(), options.environment.begin(), options.environment.end());
        return result;
    }

    ChildHarness harness_;
};

class ServiceTest : public ::testing::Test {
protected:
    std::filesystem::path writeCatalog(const std::vector<nlohmann::json>& list)
    {
        nlohmann::json models = list;
        auto path = dir / "runtime/catalog.json";
        std::filesystem::create_directories(path.parent_path());
        EXPECT_TRUE(writeFileAtomically(path, models.dump()));
        return path;
    }
    std::filesystem::path root() const { return dir / "deep/new/models"; }
    // A new empty folder for the next case of a table of cases.
    std::filesystem::path nextCaseFolder()
    {
        auto folder = dir / ("case-" + std::to_string(casesMade_++));
        std::filesystem::create_directories(folder);
        return folder;
    }

    // An installation folder: a copy of mirel-llama with the fake llama-server beside it.
    std::filesystem::path installWithFakeServer()
    {
        auto bin = dir / "bin";
        std::filesystem::create_directories(bin);
        std::filesystem::copy_file(mirel::testing::buildDirectory() / "bundle/mirel-llama", bin / "mirel-llama",
            std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(mirel::testing::buildDirectory() / "fakes/llama-server", bin / "llama-server",
            std::filesystem::copy_options::overwrite_existing);
        return bin / "mirel-llama";
    }

    // Writes the model's files and ".installed" as a finished download would.
    void install(const nlohmann::json& model, const std::vector<std::pair<std::string, std::string>>& files)
    {
        auto folder = root() / [&] {
            std::string name = model["id"];
            return name.replace(name.find('/'), 1, "--");
        }();
        std::filesystem::create_directories(folder);
        for (const auto& [path, content] : files)
            ASSERT_TRUE(writeFileAtomically(folder / path, content));
        ASSERT_TRUE(writeFileAtomically(folder / ".installed", model["revision"].get<std::string>()));
    }

    TempDir dir;

private:
    int casesMade_ = 0;
};

// Waits until process `pid` (not necessarily our child) has ended; true
// when it did within `timeout`.
inline bool waitForProcessEnd(pid_t pid, std::chrono::milliseconds timeout)
{
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return errno == ESRCH;
    pollfd ended{fd, POLLIN, 0};
    int ready = ::poll(&ended, 1, static_cast<int>(timeout.count()));
    ::close(fd);
    return ready == 1;
}

// The fake llama-server's log lines, read with a deadline.
class FakeServerLog {
public:
    explicit FakeServerLog(std::filesystem::path path) : path_(std::move(path)) { }
    const std::filesystem::path& path() const { return path_; }

    // The lines written whole: a last one without its "\n" is still being
    // written (a chat request's line is long) and waits for the next look.
    std::vector<nlohmann::json> lines() const
    {
        std::vector<nlohmann::json> result;
        std::ifstream in(path_);
        std::string line;
        while (std::getline(in, line) && !in.eof())
            result.push_back(nlohmann::json::parse(line));
        return result;
    }
    std::vector<nlohmann::json> events(const std::string& event) const
    {
        std::vector<nlohmann::json> result;
        for (auto& line : lines()) {
            if (line["event"] == event)
                result.push_back(line);
        }
        return result;
    }
    std::vector<nlohmann::json> requests(const std::string& path) const
    {
        std::vector<nlohmann::json> result;
        for (auto& line : events("request")) {
            if (line["path"] == path)
                result.push_back(line);
        }
        return result;
    }
    // Waits until `count` lines of `event` have been logged.
    bool waitFor(const std::string& event, std::size_t count = 1,
        std::chrono::milliseconds timeout = std::chrono::seconds(10)) const
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (events(event).size() < count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

private:
    std::filesystem::path path_;
};

// Everything below `top`, one line per entry in name order: "name/" for a
// folder, "name = content" for a file, "name -> target" for a link (never
// followed), with `top` itself written "~" in a link's target; nothing when
// `top` is gone.
inline std::vector<std::string> treeOf(const std::filesystem::path& top)
{
    std::vector<std::string> lines;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(top, error)) {
        std::string name = entry.path().lexically_relative(top).string();
        if (entry.is_symlink()) {
            std::string target = std::filesystem::read_symlink(entry.path()).string();
            if (target.starts_with(top.string()))
                target.replace(0, top.string().size(), "~");
            lines.push_back(name + " -> " + target);
        } else if (entry.is_directory()) {
            lines.push_back(name + "/");
        } else {
            lines.push_back(name + " = " + readWholeFile(entry.path()).value_or("<unreadable>"));
        }
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Writes `content` to `path`, making the folders on the way.
inline void placeFile(const std::filesystem::path& path, const std::string& content)
{
    std::filesystem::create_directories(path.parent_path());
    ASSERT_TRUE(writeFileAtomically(path, content));
}

} // namespace mirel::llama::testing
