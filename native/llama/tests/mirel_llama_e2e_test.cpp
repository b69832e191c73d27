// mirel-llama as a whole program, driven through its standard streams.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sys/stat.h>

#include "common/fs/files.h"
#include "common/json/json_lines.h"
#include "native/llama/testing/OwnModelLayout.h"
#include "native/llama/testing/ServiceHarness.h"
#include "tests/support/child_harness.h"
#include "tests/support/libcrypto_refused.h"
#include "tests/support/wait_for.h"

namespace mirel::llama {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using MirelLlamaTest = ServiceTest;

TEST_F(MirelLlamaTest, WrongArgumentCountsGiveOneLineAndStatusZero)
{
    const std::vector<std::vector<std::string>> argumentLists{{}, {"one"}, {"one", "two", "three"}};
    for (const auto& arguments : argumentLists) {
        ChildHarness harness({.executable = mirel::testing::buildDirectory() / "bundle/mirel-llama", .arguments = arguments});
        EXPECT_EQ(harness.readLine(), R"({"error":"Missing model storage or catalog path."})");
        EXPECT_TRUE(harness.noMoreLines(5s));
        auto status = harness.waitExit();
        ASSERT_TRUE(status);
        EXPECT_TRUE(status->exitedWith(0));
    }
}

// Something in the place of a file the service reads that is no file to
// read: a folder, a named pipe, a link to a device, and a file far larger
// than any it reads (sparse), which begins with `opening`.
struct NoFileToRead {
    const char* name;
    std::function<void(const std::filesystem::path&)> place;
};
std::vector<NoFileToRead> noFilesToRead(const char* opening)
{
    return {
        {"a folder", [](const std::filesystem::path& path) { std::filesystem::create_directory(path); }},
        {"a named pipe", [](const std::filesystem::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"a link to /dev/zero",
            [](const std::filesystem::path& path) { std::filesystem::create_symlink("/dev/zero", path); }},
        {"a file of 64 GiB (sparse)",
            [opening](const std::filesystem::path& path) {
                std::ofstream(path) << opening;
                std::filesystem::resize_file(path, std::uintmax_t(64) << 30);
            }},
    };
}

// A catalog edited into something else, or replaced by something that is
// no file to read, gets a sentence that says what to do, never the parser's
// or the system's own words; nothing of it is waited for or read without end.
TEST_F(MirelLlamaTest, UnusableCatalogEndsWithOneErrorLine)
{
    auto text = [](const char* content) {
        return [content](const std::filesystem::path& path) { std::ofstream(path) << content; };
    };
    std::vector<NoFileToRead> cases{
        {"not JSON", text("not json")},
        {"an object", text(R"({"id":"x"})")},
        {"a model without its fields", text(R"([{"id":"x"}])")},
    };
    for (auto& kind : noFilesToRead("["))
        cases.push_back(std::move(kind));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto catalog = nextCaseFolder() / "catalog.json";
        c.place(catalog);
        ChildHarness harness({.executable = mirel::testing::buildDirectory() / "bundle/mirel-llama",
            .arguments = {root().string(), catalog.string()}});
        auto line = harness.readJson();
        ASSERT_TRUE(line);
        EXPECT_EQ(*line, nlohmann::json({{"error", catalog.string()
            + " cannot be read as Mirel's model catalog. Delete it and build Mirel again (bash scripts/build.sh "
              "--release), which puts the shipped catalog back, then start Mirel again."}}));
        EXPECT_TRUE(harness.noMoreLines(5s));
        EXPECT_TRUE(harness.waitExit()->exitedWith(0));
    }
}

// Each file the service keeps, replaced by something that is no file to
// read: every request is still answered, the file taken for a damaged one,
// and nothing is waited for or read without end.
TEST_F(MirelLlamaTest, StoredFilesThatAreNoFilesToReadCountAsDamaged)
{
    const auto catalog = writeCatalog({catalogModel("acme/tiny-model", 10)});
    const auto folder = root() / "acme--tiny-model";
    const auto weights = dir / "mine.gguf";
    std::ofstream(weights) << "GGUF the user's";
    for (const auto& kind : noFilesToRead("{")) {
        for (const char* file : {"context-settings.json", "resolved-catalog.json", "acme--tiny-model/.installed",
                 "acme--tiny-model/.own-model.json"}) {
            SCOPED_TRACE(std::string(file) + " " + kind.name);
            std::filesystem::remove_all(root());
            std::filesystem::create_directories(folder);
            kind.place(root() / file);
            const bool record = std::string_view(file).ends_with(".own-model.json");
            if (record) {
                std::filesystem::create_symlink(weights, folder / "w.gguf");
                std::ofstream(folder / ".installed") << std::string(40, 'a');
            }
            MirelLlama service(root(), catalog);
            auto status = service.ask({{"action", "status"}});
            ASSERT_TRUE(status.contains("result")) << status;
            EXPECT_EQ(status["result"]["models"][0]["installed"], false);
            EXPECT_EQ(status["result"]["models"][0]["contextSize"], 8192);
            EXPECT_EQ(service.ask({{"action", "load"}, {"model", "acme/tiny-model"}}),
                nlohmann::json({{"error", record ? "The record of your own model file is damaged. Run "
                                                   "scripts/use-own-model.sh again, then restart Mirel."
                                                 : "Download this model in Settings first."}}));
        }
    }
}

TEST_F(MirelLlamaTest, ErrorsAboutPathsThatAreNotUtf8StillMakeALine)
{
    // The description names the path; its invalid bytes become U+FFFD
    // instead of costing the client its reply.
    ChildHarness harness({.executable = mirel::testing::buildDirectory() / "bundle/mirel-llama",
        .arguments = {root().string(), (dir / "missing\xff\xfe/catalog.json").string()}});
    auto line = harness.readJson();
    ASSERT_TRUE(line);
    ASSERT_TRUE((*line)["error"].is_string());
    EXPECT_NE((*line)["error"].get<std::string>().find("missing\xEF\xBF\xBD\xEF\xBF\xBD/catalog.json"), std::string::npos);
    EXPECT_TRUE(harness.waitExit()->exitedWith(0));
}

TEST_F(MirelLlamaTest, StatusCreatesTheRootAndAnswersSortedKeysAtEveryDepth)
{
    auto model = catalogModel("acme/tiny-model", 10);
    model["voices"] = {"female"};
    MirelLlama service(root(), writeCatalog({model}));
    ASSERT_TRUE(service.harness().writeLine(R"({"action":"status","conversationID":"x","audioRequestID":"y"})"));
    auto line = service.harness().readLine();
    ASSERT_TRUE(line);
    auto reply = nlohmann::json::parse(*line);
    EXPECT_EQ(*line, reply.dump()); // nlohmann::json re-serialises with sorted keys
    const auto& result = reply.at("result");
    EXPECT_EQ(result["supported"], true);
    EXPECT_EQ(result["device"], "Test CPU");
    EXPECT_EQ(result["catalogSource"], "bundled");
    EXPECT_EQ(result["memoryGB"], 32.0);
    EXPECT_EQ(result["freeBytes"], 500000000000);
    ASSERT_EQ(result["models"].size(), 1u);
    const auto& entry = result["models"][0];
    EXPECT_FALSE(entry.contains("files"));
    EXPECT_EQ(entry["voices"], nlohmann::json({"female"}));
    EXPECT_EQ(entry["contextSize"], 8192);
    EXPECT_EQ(entry["contextSizes"], nlohmann::json({4096, 8192}));
    EXPECT_EQ(entry["installed"], false);
    EXPECT_EQ(entry["loaded"], false);
    EXPECT_EQ(entry["compatible"], true);
    EXPECT_EQ(entry["recommended"], true);
    EXPECT_EQ(entry["bestMatch"], true);
    EXPECT_EQ(entry["canDownload"], true);
    EXPECT_EQ(entry["recommendationReason"], "Best fit for this computer");

    auto resolved = readWholeFile(root() / "resolved-catalog.json");
    ASSERT_TRUE(resolved);
    EXPECT_EQ(nlohmann::json::parse(*resolved)[0]["files"][0]["path"], "w.gguf");
    for (const auto& item : std::filesystem::directory_iterator(root()))
        EXPECT_FALSE(item.path().filename().string().starts_with(".")) << "left a temporary file";
}

TEST_F(MirelLlamaTest, StatusSortsByScoreThenIdAndChoosesTheBestMatch)
{
    const std::int64_t big = 600'000'000'000; // larger than the free space
    auto speechOnly = catalogModel("acme/speech", 100);
    speechOnly["capabilities"] = {"speech"};
    MirelLlama service(root(),
        writeCatalog({catalogModel("zeta/b", 5), catalogModel("acme/c", 5), catalogModel("acme/huge", 90, big),
            speechOnly, catalogModel("acme/a", 50)}));
    for (int round = 0; round < 2; ++round) {
        auto result = service.ask({{"action", "status"}})["result"];
        std::vector<std::string> order;
        std::vector<std::string> best;
        for (const auto& entry : result["models"]) {
            order.push_back(entry["id"]);
            if (entry["bestMatch"] == true)
                best.push_back(entry["id"]);
        }
        EXPECT_EQ(order, (std::vector<std::string>{"acme/speech", "acme/a", "acme/c", "zeta/b", "acme/huge"}));
        EXPECT_EQ(best, std::vector<std::string>{"acme/a"});
        EXPECT_EQ(result["models"][4]["canDownload"], false);
        EXPECT_EQ(result["models"][4]["recommendationReason"], "Requires more memory headroom");
        EXPECT_EQ(result["models"][0]["recommendationReason"], "Fits this computer’s memory budget");
    }
}

TEST_F(MirelLlamaTest, BadLinesGetOneErrorEachAndTheServiceGoesOn)
{
    MirelLlama service(root(), writeCatalog({catalogModel("acme/tiny-model", 10)}));
    const std::string deep = R"({"action":"status","ignored":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
    for (const std::string& line : {std::string(), std::string(R"({"model":"m"})"),
             std::string(R"({"action":"context","contextSize":"4096"})"), std::string("[1,2"),
             std::string("{\"action\":\"status\xff\"}"), deep}) {
        auto reply = service.askLine(line);
        ASSERT_TRUE(reply.is_object()) << line.substr(0, 80);
        EXPECT_TRUE(reply.contains("error")) << line.substr(0, 80);
        EXPECT_EQ(reply.size(), 1u);
    }
    EXPECT_TRUE(service.ask({{"action", "status"}}).contains("result"));
}

TEST_F(MirelLlamaTest, ContextSizesAreCheckedAndStored)
{
    MirelLlama service(root(), writeCatalog({catalogModel("acme/tiny-model", 10)}));
    EXPECT_EQ(service.ask({{"action", "context"}, {"model", "acme/tiny-model"}, {"contextSize", 12000}}),
        nlohmann::json({{"error", "Choose a supported context size."}}));
    EXPECT_EQ(service.ask({{"action", "context"}, {"model", "acme/tiny-model"}}),
        nlohmann::json({{"error", "Choose a context size."}}));
    EXPECT_EQ(service.ask({{"action", "context"}, {"model", "acme/other"}, {"contextSize", 4096}}),
        nlohmann::json({{"error", "Choose a model from Mirel’s catalog."}}));
    EXPECT_EQ(service.ask({{"action", "context"}, {"model", "acme/tiny-model"}, {"contextSize", 4096}}),
        nlohmann::json({{"result", true}}));
    EXPECT_EQ(*readWholeFile(root() / "context-settings.json"), R"({"acme/tiny-model":4096})");
    EXPECT_EQ(service.ask({{"action", "status"}})["result"]["models"][0]["contextSize"], 4096);
}

TEST_F(MirelLlamaTest, GatesInTheirOrder)
{
    auto tooBig = catalogModel("acme/too-big", 10);
    tooBig["minimumMemoryGB"] = 64;
    MirelLlama service(root(), writeCatalog({catalogModel("acme/tiny-model", 10), tooBig}));
    auto error = [&](const nlohmann::json& request) { return service.ask(request).value("error", "<no error>"); };
    EXPECT_EQ(error({{"action", "load"}, {"model", "acme/too-big"}}),
        "This model needs at least 64 GB of memory. Choose the smaller model.");
    EXPECT_EQ(error({{"action", "frobnicate"}, {"model", "acme/tiny-model"}}), "Download this model in Settings first.");
    EXPECT_EQ(error({{"action", "frobnicate"}, {"model", "acme/nope"}}), "Choose a model from Mirel’s catalog.");
    EXPECT_EQ(error({{"action", "chat"}, {"model", "acme/tiny-model"}}), "Download this model in Settings first.");
    // Removing a model that was never downloaded succeeds, even one that does not fit.
    EXPECT_EQ(service.ask({{"action", "remove"}, {"model", "acme/too-big"}}), nlohmann::json({{"result", true}}));
    EXPECT_EQ(service.ask({{"action", "context"}, {"model", "acme/too-big"}, {"contextSize", 8192}}),
        nlohmann::json({{"result", true}}));
}

TEST_F(MirelLlamaTest, InstalledModelWithDamagedFileIsRefusedBeforeLoading)
{
    MirelLlama service(root(), writeCatalog({catalogModel("acme/tiny-model", 10)}));
    std::filesystem::create_directories(root() / "acme--tiny-model");
    std::ofstream(root() / "acme--tiny-model/w.gguf") << "xyz";
    std::ofstream(root() / "acme--tiny-model/.installed") << std::string(40, 'a');
    EXPECT_EQ(service.ask({{"action", "status"}})["result"]["models"][0]["installed"], true);
    EXPECT_EQ(service.ask({{"action", "load"}, {"model", "acme/tiny-model"}}),
        nlohmann::json({{"error", "The model is damaged. Remove it and download it again."}}));
    EXPECT_EQ(service.ask({{"action", "remove"}, {"model", "acme/tiny-model"}}), nlohmann::json({{"result", true}}));
    EXPECT_FALSE(std::filesystem::exists(root() / "acme--tiny-model"));
}

// The user's own weights, linked in by the script: once the file changes,
// no download would bring it back, so the load says to run the script again
// and to restart Mirel after it (a loaded server keeps the weights it has).
TEST_F(MirelLlamaTest, AModelOfOnesOwnThatChangedSaysToRunTheScriptAgain)
{
    const std::string own = "Your own model file has changed or moved since you installed it. "
                            "Run scripts/use-own-model.sh again, then restart Mirel.";
    auto model = modelWithFiles("acme/own", {{"w.gguf", "GGUF weights"}});
    MirelLlama service(root(), writeCatalog({model}));
    auto weights = dir / "Downloads/mine.gguf";
    std::filesystem::create_directories(weights.parent_path());
    std::filesystem::create_directories(root() / "acme--own");
    std::filesystem::create_symlink(weights, root() / "acme--own/w.gguf");
    std::ofstream(root() / "acme--own/.installed") << model["revision"].get<std::string>();
    struct Case {
        const char* name;
        const char* content; // of the user's file; none: the file is gone
    };
    for (const Case& c : {Case{"other bytes of the same size", "GGUF weightz"}, Case{"another size", "GGUF weights!"},
             Case{"moved away", nullptr}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(weights);
        if (c.content)
            std::ofstream(weights) << c.content;
        EXPECT_EQ(service.ask({{"action", "load"}, {"model", "acme/own"}}), nlohmann::json({{"error", own}}));
    }
}

// The record of a model of one's own (".own-model.json", written by the
// script beside the link to the user's file) is laid over the catalog's
// entry for this user alone, as the entry of a model that chats, while it
// names the entry's id and revision and the link stands. A record that is
// damaged or of another revision is not, and the load says what to do where
// "Download this model" or "your file has changed" would mislead; without
// the link (the model removed) the entry is the catalog's own again.
TEST_F(MirelLlamaTest, AModelOfOnesOwnIsTheRecordOfItsUser)
{
    const std::string mine = tinyGguf("the user's weights");
    auto model = modelWithFiles("acme/own", {{"w.gguf", "GGUF weights"}, {"mmproj-w.gguf", "projector"}});
    model["capabilities"] = {"chat", "speech"};
    model["voices"] = {"alto"};
    const std::string revision = model["revision"];
    const nlohmann::json record = {{"file", "w.gguf"}, {"id", "acme/own"}, {"revision", revision},
        {"sha256", sha256Hex(mine).value()}, {"size", mine.size()}};
    auto overlaid = model;
    overlaid["files"] = {fileRecord("w.gguf", mine)};
    overlaid["downloadBytes"] = mine.size();
    overlaid["capabilities"] = {"chat"};
    overlaid.erase("voices");
    const auto catalog = writeCatalog({model});
    const auto executable = installWithFakeServer();
    const auto folder = root() / "acme--own";
    auto weights = dir / "Downloads/mine.gguf";
    std::filesystem::create_directories(weights.parent_path());
    std::ofstream(weights) << mine;
    const std::string damaged = "The record of your own model file is damaged. Run scripts/use-own-model.sh again, "
                                "then restart Mirel.";
    const std::string otherRevision = "Mirel's catalog has a new revision of this model since you installed your own "
                                      "file. Run scripts/use-own-model.sh again, then restart Mirel.";
    const std::string changed = "Your own model file has changed or moved since you installed it. "
                                "Run scripts/use-own-model.sh again, then restart Mirel.";
    struct Case {
        const char* name;
        std::string record; // the file's text
        bool link;
        nlohmann::json entry; // as listed
        std::string load;     // its error, none: it loads
    };
    auto with = [&](const char* key, nlohmann::json value) {
        auto edited = record;
        edited[key] = std::move(value);
        return edited.dump();
    };
    const std::vector<Case> cases = {
        {"a sound record", record.dump(), true, overlaid, ""},
        {"not JSON", "{\"id\": ", true, model, damaged},
        {"a size below zero", with("size", -1), true, model, damaged},
        {"a hash that is no SHA-256", with("sha256", "abc"), true, model, damaged},
        {"a file outside the folder", with("file", "../w.gguf"), true, model, damaged},
        {"a projector's name", with("file", "mmproj-w.gguf"), true, model, damaged},
        {"another revision", with("revision", std::string(40, 'c')), true, model, otherRevision},
        {"another model's", with("id", "acme/other"), true, model, changed},
        {"the model removed", record.dump(), false, model, "Download this model in Settings first."},
    };
    // As the script lays the three out (each name a link through the
    // folder it made), and as an older version of it did (side by side).
    for (bool throughScriptFolder : {true, false}) {
        SCOPED_TRACE(throughScriptFolder ? "through the script's folder" : "side by side");
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            std::filesystem::remove_all(root());
            ASSERT_NO_FATAL_FAILURE(layOutOwnModel(folder, throughScriptFolder, "w.gguf",
                c.link ? std::optional(weights) : std::nullopt, revision, c.record));
            MirelLlama service(root(), catalog, ServiceOptions{.executable = executable});
            ASSERT_TRUE(service.ask({{"action", "status"}}).contains("result"));
            auto listed = nlohmann::json::parse(readWholeFile(root() / "resolved-catalog.json").value_or("null"));
            EXPECT_EQ(listed, nlohmann::json::array({c.entry}));
            EXPECT_EQ(service.ask({{"action", "load"}, {"model", "acme/own"}}),
                c.load.empty() ? nlohmann::json({{"result", true}}) : nlohmann::json({{"error", c.load}}));
        }

        // Removed, the model takes its record along (and the script's
        // folder) and leaves the user's file.
        std::filesystem::remove_all(root());
        ASSERT_NO_FATAL_FAILURE(layOutOwnModel(folder, throughScriptFolder, "w.gguf", weights, revision, record.dump()));
        MirelLlama service(root(), catalog, ServiceOptions{.executable = executable});
        EXPECT_EQ(service.ask({{"action", "remove"}, {"model", "acme/own"}}), nlohmann::json({{"result", true}}));
        EXPECT_FALSE(std::filesystem::exists(folder));
        EXPECT_EQ(readWholeFile(weights), mine);
    }

    // The script's names made, and its folder without the three yet (a run
    // killed at that step): no record, nothing installed, the catalog's own
    // entry.
    std::filesystem::remove_all(root());
    ASSERT_NO_FATAL_FAILURE(layOutOwnModel(folder, true, "w.gguf", std::nullopt, revision, record.dump()));
    std::filesystem::create_symlink(".own-model/link", folder / "w.gguf");
    for (const char* file : {"installed", "record"})
        std::filesystem::remove(folder / kScriptFolderName / file);
    MirelLlama service(root(), catalog, ServiceOptions{.executable = executable});
    ASSERT_TRUE(service.ask({{"action", "status"}}).contains("result"));
    EXPECT_EQ(nlohmann::json::parse(readWholeFile(root() / "resolved-catalog.json").value_or("null")),
        nlohmann::json::array({model}));
    EXPECT_EQ(service.ask({{"action", "load"}, {"model", "acme/own"}}),
        nlohmann::json({{"error", "Download this model in Settings first."}}));
}

// An installation whose libcrypto.so.3 cannot be loaded: a load, a chat and
// a download that finds a file to check each get a sentence naming the
// library, nothing counts as verified, and the service goes on answering
// until its input ends, with status 0.
TEST_F(MirelLlamaTest, WithoutLibcryptoEveryCheckSaysSoAndTheServiceGoesOn)
{
    const nlohmann::json missing = {{"error", mirel::testing::kLibcryptoMissing}};
    auto installed = modelWithFiles("acme/installed", {{"w.gguf", "GGUF weights"}});
    auto fetched = modelWithFiles("acme/fetched", {{"w.gguf", "GGUF other weights"}});
    install(installed, {{"w.gguf", "GGUF weights"}});
    // A file of the right size, as a download that stopped before its
    // marker leaves it: it must be checked before it counts.
    std::filesystem::create_directories(root() / "acme--fetched");
    std::ofstream(root() / "acme--fetched/w.gguf") << "GGUF other weights";
    MirelLlama service(root(), writeCatalog({installed, fetched}),
        ServiceOptions{.environment = {mirel::testing::libcryptoRefused()}});
    EXPECT_EQ(service.ask({{"action", "load"}, {"model", "acme/installed"}}), missing);
    EXPECT_EQ(service.ask({{"action", "chat"}, {"model", "acme/installed"},
                  {"messages", {{{"role", "user"}, {"content", "Hi"}}}}}),
        missing);
    EXPECT_EQ(service.askAll({{"action", "download"}, {"model", "acme/fetched"}}).back(), missing);
    EXPECT_FALSE(std::filesystem::exists(root() / "acme--fetched/.installed"));
    auto status = service.ask({{"action", "status"}});
    ASSERT_TRUE(status.contains("result")) << status;
    service.harness().closeInput();
    auto exit = service.harness().waitExit();
    ASSERT_TRUE(exit);
    EXPECT_TRUE(exit->exitedWith(0));
}

TEST_F(MirelLlamaTest, UnsafeShippedIdsAreRefusedAndNothingOutsideTheRootIsTouched)
{
    // The shipped catalog is not checked on arrival. "" names the storage
    // root itself and ".." its parent; both are made to look like an
    // installed model, with a file other than the model's beside it.
    const std::vector<std::string> ids{"..", "", "a/../..", ".", "acme/..", "../acme", "acme/tiny/extra"};
    std::vector<nlohmann::json> models;
    for (const auto& id : ids)
        models.push_back(catalogModel(id, 10));
    auto catalog = writeCatalog(models);
    const auto parent = root().parent_path();
    std::filesystem::create_directories(root());
    for (const auto& folder : {parent, root()}) {
        std::ofstream(folder / "w.gguf") << "abc";
        std::ofstream(folder / ".installed") << std::string(40, 'a');
        std::ofstream(folder / "keep.txt") << "precious";
    }

    MirelLlama service(root(), catalog);
    for (const auto& entry : service.ask({{"action", "status"}})["result"]["models"])
        EXPECT_EQ(entry["installed"], false) << entry["id"];
    const nlohmann::json invalid{{"error", "This model’s download address is not valid."}};
    for (const auto& id : ids) {
        SCOPED_TRACE(id);
        EXPECT_EQ(service.ask({{"action", "remove"}, {"model", id}}), invalid);
        EXPECT_EQ(service.ask({{"action", "download"}, {"model", id}}), invalid);
        EXPECT_EQ(service.ask({{"action", "load"}, {"model", id}}),
            nlohmann::json({{"error", "Download this model in Settings first."}}));
    }
    for (const auto& folder : {parent, root()}) {
        for (const char* name : {"w.gguf", ".installed", "keep.txt"})
            EXPECT_TRUE(std::filesystem::exists(folder / name)) << folder / name;
    }
}

TEST_F(MirelLlamaTest, WithoutADeviceOnlyStatusAnswers)
{
    MirelLlama service(root(), writeCatalog({catalogModel("acme/tiny-model", 10)}), kNoDevice);
    auto result = service.ask({{"action", "status"}})["result"];
    EXPECT_EQ(result["supported"], false);
    EXPECT_EQ(result["device"], "Unsupported Mac");
    EXPECT_EQ(result["models"][0]["compatible"], false);
    for (const char* model : {"acme/tiny-model", "unknown/model"}) {
        EXPECT_EQ(service.ask({{"action", "remove"}, {"model", model}}),
            nlohmann::json({{"error", "Local models require an Apple Silicon Mac with macOS 14 or later."}}));
    }
}

TEST_F(MirelLlamaTest, CatalogNumbersTooLargeFailTheRequestNotTheService)
{
    auto huge = catalogModel("acme/huge", 10, std::numeric_limits<std::int64_t>::max());
    MirelLlama service(root(), writeCatalog({huge}));
    auto reply = service.ask({{"action", "status"}});
    EXPECT_EQ(reply, nlohmann::json({{"error", "The model catalog holds a size that is too large."}}));
    EXPECT_TRUE(service.ask({{"action", "context"}, {"model", "acme/huge"}, {"contextSize", 4096}}).contains("result"));
}

TEST_F(MirelLlamaTest, RequestSizeLimitIsExact)
{
    MirelLlama service(root(), writeCatalog({catalogModel("acme/tiny-model", 10)}));
    const std::string prefix = R"({"action":"status","pad":")";
    const std::string suffix = R"("})";
    auto lineOf = [&](std::size_t bytes) { return prefix + std::string(bytes - prefix.size() - suffix.size(), 'p') + suffix; };
    EXPECT_EQ(service.askLine(lineOf(44'000'001)), nlohmann::json({{"error", "Request too large."}}));
    EXPECT_TRUE(service.ask({{"action", "status"}}).contains("result"));
    EXPECT_TRUE(service.askLine(lineOf(44'000'000)).contains("result"));
    // A carriage return before the line feed does not count.
    EXPECT_TRUE(service.askLine(lineOf(44'000'000) + "\r").contains("result"));
}

