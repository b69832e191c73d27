// A model of the user's own, installed as docs/own-model.md says: a fresh
// home, a copy of the installation with the shipped catalog, a GGUF file
// somewhere, then scripts/use-own-model.sh and a first question through the
// page bridge, answered by the fake llama-server beside the programs.

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/crypto/digest.h"
#include "common/fs/files.h"
#include "native/llama/testing/ServiceHarness.h"
#include "tests/support/child_harness.h"
#include "tests/support/own_model_fixture.h"
#include "tests/support/process_tree.h"
#include "tests/support/shell_command.h"
#include "tests/support/wait_for.h"

namespace mirel {
namespace {

using nlohmann::json;
using testing::ChildHarness;
using testing::OwnModel;
using testing::expectRefusal;

TEST_F(OwnModel, AFileOfTheUsersOwnAnswersTheFirstQuestion)
{
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
        ::unsetenv(name);
    const std::string weights = llama::testing::tinyGguf("weights of the user's own");
    auto file = home_ / "Downloads/my-model.gguf";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << weights;
    const json shipped = catalogNow();

    auto [status, output] = useOwnModel({file.string(), installation_.string()});
    ASSERT_TRUE(status && status->exitedWith(0)) << output;

    // What the script did, as docs/own-model.md lists it: the installation's
    // catalog as it was, the user's own record beside the link.
    const json catalog = json::parse(std::ifstream(resources_ / "runtime/catalog.json"));
    EXPECT_EQ(catalog, shipped);
    auto models = home_ / ".local/share/com.mirel.desktop/models/LiquidAI--LFM3-Omni-2B-GGUF";
    EXPECT_EQ(linkedFile(), file);
    std::ifstream installed(models / ".installed");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(installed), {}), testing::kOmniRevision);
    EXPECT_EQ(recordNow(), recordOf(weights));

    // A run again changes nothing. Run while a Mirel holds its instance
    // lock, it says that Mirel takes the model when it starts again.
    {
        testing::ChildHarness running({.executable = "/usr/bin/flock",
            .arguments = {"--close", (models.parent_path().parent_path() / "instance.lock").string(), "-c",
                "echo held; exec cat"}});
        ASSERT_EQ(running.readLine(std::chrono::seconds(10)), "held");
        auto again = useOwnModel({file.string(), installation_.string()});
        ASSERT_TRUE(again.first && again.first->exitedWith(0)) << again.second;
        EXPECT_NE(again.second.find("\nMirel is running: quit it and start it again (bash scripts/start.sh) to use this "
                                    "model.\n"),
            std::string::npos)
            << again.second;
        running.kill(SIGKILL);
        running.waitExit();
    }
    EXPECT_EQ(json::parse(std::ifstream(resources_ / "runtime/catalog.json")), catalog);
    EXPECT_EQ(recordNow(), recordOf(weights));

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

// A GGUF file cut short, or the four bytes "GGUF" alone, installed by a
// script of an installation that cannot check more than those four bytes
// (one built before its checker): the chat says that the user's file
// could not be loaded, where it lies and what to do, and the server is
// never asked to load it.
TEST_F(OwnModel, AGgufFileCutShortIsSaidAtTheChatWithWhatToDo)
{
    const std::string whole = llama::testing::tinyGguf("weights of the user's own");
    auto file = home_ / "Downloads/my-model.gguf";
    std::filesystem::create_directories(file.parent_path());
    llama::testing::FakeServerLog serverLog(home_ / "server-log.jsonl");
    for (const std::string& weights : {std::string("GGUF"), whole.substr(0, whole.size() - 5)}) {
        SCOPED_TRACE(weights.size());
        std::ofstream(file, std::ios::trunc | std::ios::binary) << weights;
        auto [status, output] = useOwnModel({file.string(), installation_.string()});
        ASSERT_TRUE(status && status->exitedWith(0)) << output;

        script("await config\n");
        desktop_.emplace(ChildHarness::Options{program_, arguments_,
            userEnvironment({{"MIREL_TEST_HARDWARE_PROFILE", llama::testing::kRoomyMachine},
                {"MIREL_FAKE_LLAMA_LOG", serverLog.path().string()}}),
            {}, false});
        ASSERT_TRUE(desktop_->started()) << desktop_->startError();
        for (int id : {1, 2}) {
            EXPECT_EQ(call(id, "chat",
                          {{"model", testing::kOmni}, {"messages", {{{"role", "user"}, {"content", "Hello?"}}}},
                              {"conversationContext", {{"agentId", "agent-1"}, {"conversationId", "tab-1"}}}}),
                json({{"id", id},
                    {"reject", file.string()
                            + " could not be loaded: it is damaged, cut short or not a GGUF model that llama-server "
                              "can run. Replace it with a complete model file, run scripts/use-own-model.sh again, "
                              "then restart Mirel."}}));
        }
        desktop_.reset();
        EXPECT_TRUE(serverLog.events("start").empty());
    }
}

// With the installation's checker beside its programs, the script refuses
// a GGUF file that is cut short or damaged, saying why, and the model
// installed before stays as it was.
TEST_F(OwnModel, TheScriptRefusesAGgufFileCutShort)
{
    std::filesystem::copy_file(testing::buildDirectory() / "bundle/mirel-gguf-check", installation_ / "mirel-gguf-check");
    const std::string whole = llama::testing::tinyGguf("weights of the user's own");
    auto sound = home_ / "Models/sound.gguf";
    std::filesystem::create_directories(sound.parent_path());
    std::ofstream(sound, std::ios::binary) << whole;
    auto installed = useOwnModel({sound.string(), installation_.string()});
    ASSERT_TRUE(installed.first && installed.first->exitedWith(0)) << installed.second;
    const Installed before = installedNow();

    auto damaged = home_ / "Models/damaged.gguf";
    struct Case {
        const char* name;
        std::string bytes;
        std::string why;
    };
    const std::vector<Case> cases{
        {"the magic alone", "GGUF", "it ends inside its header"},
        {"cut short", whole.substr(0, whole.size() - 5),
            "it ends inside the data of tensor 1 of 1: the file is cut short"},
        {"no tensors", whole.substr(0, 8) + std::string(8, '\0') + whole.substr(16), "it holds no tensors"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(damaged, std::ios::trunc | std::ios::binary) << c.bytes;
        expectRefusal(useOwnModel({damaged.string(), installation_.string()}),
            damaged.string() + " is not a complete GGUF model: " + c.why
                + ". Replace it with a complete model file, then run this script again.");
        EXPECT_EQ(installedNow(), before);
    }
}

// What the script cannot install is said by the name the user gave it
// (never what a link leads to), as what it is, and nothing is written.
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
    auto folder = home_ / "Models";
    std::filesystem::create_directories(folder / "inside.gguf");
    auto toAFolder = home_ / "folder.gguf";
    std::filesystem::create_symlink(folder, toAFolder);
    auto toText = home_ / "linked.gguf";
    std::filesystem::create_symlink(namedLikeAModel, toText);
    auto toAName = home_ / "link-to-a-name";
    std::filesystem::create_symlink(text, toAName);
    const std::string usage = "Usage: " + (testing::sourceDirectory() / "scripts/use-own-model.sh").string()
        + " WEIGHTS.gguf [INSTALLATION]";
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string said;
        int status = 1;
    };
    auto given = [&](const std::filesystem::path& file) {
        return std::vector<std::string>{file.string(), installation_.string()};
    };
    const std::vector<Case> cases = {
        {"no file", {}, usage, 2},
        {"a missing file", given(home_ / "missing.gguf"), (home_ / "missing.gguf").string() + " does not exist."},
        {"not GGUF", given(text), text.string() + " is not a GGUF file (.gguf)."},
        {"text named .gguf", given(namedLikeAModel),
            namedLikeAModel.string() + " is not a GGUF file: it does not start with \"GGUF\"."},
        {"a link to text named .gguf", given(toText),
            toText.string() + " is not a GGUF file: it does not start with \"GGUF\"."},
        {"a link to text named otherwise", given(toAName), toAName.string() + " is not a GGUF file (.gguf)."},
        {"a named pipe", given(pipe), pipe.string() + " is a pipe, not a model file."},
        {"a device behind a link", given(device), device.string() + " is a device, not a model file."},
        {"a folder", given(folder / "inside.gguf"), (folder / "inside.gguf").string() + " is a folder, not a model file."},
        {"a folder behind a link", given(toAFolder), toAFolder.string() + " is a folder, not a model file."},
        {"no catalog", {text.string(), (home_ / "nowhere").string()},
            "No catalog at " + (home_ / "nowhere/resources/runtime/catalog.json").string()
                + ": build Mirel first (bash scripts/build.sh --release)."},
    };
    auto shipped = json::parse(std::ifstream(resources_ / "runtime/catalog.json"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [status, output] = useOwnModel(c.arguments);
        ASSERT_TRUE(status);
        EXPECT_TRUE(status->exitedWith(c.status)) << output;
        EXPECT_EQ(output, c.said + "\n");
    }
    EXPECT_EQ(json::parse(std::ifstream(resources_ / "runtime/catalog.json")), shipped);
    EXPECT_FALSE(std::filesystem::exists(home_ / ".local/share/com.mirel.desktop/models"));
}

// Names a shell script must take care with: a backslash and a line break
// (which sha256sum escapes in its output line) and a leading dash (which
// realpath would read as an option); and a name ending in .gguf that is a
// link to a file named otherwise. Each installs with the file's own
// digest, and a run again replaces the link with a word.
TEST_F(OwnModel, TheScriptTakesAnyFileName)
{
    auto folder = home_ / "Downloads";
    std::filesystem::create_directories(folder);
    struct Case {
        const char* name;
        std::string file;
        std::string target = {}; // where the file lies, when `file` is a link to it
    };
    const std::vector<Case> cases = {
        {"a backslash", "back\\slash.gguf"},
        {"a line break", "two\nlines.gguf"},
        {"a leading dash", "-dash.gguf"},
        // As a model hub's cache keeps a model: the name a link's, the
        // file named by its hash.
        {"a link named .gguf to a file named otherwise", "snapshot.gguf", "blobs/5f0e2d"},
    };
    std::filesystem::create_directories(folder / "blobs");
    std::optional<std::filesystem::path> previous;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string weights = std::string("GGUF weights called ") + c.name;
        const auto file = folder / (c.target.empty() ? c.file : c.target);
        std::ofstream(file) << weights;
        if (!c.target.empty())
            std::filesystem::create_symlink(file, folder / c.file);
        // Relative, as typed in the folder: the dash comes first.
        auto [status, output] = useOwnModel({c.file, installation_.string()}, folder);
        ASSERT_TRUE(status && status->exitedWith(0)) << output;
        EXPECT_EQ(recordNow(), recordOf(weights));
        EXPECT_EQ(linkedFile(), file);
        if (previous) {
            EXPECT_NE(output.find("Replacing the link to " + previous->string() + "."), std::string::npos) << output;
        }
        previous = file;
    }
}

