// A model of the user's own, installed as the README says: a fresh home, a
// copy of the installation with the shipped catalog, a GGUF file somewhere,
// then scripts/use-own-model.sh and a first question through the page
// bridge, answered by the fake llama-server beside the programs.

#include <fstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "common/crypto/digest.h"
#include "common/fs/files.h"
#include "native/llama/testing/ServiceHarness.h"
#include "tests/e2e/desktop_bridge.h"
#include "tests/e2e/omni_installation.h"
#include "tests/support/child_harness.h"

namespace mirel {
namespace {

using nlohmann::json;
using testing::ChildHarness;

class OwnModel : public testing::DesktopBridge {
protected:
    void SetUp() override
    {
        DesktopBridge::SetUp();
        // The programs beside each other, the resource folder beside them.
        std::filesystem::create_directories(installation_);
        for (const char* program : {"mirel-desktop", "mirel-llama"})
            std::filesystem::copy_file(testing::buildDirectory() / "bundle" / program, installation_ / program);
        std::filesystem::copy_file(testing::buildDirectory() / "fakes/llama-server", installation_ / "llama-server");
        std::filesystem::create_directories(resources_ / "runtime");
        std::filesystem::copy_file(
            testing::buildDirectory() / "bundle/resources/runtime/catalog.json", resources_ / "runtime/catalog.json");
        std::filesystem::create_directory_symlink(resources_.path(), installation_ / "resources");
        program_ = installation_ / "mirel-desktop";
    }

    // The folders as a user's session has them: HOME alone decides, and
    // the resources are those beside the programs.
    std::vector<std::pair<std::string, std::string>> userEnvironment(
        std::vector<std::pair<std::string, std::string>> extra = {}) const
    {
        auto all = environment(std::move(extra));
        std::erase_if(all, [](const auto& entry) {
            return entry.first.starts_with("XDG_") || entry.first == "MIREL_RESOURCE_DIR";
        });
        return all;
    }

    // Runs the script as the README shows it; its exit status and output.
    std::pair<std::optional<ExitStatus>, std::string> useOwnModel(
        const std::vector<std::string>& arguments, std::optional<std::filesystem::path> folder = std::nullopt)
    {
        std::vector<std::string> all = {(testing::sourceDirectory() / "scripts/use-own-model.sh").string()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        ChildHarness script({"/bin/bash", all, userEnvironment(), std::move(folder), true});
        std::string output;
        while (auto line = script.readLine(std::chrono::seconds(30)))
            output += *line + "\n";
        return {script.waitExit(std::chrono::seconds(30)), output + script.standardError()};
    }

    json catalogNow() const { return json::parse(std::ifstream(resources_ / "runtime/catalog.json")); }
    std::filesystem::path models() const
    {
        return home_ / ".local/share/com.mirel.desktop/models/LiquidAI--LFM3-Omni-2B-GGUF";
    }

    std::filesystem::path installation_ = home_ / "Mirel";
};

TEST_F(OwnModel, AFileOfTheUsersOwnAnswersTheFirstQuestion)
{
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
        ::unsetenv(name);
    const std::string weights = "GGUF weights of the user's own";
    auto file = home_ / "Downloads/my-model.gguf";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << weights;

    auto [status, output] = useOwnModel({file.string(), installation_.string()});
    ASSERT_TRUE(status && status->exitedWith(0)) << output;

    // What the script did, as the README lists it.
    json catalog = json::parse(std::ifstream(resources_ / "runtime/catalog.json"));
    const json& entry = catalog.at(0);
    EXPECT_EQ(entry["id"], testing::kOmni);
    EXPECT_EQ(entry["files"], json::array({{{"path", "LFM3-Omni-2B-Q4_K_M.gguf"}, {"size", weights.size()},
                                  {"hash", sha256Hex(weights).value()}, {"sha256", true}}}));
    EXPECT_EQ(entry["capabilities"], json::array({"chat"}));
    auto models = home_ / ".local/share/com.mirel.desktop/models/LiquidAI--LFM3-Omni-2B-GGUF";
    EXPECT_EQ(std::filesystem::read_symlink(models / "LFM3-Omni-2B-Q4_K_M.gguf"), file);
    std::ifstream installed(models / ".installed");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(installed), {}), testing::kOmniRevision);

    // A run again changes nothing.
    auto again = useOwnModel({file.string(), installation_.string()});
    ASSERT_TRUE(again.first && again.first->exitedWith(0)) << again.second;
    EXPECT_EQ(json::parse(std::ifstream(resources_ / "runtime/catalog.json")), catalog);