TEST_F(MirelLlamaTest, EndOfInputEndsTheServiceWithStatusZero)
{
    MirelLlama service(root(), writeCatalog({catalogModel("acme/tiny-model", 10)}));
    EXPECT_TRUE(service.ask({{"action", "status"}}).contains("result"));
    service.harness().closeInput();
    auto status = service.harness().waitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exitedWith(0));
}

TEST_F(MirelLlamaTest, EndsSoonAfterItsParentGoesAway)
{
    auto catalog = writeCatalog({catalogModel("acme/tiny-model", 10)});
    // A shell starts the service in the background with our pipes as its
    // input and output, prints its pid and waits; we keep the input open, so
    // only the parent watch can end the service once the shell is killed.
    ChildHarness shell({.executable = "/bin/sh",
        // A background job of the shell reads /dev/null unless given another input.
        .arguments = {"-c", R"(exec 3<&0; "$0" "$1" "$2" 0<&3 3<&- & echo $!; wait)",
            (mirel::testing::buildDirectory() / "bundle/mirel-llama").string(), root().string(), catalog.string()}});
    ASSERT_TRUE(shell.started()) << shell.startError();
    auto pid = shell.readLine();
    ASSERT_TRUE(pid);
    // An answer: the service has recorded the shell as its parent.
    ASSERT_TRUE(shell.writeJson({{"action", "status"}}));
    auto answer = shell.readLine();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(nlohmann::json::parse(*answer).contains("result")) << *answer;

    shell.kill();
    // Our pipe ends as the service exits, while it may still be on its way
    // out; the bounds only catch a service that lives on.
    EXPECT_FALSE(shell.readLine(60s).has_value());
    auto gone = [&] {
        std::ifstream stat("/proc/" + *pid + "/stat");
        std::string number, name, state;
        return !(stat >> number >> name >> state) || state == "Z" || state == "X";
    };
    EXPECT_TRUE(mirel::testing::waitFor(gone, 60s)) << "the service outlived its parent";
}

} // namespace
} // namespace mirel::llama