// What fails after the checks leaves the install as it was: a data folder
// that is a file, and model weights already at the link's place, which are
// never replaced (the sentence says to move them away: a removal in Mirel
// would take them). The installation's catalog is never written, also
// when the model is in place.
TEST_F(OwnModel, TheRecordChangesOnlyWhenTheModelIsInPlace)
{
    auto file = home_ / "my-model.gguf";
    std::ofstream(file) << "GGUF weights of the user's own";
    std::filesystem::permissions(resources_ / "runtime/catalog.json",
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read
            | std::filesystem::perms::others_read);
    const json shipped = catalogNow();
    const std::string shippedText = readWholeFile(resources_ / "runtime/catalog.json").value();

    std::filesystem::create_directories(home_ / ".local");
    std::ofstream(home_ / ".local/share") << "a file where a folder belongs";
    auto [status, output] = useOwnModel({file.string(), installation_.string()});
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->exitedWith(0)) << output;
    EXPECT_EQ(catalogNow(), shipped);
    std::filesystem::remove(home_ / ".local/share");

    std::filesystem::create_directories(models());
    std::ofstream(models() / "LFM3-Omni-2B-Q4_K_M.gguf") << "downloaded weights";
    expectRefusal(useOwnModel({file.string(), installation_.string()}),
        (models() / "LFM3-Omni-2B-Q4_K_M.gguf").string()
            + " already holds a model file. If Mirel downloaded it, remove the model in Mirel; a file of yours stays there whatever Mirel does, so move it out of that folder yourself. Then run this script again.");
    EXPECT_EQ(catalogNow(), shipped);
    EXPECT_EQ(readWholeFile(models() / "LFM3-Omni-2B-Q4_K_M.gguf"), "downloaded weights");
    EXPECT_FALSE(std::filesystem::exists(models() / ".installed"));
    EXPECT_FALSE(std::filesystem::exists(models() / ".own-model.json"));

    std::filesystem::remove(models() / "LFM3-Omni-2B-Q4_K_M.gguf");
    auto installed = useOwnModel({file.string(), installation_.string()});
    ASSERT_TRUE(installed.first && installed.first->exitedWith(0)) << installed.second;
    EXPECT_EQ(recordNow(), recordOf("GGUF weights of the user's own"));
    EXPECT_EQ(readWholeFile(resources_ / "runtime/catalog.json"), shippedText);
    EXPECT_EQ(std::filesystem::status(resources_ / "runtime/catalog.json").permissions()
            & std::filesystem::perms::all,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read
            | std::filesystem::perms::others_read);
}