    llama::testing::FakeServerLog serverLog(home_ / "server-log.jsonl");
    std::ofstream(home_ / "script.json") << json({{"chat",
        {{{"body", testing::completion({{"role", "assistant"}, {"content", "Hello from your model."}}, 20)}}}}});
    script("await config\n");
    desktop_.emplace(ChildHarness::Options{program_, arguments_,
        userEnvironment({{"MIREL_TEST_HARDWARE_PROFILE", llama::testing::kRoomyMachine},
            {"MIREL_FAKE_LLAMA_SCRIPT", (home_ / "script.json").string()},
            {"MIREL_FAKE_LLAMA_LOG", serverLog.path().string()}}),
        {}, false});
    ASSERT_TRUE(desktop_->started()) << desktop_->startError();
    json answer = call(1, "chat",
        {{"model", testing::kOmni}, {"messages", {{{"role", "user"}, {"content", "Hello?"}}}},
            {"conversationContext", {{"agentId", "agent-1"}, {"conversationId", "tab-1"}}}});
    EXPECT_EQ(answer, json({{"id", 1}, {"resolve", "Hello from your model."}}));
    auto chats = serverLog.requests("/v1/chat/completions");
    ASSERT_EQ(chats.size(), 1u);
}

TEST_F(OwnModel, TheScriptRefusesWhatItCannotInstall)
{
    auto text = home_ / "notes.txt";
    std::ofstream(text) << "not a model";
    auto namedLikeAModel = home_ / "notes.gguf";
    std::ofstream(namedLikeAModel) << "not a model either";
    auto pipe = home_ / "pipe.gguf";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    auto device = home_ / "device.gguf";
    std::filesystem::create_symlink("/dev/zero", device);
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
    };
    const std::vector<Case> cases = {
        {"no file", {}},
        {"a missing file", {(home_ / "missing.gguf").string(), installation_.string()}},
        {"not GGUF", {text.string(), installation_.string()}},
        {"text named .gguf", {namedLikeAModel.string(), installation_.string()}},
        {"a named pipe", {pipe.string(), installation_.string()}},
        {"a device behind a link", {device.string(), installation_.string()}},
        {"no catalog", {text.string(), (home_ / "nowhere").string()}},
    };
    auto shipped = json::parse(std::ifstream(resources_ / "runtime/catalog.json"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [status, output] = useOwnModel(c.arguments);
        ASSERT_TRUE(status);
        EXPECT_FALSE(status->exitedWith(0));
        EXPECT_FALSE(output.empty());
    }
    EXPECT_EQ(json::parse(std::ifstream(resources_ / "runtime/catalog.json")), shipped);
    EXPECT_FALSE(std::filesystem::exists(home_ / ".local/share/com.mirel.desktop/models"));
}

// Names a shell script must take care with: a backslash and a line break
// (which sha256sum escapes in its output line) and a leading dash (which
// realpath would read as an option). Each installs with the file's own
// digest, and a run again replaces the link with a word.
TEST_F(OwnModel, TheScriptTakesAnyFileName)
{
    auto folder = home_ / "Downloads";
    std::filesystem::create_directories(folder);
    struct Case {
        const char* name;
        std::string file;
    };
    const std::vector<Case> cases = {
        {"a backslash", "back\\slash.gguf"},
        {"a line break", "two\nlines.gguf"},
        {"a leading dash", "-dash.gguf"},
    };
    std::optional<std::filesystem::path> previous;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string weights = std::string("GGUF weights called ") + c.name;
        std::ofstream(folder / c.file) << weights;
        // Relative, as typed in the folder: the dash comes first.
        auto [status, output] = useOwnModel({c.file, installation_.string()}, folder);
        ASSERT_TRUE(status && status->exitedWith(0)) << output;
        EXPECT_EQ(catalogNow().at(0)["files"][0]["hash"], sha256Hex(weights).value());
        EXPECT_EQ(std::filesystem::read_symlink(models() / "LFM3-Omni-2B-Q4_K_M.gguf"), folder / c.file);
        if (previous) {
            EXPECT_NE(output.find("Replacing the link to " + previous->string() + "."), std::string::npos) << output;
        }
        previous = folder / c.file;
    }
}

// What fails after the checks leaves the catalog as it was: a data folder
// that is a file, and model weights already at the link's place, which are
// never replaced. A catalog that is written keeps its permissions.
TEST_F(OwnModel, TheCatalogChangesOnlyWhenTheModelIsInPlace)
{
    auto file = home_ / "my-model.gguf";
    std::ofstream(file) << "GGUF weights of the user's own";
    std::filesystem::permissions(resources_ / "runtime/catalog.json",
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read
            | std::filesystem::perms::others_read);
    const json shipped = catalogNow();

    std::filesystem::create_directories(home_ / ".local");
    std::ofstream(home_ / ".local/share") << "a file where a folder belongs";
    auto [status, output] = useOwnModel({file.string(), installation_.string()});
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->exitedWith(0)) << output;
    EXPECT_EQ(catalogNow(), shipped);
    std::filesystem::remove(home_ / ".local/share");

    std::filesystem::create_directories(models());
    std::ofstream(models() / "LFM3-Omni-2B-Q4_K_M.gguf") << "downloaded weights";
    auto refused = useOwnModel({file.string(), installation_.string()});
    ASSERT_TRUE(refused.first);
    EXPECT_FALSE(refused.first->exitedWith(0)) << refused.second;
    EXPECT_NE(refused.second.find("already holds a model file"), std::string::npos) << refused.second;
    EXPECT_EQ(catalogNow(), shipped);
    EXPECT_EQ(readWholeFile(models() / "LFM3-Omni-2B-Q4_K_M.gguf"), "downloaded weights");
    EXPECT_FALSE(std::filesystem::exists(models() / ".installed"));

    std::filesystem::remove(models() / "LFM3-Omni-2B-Q4_K_M.gguf");
    auto installed = useOwnModel({file.string(), installation_.string()});
    ASSERT_TRUE(installed.first && installed.first->exitedWith(0)) << installed.second;
    EXPECT_NE(catalogNow(), shipped);
    EXPECT_EQ(std::filesystem::status(resources_ / "runtime/catalog.json").permissions()
            & std::filesystem::perms::all,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read
            | std::filesystem::perms::others_read);
}

} // namespace
} // namespace mirel
