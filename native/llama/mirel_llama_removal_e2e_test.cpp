// mirel-llama's "remove" as a whole program: what a download or the
// script put in a model's folder goes, and nothing of the user's, whatever
// links lead to the folder or stand in it.

#include <functional>

#include <gtest/gtest.h>

#include "common/fs/files.h"
#include "native/llama/signed_catalog_fixture.h"
#include "native/llama/testing/ServiceHarness.h"

namespace mirel::llama {
namespace {

using namespace testing;
using ModelRemovalTest = ServiceTest;

// Everything below `top`, one line per entry in name order: "name/" for a
// folder, "name = content" for a file, "name -> target" for a link (never
// followed), with `top` itself written "~" in a link's target; nothing when
// `top` is gone.
std::vector<std::string> treeOf(const std::filesystem::path& top)
{
    // Lines are gathered in walk order and sorted at the end, so the directory walk's order never
    // shows in a result.
    std::vector<std::string> lines;
    // With the error_code form, a missing `top` sets `error` and yields the end iterator, so the
    // loop runs zero times and the tree is empty.
    std::error_code error;
    // The default options do not follow links to folders, so a linked folder gives one "->" line
    // and nothing of what lies behind it.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(top, error)) {
        // For example, top/models/acme--own gives "models/acme--own".
        std::string name = entry.path().lexically_relative(top).string();
        // The link test comes first because is_directory follows the link: a link to a folder
        // would otherwise be written "name/".
        if (entry.is_symlink()) {
            std::string target = std::filesystem::read_symlink(entry.path()).string();
            // This is a prefix test on the text: a target top/disk/models becomes "~/disk/models",
            // so the expected lines do not depend on the temporary folder's name.
            if (target.starts_with(top.string()))
                target.replace(0, top.string().size(), "~");
            lines.push_back(name + " -> " + target);
        } else if (entry.is_directory()) {
            lines.push_back(name + "/");
        } else {
            // When readWholeFile gives no value, the file is still listed, as "<unreadable>".
            lines.push_back(name + " = " + readWholeFile(entry.path()).value_or("<unreadable>"));
        }
    }
    // The expected lists in the table are written in this sorted order, e.g. "disk/" before
    // "disk/models/".
    std::sort(lines.begin(), lines.end());
    return lines;
}

// An ASSERT failing here returns only from this helper; the test goes on to its next line.
void write(const std::filesystem::path& path, const std::string& content)
{
    std::filesystem::create_directories(path.parent_path());
    ASSERT_TRUE(writeFileAtomically(path, content));
}

// Each case ends with an answer of true, and the tree shows what removal took and what it left.
TEST_F(ModelRemovalTest, TakesWhatMirelPutThereAndNothingOfTheUsers)
{
    // `nested` has a file two folders down, to see that emptied folders on a file's way go.
    auto own = modelWithFiles("acme/own", {{"w.gguf", "GGUF weights"}});
    auto nested = modelWithFiles("acme/nested", {{"w.gguf", "GGUF weights"}, {"parts/sub/p.gguf", "projector"}});
    // modelWithFiles gives every model the same revision, so this value matches acme/nested's
    // ".installed" too.
    const std::string revision = own["revision"];
    auto catalog = writeCatalog({own, nested});
    struct Case {
        const char* name;
        const char* model;
        // `left` is treeOf(top) after removal, with top/models as the storage root.
        std::function<void(const std::filesystem::path& top)> arrange; // the storage root is top/models
        std::vector<std::string> left;
    };
    const std::vector<Case> cases = {
        {"a download, in folders of its own", "acme/nested",
            [&](const std::filesystem::path& top) {
                // Everything here came from the download, so the model's folder and its parts/sub
                // folders go and only the root "models/" stays.
                write(top / "models/acme--nested/w.gguf", "GGUF weights");
                write(top / "models/acme--nested/parts/sub/p.gguf", "projector");
                write(top / "models/acme--nested/.installed", revision);
            },
            {"models/"}},
        {"the models folder a link to another disk, the user's weights beside the link to them", "acme/own",
            [&](const std::filesystem::path& top) {
                auto folder = top / "disk/models/acme--own";
                write(folder / "mine.gguf", "GGUF weights");
                write(folder / "notes.txt", "notes");
                // w.gguf is a link to the user's file. The link and ".installed" go, while
                // mine.gguf, notes.txt and the folder holding them stay.
                std::filesystem::create_symlink(folder / "mine.gguf", folder / "w.gguf");
                write(folder / ".installed", revision);
                // The storage root itself is this link; it is left in place.
                std::filesystem::create_directory_symlink(top / "disk/models", top / "models");
            },
            {"disk/", "disk/models/", "disk/models/acme--own/", "disk/models/acme--own/mine.gguf = GGUF weights",
                "disk/models/acme--own/notes.txt = notes", "models -> ~/disk/models"}},
        {"the model's folder a link to a folder of the user's", "acme/own",
            [&](const std::filesystem::path& top) {
                write(top / "MyModels/mine.gguf", "GGUF weights");
                std::filesystem::create_symlink(top / "MyModels/mine.gguf", top / "MyModels/w.gguf");
                write(top / "MyModels/.installed", revision);
                std::filesystem::create_directories(top / "models");
                // The model's folder is a link into the user's folder. Only that link goes;
                // nothing inside MyModels is touched, not even its ".installed".
                std::filesystem::create_directory_symlink(top / "MyModels", top / "models/acme--own");
            },
            {"MyModels/", "MyModels/.installed = " + revision, "MyModels/mine.gguf = GGUF weights",
                "MyModels/w.gguf -> ~/MyModels/mine.gguf", "models/"}},
        {"a folder on a file's way a link to a folder of the user's", "acme/nested",
            [&](const std::filesystem::path& top) {
                write(top / "models/acme--nested/w.gguf", "GGUF weights");
                write(top / "models/acme--nested/.installed", revision);
                write(top / "Elsewhere/sub/p.gguf", "the user's");
                // The "parts" link stays, as does the user's p.gguf behind it. The model's folder
                // stays because the link is still in it.
                std::filesystem::create_directory_symlink(top / "Elsewhere", top / "models/acme--nested/parts");
            },
            {"Elsewhere/", "Elsewhere/sub/", "Elsewhere/sub/p.gguf = the user's", "models/", "models/acme--nested/",
                "models/acme--nested/parts -> ~/Elsewhere"}},
        {"a folder at a file's name", "acme/own",
            [&](const std::filesystem::path& top) {
                // A folder stands where the catalog names the file w.gguf; it and its content
                // stay, and only ".installed" goes.
                write(top / "models/acme--own/w.gguf/inner.txt", "the user's");
                write(top / "models/acme--own/.installed", revision);
            },
            {"models/", "models/acme--own/", "models/acme--own/w.gguf/",
                "models/acme--own/w.gguf/inner.txt = the user's"}},
        {"a file of the user's in a folder a download made", "acme/nested",
            [&](const std::filesystem::path& top) {
                write(top / "models/acme--nested/w.gguf", "GGUF weights");
                write(top / "models/acme--nested/parts/sub/p.gguf", "projector");
                // The user's notes keep parts/sub and both folders above it, while p.gguf beside
                // them goes.
                write(top / "models/acme--nested/parts/sub/notes.txt", "notes");
                write(top / "models/acme--nested/.installed", revision);
            },
            {"models/", "models/acme--nested/", "models/acme--nested/parts/", "models/acme--nested/parts/sub/",
                "models/acme--nested/parts/sub/notes.txt = notes"}},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, case-0, case-1 and so on, so no case sees another's
        // files.
        auto top = dir / ("case-" + std::to_string(index++));
        std::filesystem::create_directories(top);
        c.arrange(top);
        // A new service per case, rooted at this case's top/models. It goes out of scope at the
        // end of each pass.
        MirelLlama service(top / "models", catalog);
        // Removal answers true even where it had to leave things behind.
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
    // Three releases of one model, with revisions of forty 'a', 'b' or 's' and a different file
    // name each. The weights' names in the folder differ per release.
    auto older = fixture::model("acme/remote", 'a');
    older["files"][0]["path"] = "old.gguf";
    auto newer = fixture::model("acme/remote", 'b');
    newer["files"][0]["path"] = "new.gguf";
    auto shipped = fixture::model("acme/remote", 's');
    shipped["files"][0]["path"] = "shipped.gguf";
    // The bundled catalog knows only the shipped release.
    auto catalog = writeCatalog({shipped});
    // Names a remote catalog and the public key of `key`, which signs both cached envelopes below.
    ASSERT_TRUE(writeFileAtomically(catalog.parent_path() / "catalog-source.json",
        nlohmann::json({{"url", "https://catalog.example.org/v1/catalog.json"}, {"publicKey", key.publicKeyBase64()}})
            .dump()));
    // Fresh, so that no fetch is tried.
    write(root() / "catalog-cache/release-1.json", fixture::signedEnvelope(key, fixture::payload(1, {older})));
    // Release 2, holding `newer`.
    write(root() / "catalog-cache/latest.json", fixture::signedEnvelope(key, fixture::payload(2, {newer})));
    // The model's folder name is its id with "/" written "--", as the harness's install() writes
    // it.
    auto folder = root() / "acme--remote";
    for (const char* name : {"old.gguf", "new.gguf", "shipped.gguf"})
        write(folder / name, "GGUF weights");
    // The installed revision is the newer one; old.gguf and shipped.gguf are still named by the
    // other releases.
    write(folder / ".installed", newer["revision"].get<std::string>());
    write(folder / "notes.txt", "notes");

    MirelLlama service(root(), catalog);
    EXPECT_EQ(service.ask({{"action", "remove"}, {"model", "acme/remote"}}), nlohmann::json({{"result", true}}));
    // All three weights and ".installed" go; the user's notes keep the folder.
    EXPECT_EQ(treeOf(folder), std::vector<std::string>{"notes.txt = notes"});
}

} // namespace
} // namespace mirel::llama