// A file inside Mirel's own folders would go with them: removing the model
// deletes its folder whole, and an update replaces the installation. Each
// is refused with a sentence, also when the name given is a link from
// elsewhere, and nothing changes.
TEST_F(OwnModel, TheScriptRefusesAFileInMirelsOwnFolders)
{
    const auto data = home_ / ".local/share";
    struct Case {
        const char* name;
        std::filesystem::path file;
        std::filesystem::path folder; // named by the sentence
    };
    const std::vector<Case> cases = {
        {"the model's own folder", models() / "my-weights.gguf", data / "com.mirel.desktop"},
        {"another model's folder", data / "com.mirel.desktop/models/acme--other/w.gguf", data / "com.mirel.desktop"},
        {"the voice models", data / "Mirel/Models/voice.gguf", data / "Mirel"},
        {"the cache", home_ / ".cache/com.mirel.desktop/w.gguf", home_ / ".cache/com.mirel.desktop"},
        {"the installation", installation_ / "w.gguf", installation_},
    };
    const json shipped = catalogNow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directories(c.file.parent_path());
        std::ofstream(c.file) << "GGUF the user's weights";
        auto link = home_ / "Downloads/link.gguf";
        std::filesystem::create_directories(link.parent_path());
        std::filesystem::remove(link);
        std::filesystem::create_symlink(c.file, link);
        for (const auto& given : {c.file, link}) {
            expectRefusal(useOwnModel({given.string(), installation_.string()}),
                c.file.string() + " lies in Mirel's own folder " + c.folder.string()
                    + ", where removing the model (or an update) would delete it. Move it elsewhere, for example to "
                      "~/Models, then run this script again.");
        }
        EXPECT_EQ(readWholeFile(c.file), "GGUF the user's weights");
        EXPECT_EQ(catalogNow(), shipped);
        EXPECT_FALSE(std::filesystem::exists(models() / "LFM3-Omni-2B-Q4_K_M.gguf", error_));
        EXPECT_FALSE(std::filesystem::exists(models() / ".installed"));
    }
}

// What the script cannot use is said in a sentence, never in a tool's own
// words (realpath's, jq's), and leaves the catalog as it was.
TEST_F(OwnModel, WhatTheScriptCannotUseIsSaidInASentence)
{
    auto weights = home_ / "my-model.gguf";
    std::ofstream(weights) << "GGUF weights of the user's own";
    auto catalog = resources_ / "runtime/catalog.json";
    const std::string shipped = readWholeFile(catalog).value();
    // As the script names it: below the installation.
    const auto named = installation_ / "resources/runtime/catalog.json";
    const std::string unusable = named.string()
        + " cannot be read as Mirel's model catalog. Delete it and build Mirel again (bash scripts/build.sh "
          "--release), which puts the shipped catalog back, then run this script again.";
    struct Case {
        const char* name;
        std::function<std::string()> arrange; // answers the file to give the script
        std::function<std::string()> expected;
    };
    auto catalogText = [&](const std::string& text) {
        return [&, text] {
            std::filesystem::remove(catalog);
            std::ofstream(catalog) << text;
            return weights.string();
        };
    };
    const std::vector<Case> cases = {
        {"a loop of links",
            [&] {
                std::filesystem::create_symlink(home_ / "b.gguf", home_ / "a.gguf");
                std::filesystem::create_symlink(home_ / "a.gguf", home_ / "b.gguf");
                return (home_ / "a.gguf").string();
            },
            [&] { return (home_ / "a.gguf").string() + " leads round in a loop of symbolic links."; }},
        {"a link to nothing",
            [&] {
                std::filesystem::create_symlink(home_ / "gone.gguf", home_ / "link.gguf");
                return (home_ / "link.gguf").string();
            },
            [&] { return (home_ / "link.gguf").string() + " is a link to " + (home_ / "gone.gguf").string() + ", which does not exist."; }},
        {"a catalog that is not JSON", catalogText("[{\"id\": "), [&] { return unusable; }},
        {"a catalog that is no list of models", catalogText("{\"models\": []}"), [&] { return unusable; }},
        {"an empty catalog", catalogText("[]"), [&] { return unusable; }},
        {"an id that leaves the models folder",
            catalogText(R"([{"id": "../..", "revision": "r", "files": [{"path": "w.gguf"}]}])"), [&] { return unusable; }},
        {"a file path that leaves the model's folder",
            catalogText(R"([{"id": "acme/model", "revision": "r", "files": [{"path": "../../w.gguf"}]}])"),
            [&] { return unusable; }},
        {"a folder at the catalog",
            [&] {
                std::filesystem::remove(catalog);
                std::filesystem::create_directory(catalog);
                return weights.string();
            },
            [&] { return unusable; }},
        {"a loop of links at the catalog",
            [&] {
                std::filesystem::remove_all(catalog);
                std::filesystem::create_symlink(catalog, catalog);
                return weights.string();
            },
            [&] {
                return named.string() + " leads round in a loop of symbolic links: remove the loop, then run this script again.";
            }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string given = c.arrange();
        expectRefusal(useOwnModel({given, installation_.string()}), c.expected());
        std::filesystem::remove_all(catalog);
        std::ofstream(catalog) << shipped;
    }
    EXPECT_FALSE(std::filesystem::exists(models()));
}

// A pipe given for the model file (standard input, or "<(cat model.gguf)"
// in bash, whose name leads to no path) is said as what it is, by the name
// it was given: no file the script can read.
TEST_F(OwnModel, APipeGivenForTheModelFileIsSaidToBeNoFile)
{
    auto weights = home_ / "model.gguf";
    std::ofstream(weights) << "GGUF weights of the user's own";
    expectRefusal(useOwnModel({"/dev/stdin", installation_.string()}), "/dev/stdin is a pipe, not a model file.");

    ChildHarness substituted({"/bin/bash",
        {"-c", "exec /bin/bash \"$0\" <(cat \"$1\") \"$2\"",
            (testing::sourceDirectory() / "scripts/use-own-model.sh").string(), weights.string(),
            installation_.string()},
        userEnvironment(), std::nullopt, true});
    std::string output;
    while (auto line = substituted.readLine(std::chrono::seconds(30)))
        output += *line + "\n";
    auto status = substituted.waitExit(std::chrono::seconds(30));
    output += substituted.standardError();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exitedWith(1)) << output;
    EXPECT_TRUE(std::regex_match(output, std::regex("/dev/fd/[0-9]+ is a pipe, not a model file\\.\n"))) << output;
    EXPECT_FALSE(std::filesystem::exists(models()));
}

