// mirel-llama's "remove" as a whole program: what a download or the
// script put in a model's folder goes, and nothing of the user's, whatever
// links lead to the folder or stand in it.

#include <functional>

#include <gtest/gtest.h>

#include "common/fs/files.h"
#include "native/llama/testing/OwnModelLayout.h"
#include "native/llama/testing/ServiceHarness.h"
#include "native/llama/testing/signed_catalog_fixture.h"

namespace mirel::llama {
namespace {

using namespace testing;
using ModelRemovalTest = ServiceTest;

TEST_F(ModelRemovalTest, TakesWhatMirelPutThereAndNothingOfTheUsers)
{
    auto own = modelWithFiles("acme/own", {{"w.gguf", "GGUF weights"}});
    auto nested = modelWithFiles("acme/nested", {{"w.gguf", "GGUF weights"}, {"parts/sub/p.gguf", "projector"}});
    const std::string revision = own["revision"];
    auto catalog = writeCatalog({own, nested});
    struct Case {
        const char* name;
        const char* model;
        std::function<void(const std::filesystem::path& top)> arrange; // the storage root is top/models
        std::vector<std::string> left;
    };
    const std::vector<Case> cases = {
        {"a download, in folders of its own", "acme/nested",
            [&](const std::filesystem::path& top) {
                placeFile(top / "models/acme--nested/w.gguf", "GGUF weights");
                placeFile(top / "models/acme--nested/parts/sub/p.gguf", "projector");
                placeFile(top / "models/acme--nested/.installed", revision);
            },
            {"models/"}},
        {"the models folder a link to another disk, the user's weights beside the link to them", "acme/own",
            [&](const std::filesystem::path& top) {
                auto folder = top / "disk/models/acme--own";
                placeFile(folder / "mine.gguf", "GGUF weights");
                placeFile(folder / "notes.txt", "notes");
                std::filesystem::create_symlink(folder / "mine.gguf", folder / "w.gguf");
                placeFile(folder / ".installed", revision);
                std::filesystem::create_directory_symlink(top / "disk/models", top / "models");
            },
            {"disk/", "disk/models/", "disk/models/acme--own/", "disk/models/acme--own/mine.gguf = GGUF weights",
                "disk/models/acme--own/notes.txt = notes", "models -> ~/disk/models"}},
        {"the model's folder a link to a folder of the user's", "acme/own",
            [&](const std::filesystem::path& top) {
                placeFile(top / "MyModels/mine.gguf", "GGUF weights");
                std::filesystem::create_symlink(top / "MyModels/mine.gguf", top / "MyModels/w.gguf");
                placeFile(top / "MyModels/.installed", revision);
                std::filesystem::create_directories(top / "models");
                std::filesystem::create_directory_symlink(top / "MyModels", top / "models/acme--own");
            },
            {"MyModels/", "MyModels/.installed = " + revision, "MyModels/mine.gguf = GGUF weights",
                "MyModels/w.gguf -> ~/MyModels/mine.gguf", "models/"}},
        {"a folder on a file's way a link to a folder of the user's", "acme/nested",
            [&](const std::filesystem::path& top) {
                placeFile(top / "models/acme--nested/w.gguf", "GGUF weights");
                placeFile(top / "models/acme--nested/.installed", revision);
                placeFile(top / "Elsewhere/sub/p.gguf", "the user's");
                std::filesystem::create_directory_symlink(top / "Elsewhere", top / "models/acme--nested/parts");
            },
            {"Elsewhere/", "Elsewhere/sub/", "Elsewhere/sub/p.gguf = the user's", "models/", "models/acme--nested/",
                "models/acme--nested/parts -> ~/Elsewhere"}},
        {"a folder at a file's name", "acme/own",
            [&](const std::filesystem::path& top) {
                placeFile(top / "models/acme--own/w.gguf/inner.txt", "the user's");
                placeFile(top / "models/acme--own/.installed", revision);
            },
            {"models/", "models/acme--own/", "models/acme--own/w.gguf/",
                "models/acme--own/w.gguf/inner.txt = the user's"}},
        {"a file of the user's in a folder a download made", "acme/nested",
            [&](const std::filesystem::path& top) {
                placeFile(top / "models/acme--nested/w.gguf", "GGUF weights");
                placeFile(top / "models/acme--nested/parts/sub/p.gguf", "projector");
                placeFile(top / "models/acme--nested/parts/sub/notes.txt", "notes");
                placeFile(top / "models/acme--nested/.installed", revision);
            },
            {"models/", "models/acme--nested/", "models/acme--nested/parts/", "models/acme--nested/parts/sub/",
                "models/acme--nested/parts/sub/notes.txt = notes"}},
        // Weights of the user's at the catalog's own file name, of another
        // size than the catalog's: not the model, whatever the name says.
        {"a GGUF of the user's at the catalog's file name", "acme/own",
            [&](const std::filesystem::path& top) {
                placeFile(top / "models/acme--own/w.gguf", "GGUF the user's own model");
                placeFile(top / "models/acme--own/.installed", revision);
            },
            {"models/", "models/acme--own/", "models/acme--own/w.gguf = GGUF the user's own model"}},
        // A download records each file it places: one of a revision that no
        // catalog known here names any more goes by the record.
        {"a file a download recorded, of a size no known catalog gives", "acme/own",
            [&](const std::filesystem::path& top) {
                placeFile(top / "models/acme--own/w.gguf", "older weights");
                placeFile(top / "models/acme--own/.downloaded", R"({"w.gguf":13})");
                placeFile(top / "models/acme--own/.installed", revision);
            },
            {"models/"}},
        // As scripts/use-own-model.sh keeps a model of the user's own: the
        // folder it made and marked goes with the links through it.
        {"a model of the user's own, as the script keeps it", "acme/own",
            [&](const std::filesystem::path& top) {
                placeFile(top / "Mine/mine.gguf", "GGUF weights");
                layOutOwnModel(top / "models/acme--own", true, "w.gguf", top / "Mine/mine.gguf", revision, "{}");
            },
            {"Mine/", "Mine/mine.gguf = GGUF weights", "models/"}},
        // A folder at the script's name that its mark does not name (a copy
        // the user made, say) is not the script's: only the links go.
        {"the script's link to a folder it did not mark", "acme/own",
            [&](const std::filesystem::path& top) {
                placeFile(top / "Mine/mine.gguf", "GGUF weights");
                layOutOwnModel(top / "models/acme--own", true, "w.gguf", top / "Mine/mine.gguf", revision, "{}");
                placeFile(top / "models/acme--own" / kScriptFolderName / "mark", "1 2 .use-own-model.Xy12Zw");
            },
            {"Mine/", "Mine/mine.gguf = GGUF weights", "models/", "models/acme--own/",
                std::string("models/acme--own/") + kScriptFolderName + "/",
                std::string("models/acme--own/") + kScriptFolderName + "/installed = " + revision,
                std::string("models/acme--own/") + kScriptFolderName + "/link -> ~/Mine/mine.gguf",
                std::string("models/acme--own/") + kScriptFolderName + "/mark = 1 2 .use-own-model.Xy12Zw",
                std::string("models/acme--own/") + kScriptFolderName + "/record = {}"}},
        {"a recorded file that the user replaced with their own", "acme/own",
            [&](const std::filesystem::path& top) {
                placeFile(top / "models/acme--own/w.gguf", "the user's replacement");
                placeFile(top / "models/acme--own/.downloaded", R"({"w.gguf":12})");
                placeFile(top / "models/acme--own/.installed", revision);
            },
            {"models/", "models/acme--own/", "models/acme--own/w.gguf = the user's replacement"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto top = nextCaseFolder();
        c.arrange(top);
        MirelLlama service(top / "models", catalog);
        EXPECT_EQ(service.ask({{"action", "remove"}, {"model", c.model}}), nlohmann::json({{"result", true}}));
        EXPECT_EQ(treeOf(top), c.left);
    }
}

// A model's folder can hold the files of an earlier release of the model
// under other names (a download of a new revision leaves them): the
// releases this installation has known name them, and they go too.
TEST_F(ModelRemovalTest, FilesOfEarlierReleasesGoToo)
{
    auto& key = fixture::signingKey();
    auto older = fixture::model("acme/remote", 'a');
    older["files"][0]["path"] = "old.gguf";
    auto newer = fixture::model("acme/remote", 'b');
    newer["files"][0]["path"] = "new.gguf";
    auto shipped = fixture::model("acme/remote", 's');
    shipped["files"][0]["path"] = "shipped.gguf";
    auto catalog = writeCatalog({shipped});
    ASSERT_TRUE(writeFileAtomically(catalog.parent_path() / "catalog-source.json",
        nlohmann::json({{"url", "https://catalog.example.org/v1/catalog.json"}, {"publicKey", key.publicKeyBase64()}})
            .dump()));
    // Fresh, so that no fetch is tried.
    placeFile(root() / "catalog-cache/release-1.json", fixture::signedEnvelope(key, fixture::payload(1, {older})));
    placeFile(root() / "catalog-cache/latest.json", fixture::signedEnvelope(key, fixture::payload(2, {newer})));
    auto folder = root() / "acme--remote";
    // Each as a download of its release left it: of the size its catalog gives.
    for (const char* name : {"old.gguf", "new.gguf", "shipped.gguf"})
        placeFile(folder / name, "GGU");
    placeFile(folder / ".installed", newer["revision"].get<std::string>());
    placeFile(folder / "notes.txt", "notes");

    MirelLlama service(root(), catalog);
    EXPECT_EQ(service.ask({{"action", "remove"}, {"model", "acme/remote"}}), nlohmann::json({{"result", true}}));
    EXPECT_EQ(treeOf(folder), std::vector<std::string>{"notes.txt = notes"});
}

} // namespace
} // namespace mirel::llama