// Hashing several gigabytes takes a minute or more: the script says how far
// it has come every two seconds. While one run is at it, another is turned
// away at once (two at once could leave the link of one and the catalog of
// the other); and a hash that fails is said in a sentence. The file is
// sparse and its reader is stopped by the test, so the run lasts as long
// as the test needs on any machine.
TEST_F(OwnModel, ALongHashShowsProgressAndKeepsOtherRunsOut)
{
    auto large = home_ / "large.gguf";
    makeLargeWeights(large);
    auto small = home_ / "small.gguf";
    std::ofstream(small) << "GGUF small weights";
    const json shipped = catalogNow();

    testing::ChildHarness first({"/bin/bash",
        {(testing::sourceDirectory() / "scripts/use-own-model.sh").string(), large.string(), installation_.string()},
        userEnvironment(), std::nullopt, true});
    ASSERT_TRUE(first.started());
    const pid_t hasher = hasherOf(first);
    ASSERT_GT(hasher, 0) << first.standardError();
    ASSERT_EQ(::kill(hasher, SIGSTOP), 0);
    std::regex progress("(^|\n)[0-9]+% hashed\n");
    EXPECT_TRUE(testing::waitFor(
        [&] { return std::regex_search(first.standardError(), progress); }, std::chrono::seconds(20)))
        << first.standardError();

    expectRefusal(useOwnModel({small.string(), installation_.string()}),
        "Another run of use-own-model.sh is installing a model now. Run this one again once it has finished.");

    ASSERT_EQ(::kill(hasher, SIGKILL), 0);
    auto status = first.waitExit(std::chrono::seconds(20));
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exitedWith(1));
    std::string said = first.standardError();
    EXPECT_TRUE(said.ends_with("Could not read " + large.string()
        + " to compute its SHA-256. Check the file and the disk it is on, then run this script again.\n"))
        << said;
    EXPECT_EQ(catalogNow(), shipped);
    EXPECT_FALSE(std::filesystem::exists(models() / "LFM3-Omni-2B-Q4_K_M.gguf", error_));

    // The lock went with the first run.
    auto installed = useOwnModel({small.string(), installation_.string()});
    EXPECT_TRUE(installed.first && installed.first->exitedWith(0)) << installed.second;
}


// A user who moved the models folder to a bigger disk (a link to a folder
// there) may keep their own file on that disk, but not inside the folder
// the link leads to, where removing a model or cleaning up after a download
// deletes files: the script follows every link on the way. A model folder
// that is itself a link would put Mirel's own files among the user's, and is
// refused too. Nothing of Mirel's lands in a folder of the user's, and the
// user's files stay as they were.
TEST_F(OwnModel, TheModelsFolderMayLeadElsewhereButNeverToTheUsersFile)
{
    namespace fs = std::filesystem;
    const fs::path disk = home_ / "big/models";
    const fs::path mine = home_ / "MyModels";
    const fs::path modelsLink = home_ / ".local/share/com.mirel.desktop/models";
    const std::string onDisk = "LiquidAI--LFM3-Omni-2B-GGUF";
    auto refusedIn = [](const fs::path& file, const fs::path& folder) {
        return file.string() + " lies in Mirel's own folder " + folder.string()
            + ", where removing the model (or an update) would delete it. Move it elsewhere, for example to ~/Models, "
              "then run this script again.";
    };
    const std::string modelFolderIsALink = models().string() + " is a symbolic link to " + mine.string()
        + ", but Mirel keeps its own files for the model (.installed and the link to your file) in a folder of its "
          "own. Remove the link (what it leads to stays as it is), then run this script again.";
    struct Case {
        const char* name;
        bool modelFolderLink; // else the models folder leads to the disk
        fs::path file;        // made, with notes beside it
        fs::path given;       // as typed
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"the file in the model's folder on the disk", false, disk / onDisk / "mine.gguf", disk / onDisk / "mine.gguf",
            refusedIn(disk / onDisk / "mine.gguf", disk)},
        {"the same file named through the link", false, disk / onDisk / "mine.gguf", modelsLink / onDisk / "mine.gguf",
            refusedIn(disk / onDisk / "mine.gguf", disk)},
        {"the file in another model's folder on the disk", false, disk / "acme--other/w.gguf",
            disk / "acme--other/w.gguf", refusedIn(disk / "acme--other/w.gguf", disk)},
        {"a model folder that leads to the user's folder with the file", true, mine / "mine.gguf", mine / "mine.gguf",
            modelFolderIsALink},
        {"a model folder that leads to the user's folder, the file elsewhere", true, home_ / "Models/m.gguf",
            home_ / "Models/m.gguf", modelFolderIsALink},
    };
    const json shipped = catalogNow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& folder : {home_ / ".local", home_ / "big", mine, home_ / "Models"})
            fs::remove_all(folder);
        fs::create_directories(modelsLink.parent_path());
        fs::create_directories(disk);
        fs::create_directories(mine);
        if (c.modelFolderLink) {
            fs::create_directories(models().parent_path());
            fs::create_directory_symlink(mine, models());
        } else {
            fs::create_directory_symlink(disk, modelsLink);
        }
        fs::create_directories(c.file.parent_path());
        std::ofstream(c.file) << "GGUF the user's weights";
        std::ofstream(c.file.parent_path() / "notes.txt") << "the user's notes";

        expectRefusal(useOwnModel({c.given.string(), installation_.string()}), c.expected);
        EXPECT_EQ(readWholeFile(c.file), "GGUF the user's weights");
        EXPECT_EQ(readWholeFile(c.file.parent_path() / "notes.txt"), "the user's notes");
        EXPECT_EQ(catalogNow(), shipped);
        for (const auto& folder : {disk / onDisk, mine}) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "LFM3-Omni-2B-Q4_K_M.gguf"))) << folder;
            EXPECT_FALSE(fs::exists(folder / ".installed")) << folder;
        }
    }

    // The file outside it: installed, with Mirel's own files on the disk.
    for (const auto& folder : {home_ / ".local", home_ / "big", mine, home_ / "Models"})
        fs::remove_all(folder);
    fs::create_directories(modelsLink.parent_path());
    fs::create_directories(disk);
    fs::create_directory_symlink(disk, modelsLink);
    const fs::path file = home_ / "Models/m.gguf";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "GGUF the user's weights";
    auto installed = useOwnModel({file.string(), installation_.string()});
    ASSERT_TRUE(installed.first && installed.first->exitedWith(0)) << installed.second;
    EXPECT_EQ(linkedFile(), file);
    EXPECT_TRUE(fs::is_symlink(disk / onDisk / "LFM3-Omni-2B-Q4_K_M.gguf"));
    EXPECT_EQ(readWholeFile(disk / onDisk / ".installed"), testing::kOmniRevision);
    EXPECT_EQ(json::parse(readWholeFile(disk / onDisk / ".own-model.json").value_or("null")),
        recordOf("GGUF the user's weights"));
    EXPECT_EQ(catalogNow(), shipped);
}

// A file that changes or goes while its SHA-256 is computed would be
// installed with a size and hash it no longer has (a removed one with a
// link to nothing): the run fails with a sentence, and the installation
// before it (link, ".installed", record, catalog) stays exactly as it was.
// So it does when a folder of the user's is put where the record goes
// meanwhile: nothing is put in place, and the user's folder stays as it is.
// The reader is stopped part way through a large sparse file, the file is
// changed, and the reader is moved to the file's end (through a copy of its
// own descriptor) so that it finishes at once on any machine.
TEST_F(OwnModel, AFileThatChangesOrGoesWhileItIsHashedIsNotInstalled)
{
    namespace fs = std::filesystem;
    auto working = home_ / "Models/working.gguf";
    fs::create_directories(working.parent_path());
    std::ofstream(working) << "GGUF the weights in use";
    auto first = useOwnModel({working.string(), installation_.string()});
    ASSERT_TRUE(first.first && first.first->exitedWith(0)) << first.second;
    const Installed before = installedNow();
    ASSERT_EQ(before.link, working);

    const fs::path large = home_ / "Downloads/large.gguf";
    const std::string changed = large.string()
        + " changed while its SHA-256 was computed. Run this script again once nothing writes to the file.";
    const std::string gone = large.string()
        + " was removed, moved or replaced while its SHA-256 was computed. Put the file back in its place, then run "
          "this script again.";
    auto writeAt = [&](std::uintmax_t offset, const std::string& bytes) {
        std::fstream out(large, std::ios::in | std::ios::out | std::ios::binary);
        out.seekp(std::streamoff(offset));
        out << bytes;
    };
    const std::string couldNotWrite = "Could not write in " + models().string()
        + ". Check that you may write there, then run this script again.";
    const fs::path record = models() / ".own-model.json";
    struct Case {
        const char* name;
        std::function<void()> change;
        std::string expected;
        std::function<void()> undo = [] {}; // before the installation is compared
    };
    const std::vector<Case> cases = {
        {"removed", [&] { fs::remove(large); }, gone},
        {"moved", [&] { fs::rename(large, home_ / "Downloads/moved.gguf"); }, gone},
        {"replaced by another file",
            [&] {
                std::ofstream(home_ / "Downloads/other.gguf") << "GGUF other weights";
                fs::rename(home_ / "Downloads/other.gguf", large);
            },
            gone},
        {"written to", [&] { writeAt(4, "changed"); }, changed},
        {"written to, its time set back",
            [&] {
                auto time = fs::last_write_time(large);
                writeAt(4, "changed");
                fs::last_write_time(large, time);
            },
            changed},
        {"grown", [&] { std::ofstream(large, std::ios::app) << "more"; }, changed},
        {"a folder put where the record goes",
            [&] {
                fs::remove(record);
                fs::create_directories(record / "the user's");
            },
            couldNotWrite,
            [&] {
                EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(record), {}),
                    std::vector<fs::path>{record / "the user's"});
                fs::remove_all(record);
                std::ofstream(record) << *before.record;
            }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(large.parent_path());
        fs::create_directories(large.parent_path());
        makeLargeWeights(large);

        ChildHarness run(running({large.string(), installation_.string()}));
        ASSERT_TRUE(run.started());
        const pid_t hasher = hasherOf(run);
        ASSERT_GT(hasher, 0) << run.standardError();
        ASSERT_TRUE(stopped(hasher));
        // Stopped before the end of what it reads.
        std::ifstream info("/proc/" + std::to_string(hasher) + "/fdinfo/0");
        std::string field;
        std::uintmax_t position = 0;
        while (info >> field && field != "pos:") {
        }
        ASSERT_TRUE(info >> position);
        ASSERT_LT(position, std::uintmax_t(4) << 30);

        c.change();
        ASSERT_TRUE(finishedAtOnce(hasher)) << std::strerror(errno);

        auto status = run.waitExit(std::chrono::seconds(60));
        ASSERT_TRUE(status);
        EXPECT_TRUE(status->exitedWith(1)) << run.standardError();
        std::string said = run.standardError();
        EXPECT_TRUE(said.ends_with(c.expected + "\n")) << said;
        c.undo();
        EXPECT_EQ(installedNow(), before);
        EXPECT_EQ(readWholeFile(working), "GGUF the weights in use");
    }
}

// An installation this user may not write (another user's, or on a disk
// mounted read-only) takes the user's model all the same: the script only
// reads its catalog, and writes nothing there. Run as root, the script sees
// the catalog's folder mounted read-only in a mount namespace of its own;
// run as another user, the folder is made read-only.
TEST_F(OwnModel, AnInstallationTheUserCannotWriteTakesTheirModel)
{
    namespace fs = std::filesystem;
    auto file = home_ / "Models/m.gguf";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "GGUF the user's weights";
    const fs::path folder = resources_ / "runtime";
    const json shipped = catalogNow();
    auto options = running({file.string(), installation_.string()});
    if (::geteuid() == 0) {
        if (!testing::runShell("unshare -m sh -c 'mount --bind \"$0\" \"$0\" && mount -o remount,ro,bind \"$0\" \"$0\"' "
                    + home_.path().string(),
                std::nullopt, true))
            GTEST_SKIP() << "no folder can be mounted read-only here";
        options.arguments.insert(options.arguments.begin(),
            {"-m", "/bin/bash", "-c",
                "mount --bind \"$0\" \"$0\" && mount -o remount,ro,bind \"$0\" \"$0\" && exec \"$@\"", folder.string(),
                options.executable.string()});
        options.executable = "/usr/bin/unshare";
    } else {
        fs::permissions(folder, fs::perms::owner_write, fs::perm_options::remove);
    }
    ChildHarness run(options);
    std::string output;
    while (auto line = run.readLine(std::chrono::seconds(30)))
        output += *line + "\n";
    auto status = run.waitExit(std::chrono::seconds(30));
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exitedWith(0)) << output << run.standardError();
    fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(catalogNow(), shipped);
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(folder), {}), std::vector<fs::path>{folder / "catalog.json"});
    EXPECT_EQ(linkedFile(), file);
    EXPECT_EQ(recordNow(), recordOf("GGUF the user's weights"));
}

// Two users of one installation, each with a file of their own, installed
// at once and then one after the other: each user's model service loads
// that user's file, and neither install changes what the other's loads.
TEST_F(OwnModel, TwoUsersOfOneInstallationEachKeepTheirOwnModel)
{
    namespace fs = std::filesystem;
    testing::TempDir otherHome;
    const json shipped = catalogNow();
    auto loads = [&](const fs::path& home) {
        llama::testing::MirelLlama service(home / ".local/share/com.mirel.desktop/models",
            resources_ / "runtime/catalog.json",
            llama::testing::ServiceOptions{.executable = installation_ / "mirel-llama"});
        return service.ask({{"action", "load"}, {"model", testing::kOmni}});
    };
    for (const bool atOnce : {true, false}) {
        SCOPED_TRACE(atOnce ? "at once" : "one after the other");
        const std::vector<std::pair<fs::path, std::string>> users = {
            {home_.path(), llama::testing::tinyGguf(std::string("the first user's weights") + (atOnce ? "" : ", again"))},
            {otherHome.path(),
                llama::testing::tinyGguf(std::string("the second user's longer weights") + (atOnce ? "" : ", again"))}};
        for (const auto& [home, weights] : users)
            std::ofstream(home / "mine.gguf") << weights;
        if (atOnce) {
            std::vector<std::unique_ptr<ChildHarness>> runs;
            for (const auto& [home, weights] : users)
                runs.push_back(std::make_unique<ChildHarness>(running({(home / "mine.gguf").string(),
                    installation_.string()}, std::nullopt, home)));
            for (auto& run : runs) {
                auto status = run->waitExit(std::chrono::seconds(30));
                ASSERT_TRUE(status && status->exitedWith(0)) << run->standardError();
            }
        } else {
            for (const auto& [home, weights] : users) {
                ChildHarness run(running({(home / "mine.gguf").string(), installation_.string()}, std::nullopt, home));
                auto status = run.waitExit(std::chrono::seconds(30));
                ASSERT_TRUE(status && status->exitedWith(0)) << run.standardError();
            }
        }
        EXPECT_EQ(catalogNow(), shipped);
        for (const auto& [home, weights] : users) {
            SCOPED_TRACE(home.string());
            EXPECT_EQ(recordNow(home), recordOf(weights));
            EXPECT_EQ(loads(home), json({{"result", true}}));
        }
    }
}

// A data disk that is full (a 1 MB tmpfs) as the second model is installed:
// the run says so in a sentence and fails, and the model installed before
// stays exactly as it was, link, ".installed" and record, so that its chat
// goes on. Mounting needs root; elsewhere the test says so and is skipped.
TEST_F(OwnModel, AFullDiskLeavesTheModelInstalledBefore)
{
    namespace fs = std::filesystem;
    const fs::path data = home_ / ".local/share";
    auto disk = mountedTmpfs(data, "size=1m");
    if (!disk)
        GTEST_SKIP() << "no tmpfs can be mounted here (it needs root)";

    auto first = home_ / "Models/first.gguf";
    auto other = home_ / "Models/other.gguf";
    fs::create_directories(first.parent_path());
    std::ofstream(first) << llama::testing::tinyGguf("the first weights");
    std::ofstream(other) << llama::testing::tinyGguf("other weights");
    auto installed = useOwnModel({first.string(), installation_.string()});
    ASSERT_TRUE(installed.first && installed.first->exitedWith(0)) << installed.second;
    const Installed before = installedNow();
    ASSERT_EQ(before.link, first);
    const std::set<fs::path> entries(fs::directory_iterator(models()), {});
    {
        // Filled to the last byte: each write that needs space fails.
        std::ofstream filler(data / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
        }
    }

    auto refused = useOwnModel({other.string(), installation_.string()});
    ASSERT_TRUE(refused.first);
    EXPECT_TRUE(refused.first->exitedWith(1)) << refused.second;
    EXPECT_TRUE(refused.second.ends_with("\nThe disk that holds " + models().string()
        + " is full. Free some space, then run this script again.\n"))
        << refused.second;
    EXPECT_EQ(installedNow(), before);
    EXPECT_EQ(std::set<fs::path>(fs::directory_iterator(models()), {}), entries);
    llama::testing::MirelLlama service(models().parent_path(), resources_ / "runtime/catalog.json",
        llama::testing::ServiceOptions{.executable = installation_ / "mirel-llama"});
    EXPECT_EQ(service.ask({{"action", "load"}, {"model", testing::kOmni}}), json({{"result", true}}));
}

// A disk with no free inode is a full disk: each step of a first install
// that needs a new folder or file (the data folder, the lock, the model
// folder, the run's folder of new files) says so, in the sentence of a
// disk without free bytes, naming the folder it could not write in, and
// the run leaves nothing of its own there. A small tmpfs is filled with
// empty files; mounting needs root, elsewhere the test says so and is
// skipped.
TEST_F(OwnModel, ADiskWithoutAFreeInodeIsSaidFull)
{
    namespace fs = std::filesystem;
    const fs::path data = home_ / ".local/share";
    const fs::path folder = data / "com.mirel.desktop";
    auto file = home_ / "Models/first.gguf";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "GGUF the first weights";
    auto full = [](const fs::path& where) {
        return "The disk that holds " + where.string() + " is full. Free some space, then run this script again.\n";
    };
    struct Case {
        const char* name;
        std::vector<fs::path> folders; // made first
        bool lock;
        fs::path named;
    };
    const std::vector<Case> cases = {
        {"no data folder yet", {}, false, folder},
        {"the data folder, no lock yet", {folder}, false, folder},
        {"the lock, no model folder yet", {folder}, true, models()},
        {"the model folder", {folder, models()}, true, models()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto disk = mountedTmpfs(data, "size=1m,nr_inodes=64");
        if (!disk)
            GTEST_SKIP() << "no tmpfs can be mounted here (it needs root)";
        for (const auto& made : c.folders)
            fs::create_directories(made);
        if (c.lock)
            std::ofstream(folder / "use-own-model.lock") << "";
        // Every inode taken: each new name fails.
        for (int i = 0; i < 1000 && std::ofstream(data / ("filler-" + std::to_string(i))); ++i) {
        }
        ASSERT_FALSE(std::ofstream(data / "one-more"));

        auto refused = useOwnModel({file.string(), installation_.string()});
        ASSERT_TRUE(refused.first);
        EXPECT_TRUE(refused.first->exitedWith(1)) << refused.second;
        EXPECT_TRUE(refused.second == full(c.named) || refused.second.ends_with("\n" + full(c.named)))
            << refused.second;
        std::error_code none;
        EXPECT_TRUE(!fs::exists(models()) || fs::is_empty(models(), none)) << c.name;
    }
}

// A run killed outright (kill -9) while it hashes takes its reader with it:
// the next run is not kept out, and nothing is left in the temporary
// folder. The reader is stopped first, so the run is still hashing on any
// machine.
TEST_F(OwnModel, AKilledRunTakesItsReaderAlong)
{
    namespace fs = std::filesystem;
    auto large = home_ / "large.gguf";
    makeLargeWeights(large);
    auto small = home_ / "small.gguf";
    std::ofstream(small) << "GGUF small weights";
    const fs::path temporary = home_ / "tmp";
    fs::create_directories(temporary);

    auto options = running({large.string(), installation_.string()});
    options.environment.emplace_back("TMPDIR", temporary.string());
    ChildHarness first(options);
    ASSERT_TRUE(first.started());
    const pid_t hasher = hasherOf(first);
    ASSERT_GT(hasher, 0) << first.standardError();
    ASSERT_EQ(::kill(hasher, SIGSTOP), 0);
    int reader = int(::syscall(SYS_pidfd_open, hasher, 0));
    ASSERT_GE(reader, 0) << std::strerror(errno);
    first.kill(SIGKILL);
    first.waitExit(std::chrono::seconds(20));
    // Gone with the script: a stopped process that SIGKILL reaches ends.
    pollfd ended{reader, POLLIN, 0};
    EXPECT_EQ(::poll(&ended, 1, 20'000), 1) << "the reader outlived the script";
    if (::poll(&ended, 1, 0) != 1)
        ::kill(hasher, SIGKILL);
    ::close(reader);

    auto installed = useOwnModel({small.string(), installation_.string()});
    EXPECT_TRUE(installed.first && installed.first->exitedWith(0)) << installed.second;
    EXPECT_EQ(recordNow(), recordOf("GGUF small weights"));
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(temporary), {}), std::vector<fs::path>{});
}

// A run killed outright once it has made its folder of new files leaves
// that folder behind, and the next run clears it: only that very folder,
// as the run that made it marked it. What stands at its name by then (a
// folder of the user's made after it was removed, a link to one), and the
// folder renamed or copied by the user, stay as they are.
TEST_F(OwnModel, TheNextRunClearsOnlyTheFolderAKilledRunMade)
{
    namespace fs = std::filesystem;
    auto killed = home_ / "killed.gguf";
    std::ofstream(killed) << "GGUF weights of a killed run";
    auto small = home_ / "small.gguf";
    std::ofstream(small) << "GGUF small weights";
    const fs::path users = home_ / "Stuff";
    auto folderOfTheUsers = [](const fs::path& folder) {
        fs::create_directories(folder / "photos");
        std::ofstream(folder / "notes.txt") << "the user's notes";
    };
    struct Case {
        const char* name;
        // Changes what the run left; answers what must stay as it is then.
        std::function<std::vector<fs::path>(const fs::path& left)> arrange;
    };
    const std::vector<Case> cases = {
        {"left as it was", [](const fs::path&) { return std::vector<fs::path>{}; }},
        {"removed, and a folder of the user's made at its name",
            [&](const fs::path& left) {
                fs::remove_all(left);
                folderOfTheUsers(left);
                return std::vector<fs::path>{left};
            }},
        {"removed, and a link to a folder of the user's put at its name",
            [&](const fs::path& left) {
                fs::remove_all(left);
                folderOfTheUsers(users);
                fs::create_directory_symlink(users, left);
                return std::vector<fs::path>{left, users};
            }},
        {"renamed by the user",
            [&](const fs::path& left) {
                fs::rename(left, models() / ".use-own-model.backup");
                return std::vector<fs::path>{models() / ".use-own-model.backup"};
            }},
        {"copied by the user",
            [&](const fs::path& left) {
                fs::copy(left, models() / ".use-own-model.Cp12Ab",
                    fs::copy_options::recursive | fs::copy_options::copy_symlinks);
                return std::vector<fs::path>{models() / ".use-own-model.Cp12Ab"};
            }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto left = killedOnceItsFolderIsMade(killed);
        ASSERT_TRUE(left);
        const std::vector<fs::path> kept = c.arrange(*left);
        std::vector<std::map<std::string, std::string>> before;
        for (const auto& path : kept)
            before.push_back(contentsOf(path));

        auto installed = useOwnModel({small.string(), installation_.string()});
        ASSERT_TRUE(installed.first && installed.first->exitedWith(0)) << installed.second;
        EXPECT_EQ(recordNow(), recordOf("GGUF small weights"));
        for (std::size_t i = 0; i < kept.size(); ++i)
            EXPECT_EQ(contentsOf(kept[i]), before[i]) << kept[i];
        std::set<fs::path> inModel(fs::directory_iterator(models()), {});
        // The three names, the link through which they lead and the folder
        // it names, which holds the model installed now.
        std::set<fs::path> expected = {models() / ".installed", models() / ".own-model.json",
            models() / "LFM3-Omni-2B-Q4_K_M.gguf", models() / ".own-model",
            models() / fs::read_symlink(models() / ".own-model")};
        for (const auto& path : kept) {
            if (path.parent_path() == models())
                expected.insert(path);
        }
        EXPECT_EQ(inModel, expected);
        for (const auto& path : kept)
            fs::remove_all(path);
    }
}

// Files and folders of the user's named as the script's own temporary ones
// are, or were in older versions of it, stay whole after a run: a name and
// a mode (this user's, readable by no one else, as mktemp makes them) prove
// nothing.
TEST_F(OwnModel, WhatOnlyBearsTheNameOfTheScriptsOwnFilesStays)
{
    namespace fs = std::filesystem;
    auto file = home_ / "mine.gguf";
    std::ofstream(file) << "GGUF the user's weights";
    const fs::path runtime = resources_ / "runtime";
    fs::create_directories(models());
    enum class Kind { File, Folder, Link };
    struct Case {
        const char* name;
        fs::path path;
        Kind kind;
    };
    const std::vector<Case> cases = {
        {"a copy of the catalog", runtime / "catalog.json.backup", Kind::File},
        {"a copy of .installed", models() / ".installed.oldrev", Kind::File},
        {"a folder of backups", models() / ".use-own-model.backup", Kind::Folder},
        {"a copy of the catalog named as mktemp names", runtime / "catalog.json.Ab3dE9", Kind::File},
        {"a copy of .installed named as mktemp names", models() / ".installed.x7Yz01", Kind::File},
        {"a folder named as mktemp names", models() / ".use-own-model.Qw12Er", Kind::Folder},
        {"a link named as mktemp names, to a file of the user's", models() / ".installed.Link01", Kind::Link},
    };
    const auto ownersOnly = fs::perms::owner_read | fs::perms::owner_write;
    const fs::path kept = home_ / "kept";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        switch (c.kind) {
        case Kind::File:
            std::ofstream(c.path) << "the user's " << c.name;
            fs::permissions(c.path, ownersOnly);
            break;
        case Kind::Folder:
            fs::create_directories(c.path / "older");
            std::ofstream(c.path / "older/installed") << "an older revision";
            std::ofstream(c.path / "notes.txt") << "the user's notes";
            fs::permissions(c.path / "notes.txt", ownersOnly);
            fs::permissions(c.path, fs::perms::owner_all);
            break;
        case Kind::Link:
            std::ofstream(kept) << "the user's file";
            fs::permissions(kept, ownersOnly);
            fs::create_symlink(kept, c.path);
            break;
        }
        const auto before = contentsOf(c.path);

        auto installed = useOwnModel({file.string(), installation_.string()});
        ASSERT_TRUE(installed.first && installed.first->exitedWith(0)) << installed.second;
        EXPECT_EQ(contentsOf(c.path), before);
        fs::remove_all(c.path);
    }
    EXPECT_EQ(readWholeFile(kept), "the user's file");
}

// Mirel's own files in the model folder replaced by a folder, or by a link to
// a folder of the user's: the script refuses in a sentence and writes
// nothing into that folder, and the model installed before stays as it was.
TEST_F(OwnModel, AFolderOrALinkWhereMirelKeepsItsOwnFileIsRefused)
{
    namespace fs = std::filesystem;
    auto working = home_ / "Models/working.gguf";
    auto other = home_ / "Models/other.gguf";
    fs::create_directories(working.parent_path());
    std::ofstream(working) << "GGUF the weights in use";
    std::ofstream(other) << "GGUF other weights";
    auto first = useOwnModel({working.string(), installation_.string()});
    ASSERT_TRUE(first.first && first.first->exitedWith(0)) << first.second;
    const fs::path users = home_ / "Stuff";
    struct Case {
        const char* name;
        const char* file;
        bool link; // else a folder
    };
    for (const Case& c : {Case{".installed, a link to a folder", ".installed", true},
             Case{".installed, a folder", ".installed", false},
             Case{"the record, a link to a folder", ".own-model.json", true},
             Case{"the record, a folder", ".own-model.json", false}}) {
        SCOPED_TRACE(c.name);
        const fs::path place = models() / c.file;
        const std::string kept = readWholeFile(place).value();
        fs::remove(place);
        fs::create_directories(users);
        if (c.link)
            fs::create_directory_symlink(users, place);
        else
            fs::create_directory(place);
        Installed before = installedNow();

        expectRefusal(useOwnModel({other.string(), installation_.string()}),
            place.string()
                + " is a folder or a link, where Mirel keeps a file of its own. Move it out of that folder, then run "
                  "this script again.");
        EXPECT_EQ(installedNow(), before);
        EXPECT_TRUE(fs::is_empty(c.link ? users : place));
        fs::remove(place);
        fs::remove_all(users);
        std::ofstream(place) << kept;
    }
}

// The link through which Mirel's own files are reached (".own-model")
// replaced by a folder of the user's, by a link to one, or by a link that
// names no folder the script makes: the script refuses in a sentence and
// writes nothing there, and the model installed before stays as it was.
// With the script's folder gone (the link leads nowhere), it installs anew.
TEST_F(OwnModel, SomethingElseAtTheScriptsOwnLinkIsRefused)
{
    namespace fs = std::filesystem;
    auto working = home_ / "Models/working.gguf";
    auto other = home_ / "Models/other.gguf";
    fs::create_directories(working.parent_path());
    std::ofstream(working) << "GGUF the weights in use";
    std::ofstream(other) << "GGUF other weights";
    auto first = useOwnModel({working.string(), installation_.string()});
    ASSERT_TRUE(first.first && first.first->exitedWith(0)) << first.second;
    const fs::path pointer = models() / ".own-model";
    const fs::path kept = fs::read_symlink(pointer);
    const fs::path users = home_ / "Stuff";
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const std::vector<Case> cases = {
        {"a folder", [&] { fs::create_directory(pointer); }},
        {"a link to a folder of the user's", [&] { fs::create_directory_symlink(users, pointer); }},
        {"a link to a folder beside, named as the script names its own",
            [&] { fs::create_directory_symlink("../.use-own-model.Ab12Cd", pointer); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(users);
        fs::remove(pointer);
        c.arrange();
        const Installed before = installedNow();
        expectRefusal(useOwnModel({other.string(), installation_.string()}),
            pointer.string() + " is not the link Mirel keeps there. Move it out of that folder, then run this script again.");
        EXPECT_EQ(installedNow(), before);
        EXPECT_TRUE(fs::is_empty(users));
        EXPECT_TRUE(fs::exists(models() / kept)) << "the folder of the model installed is gone";
        fs::remove_all(pointer);
        fs::remove_all(users);
        fs::create_directory_symlink(kept, pointer);
        EXPECT_EQ(linkedFile(), working);
    }

    fs::remove_all(models() / kept);
    auto again = useOwnModel({other.string(), installation_.string()});
    ASSERT_TRUE(again.first && again.first->exitedWith(0)) << again.second;
    EXPECT_EQ(linkedFile(), other);
    EXPECT_EQ(recordNow(), recordOf("GGUF other weights"));
}

// An installation whose catalog an older version of the script filled in
// with the user's file (and no record beside the link) goes on serving the
// user who installed then, and the script, run again, leaves that catalog
// as it is.
TEST_F(OwnModel, ACatalogAnOlderScriptFilledInStillServesItsUser)
{
    const std::string weights = llama::testing::tinyGguf("weights installed by an older script");
    auto file = home_ / "Models/old.gguf";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << weights;
    json catalog = catalogNow();
    catalog[0]["files"] = json::array({{{"path", "LFM3-Omni-2B-Q4_K_M.gguf"}, {"size", weights.size()},
        {"hash", sha256Hex(weights).value()}, {"sha256", true}}});
    catalog[0]["downloadBytes"] = weights.size();
    catalog[0]["capabilities"] = json::array({"chat"});
    catalog[0].erase("voices");
    std::ofstream(resources_ / "runtime/catalog.json") << catalog.dump(2);
    std::filesystem::create_directories(models());
    std::filesystem::create_symlink(file, models() / "LFM3-Omni-2B-Q4_K_M.gguf");
    std::ofstream(models() / ".installed") << testing::kOmniRevision;
    auto loads = [&] {
        llama::testing::MirelLlama service(models().parent_path(), resources_ / "runtime/catalog.json",
            llama::testing::ServiceOptions{.executable = installation_ / "mirel-llama"});
        return service.ask({{"action", "load"}, {"model", testing::kOmni}});
    };
    EXPECT_EQ(loads(), json({{"result", true}}));

    auto again = useOwnModel({file.string(), installation_.string()});
    ASSERT_TRUE(again.first && again.first->exitedWith(0)) << again.second;
    EXPECT_EQ(catalogNow(), catalog);
    EXPECT_EQ(recordNow(), recordOf(weights));
    EXPECT_EQ(loads(), json({{"result", true}}));
}

// An installation's catalog edited into something that is no list of
// models: whatever asks the service first, the menu's status, a download or
// a prompt (one longer than a pipe holds too), is answered what to do, not
// the parser's words, and not the pipe's when the service, which ends at
// once on such a catalog, has ended before the request is written.
TEST_F(OwnModel, ACatalogEditedIntoGarbageIsAnsweredWithWhatToDo)
{
    std::ofstream(resources_ / "runtime/catalog.json", std::ios::trunc) << "[{\"id\": \"LiquidAI/LFM3";
    script("await config\n");
    const std::string whatToDo = (installation_ / "resources/runtime/catalog.json").string()
        + " cannot be read as Mirel's model catalog. Delete it and build Mirel again (bash scripts/build.sh "
          "--release), which puts the shipped catalog back, then start Mirel again.";
    auto prompt = [](std::string text) {
        return json({{"model", testing::kOmni}, {"messages", {{{"role", "user"}, {"content", std::move(text)}}}},
            {"conversationContext", {{"agentId", "agent-1"}, {"conversationId", "tab-1"}}}});
    };
    struct Case {
        const char* command;
        json args;
    } cases[] = {
        {"runtime_status", json::object()},
        {"download_model", {{"model", testing::kOmni}}},
        {"chat", prompt("Hello?")},
        // Within the prompt's limit, and more than a pipe holds.
        {"chat", prompt(std::string(90'000, 'x'))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + std::string(" of ") + std::to_string(c.args.dump().size()) + " bytes");
        // A fresh desktop each: its first request starts the service.
        desktop_.reset();
        pending_.clear();
        desktop_.emplace(ChildHarness::Options{program_, arguments_,
            userEnvironment({{"MIREL_TEST_HARDWARE_PROFILE", llama::testing::kRoomyMachine}}), {}, false});
        ASSERT_TRUE(desktop_->started()) << desktop_->startError();
        EXPECT_EQ(call(1, c.command, c.args), json({{"id", 1}, {"reject", whatToDo}}));
    }
}

} // namespace
} // namespace mirel
