// When each speech model counts as installed, over real folder trees.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "common/fs/files.h"
#include "native/notch/voice/SpeechToolkit.h"
#include "native/notch/voice/VoiceCatalog.h"
#include "native/notch/testing/VoiceHarness.h"

namespace mirel::notch {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::VoiceHarness;

void write(const fs::path& file, const std::string& content)
{
    // Parent folders are created first; the binary stream writes the content byte for byte and is
    // closed at the end of the statement.
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

// A catalog with the omni model of two files, and its folder complete.
json omniCatalog(json files = json::array({{{"path", "model.gguf"}, {"size", 5}}, {{"path", "audio.gguf"}, {"size", 3}}}))
{
    // The first entry is a different model, so the search must skip past it; the omni entry's
    // revision "r1" matches `installOmni`'s default marker.
    return json::array({{{"id", "other/model"}, {"revision", "x"}, {"files", json::array()}},
        {{"id", kOmniModelId}, {"revision", "r1"}, {"files", std::move(files)}}});
}

// The two files are 5 and 3 bytes long, matching the sizes in `omniCatalog`'s default list.
void installOmni(const VoiceFolders& folders, const std::string& marker = "r1")
{
    fs::path folder = folders.desktopModels / "LiquidAI--LFM3-Omni-2B-GGUF";
    write(folder / "model.gguf", "12345");
    write(folder / "audio.gguf", "123");
    write(folder / ".installed", marker);
}

TEST(OmniInstalled, FollowsTheServicesCatalogAndMarker)
{
    struct Case {
        const char* name;
        std::optional<json> catalog;
        std::optional<json> bundled;
        std::string marker;
        bool installed;
    };
    const Case cases[] = {
        {"complete", omniCatalog(), std::nullopt, "r1", true},
        {"marker with a line end", omniCatalog(), std::nullopt, "r1\n", false},
        {"other revision", omniCatalog(), std::nullopt, "r0", false},
        {"path with a slash", omniCatalog(json::array({{{"path", "sub/model.gguf"}, {"size", 5}}})), std::nullopt, "r1", false},
        {"path with dots", omniCatalog(json::array({{{"path", "..model.gguf"}, {"size", 5}}})), std::nullopt, "r1", false},
        {"size zero", omniCatalog(json::array({{{"path", "model.gguf"}, {"size", 0}}})), std::nullopt, "r1", false},
        {"size differs", omniCatalog(json::array({{{"path", "model.gguf"}, {"size", 6}}})), std::nullopt, "r1", false},
        {"missing file", omniCatalog(json::array({{{"path", "gone.gguf"}, {"size", 6}}})), std::nullopt, "r1", false},
        {"not an array", json::object(), std::nullopt, "r1", false},
        {"no omni model", json::array({{{"id", "x"}}}), std::nullopt, "r1", false},
        {"bundled list in place of a missing catalog", std::nullopt, omniCatalog(), "r1", true},
        {"neither list", std::nullopt, std::nullopt, "r1", false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        VoiceHarness h("omni");
        const auto& folders = h.system->folders();
        // Every case installs the same folder, so only the catalog, the bundled list and the
        // marker vary; in "missing file" the catalog names gone.gguf, which was never written.
        installOmni(folders, test.marker);
        // A catalog or bundled list left unset is never written, which exercises the fallback to
        // the bundled list and the case where neither exists.
        if (test.catalog)
            write(folders.desktopModels / "resolved-catalog.json", test.catalog->dump());
        if (test.bundled)
            write(folders.resources / "local-models.json", test.bundled->dump());
        EXPECT_EQ(omniInstalled(folders), test.installed);
        // With the omni model chosen for both speech and transcription, both downloaded flags must
        // follow `omniInstalled`, while the engines never report the omni id as installed.
        h.shared().useAgent({.agentId = "a", .speechModel = std::string(kOmniModelId),
            .transcribeModel = std::string(kOmniModelId)});
        EXPECT_EQ(h.shared().asrDownloaded(), test.installed);
        EXPECT_EQ(h.shared().ttsDownloaded(), test.installed);
        EXPECT_FALSE(h.shared().engines().installed(std::string(kOmniModelId)));
    }
}

TEST(SpeechModelsInstalled, KokoroNeedsTheCurrentVoicesFile)
{
    VoiceHarness h("kokoro");
    const auto& folders = h.system->folders();
    for (const char* file : {"kokoro_21_15s.mlmodelc/model.mil", "kokoro_21_15s.mlmodelc/coremldata.bin",
             "kokoro_21_15s.mlmodelc/weights/weight.bin", "voices/af_heart.json"})
        write(folders.kokoro() / file, "{}");
    // The agent picks "bf_emma" although only "af_heart.json" exists, so the engine counts as
    // installed but speech is not downloaded until that voice's file is written.
    h.shared().useAgent({.agentId = "a", .speechModel = "local:kokoro", .voice = "bf_emma"});
    EXPECT_TRUE(h.shared().engines().installed("local:kokoro"));
    EXPECT_FALSE(h.shared().ttsDownloaded());
    write(folders.kokoro() / "voices/bf_emma.json", "{}");
    EXPECT_TRUE(h.shared().ttsDownloaded());
    EXPECT_EQ(h.shared().snapshotReport()["downloaded"], json({"local:kokoro"}));
}

TEST(SpeechModelsInstalled, WhisperNeedsTheSizeAndTheMarker)
{
    VoiceHarness h("whisper");
    const auto& folders = h.system->folders();
    fs::create_directories(folders.whisper);
    std::ofstream(folders.whisper / "ggml-base.bin").close();
    // `resize_file` makes a sparse file of exactly `kWhisperModelBytes`, so the size check passes
    // without writing the data.
    fs::resize_file(folders.whisper / "ggml-base.bin", kWhisperModelBytes); // sparse: no 148 MB written
    h.standard->setText("voice.model", "local:whisper-base");
    EXPECT_FALSE(h.shared().engines().installed("local:whisper-base"));
    EXPECT_FALSE(h.shared().asrDownloaded());
    // A 64-character ".verified" marker is what turns the correctly sized file into an installed
    // model.
    write(folders.whisper / ".verified", std::string(64, 'a'));
    EXPECT_TRUE(h.shared().engines().installed("local:whisper-base"));
    EXPECT_TRUE(h.shared().asrDownloaded());
    // One byte short of the expected size is enough to make Whisper not installed again.
    fs::resize_file(folders.whisper / "ggml-base.bin", kWhisperModelBytes - 1);
    EXPECT_FALSE(h.shared().engines().installed("local:whisper-base"));
}

// `path` moved to `elsewhere`, and a link to it in its place: the same
// content, reached through a link.
void replaceWithLink(const fs::path& path, const fs::path& elsewhere)
{
    fs::create_directories(elsewhere.parent_path());
    // The original is moved away first, then a link of the matching kind (directory or file) is
    // created at the old path.
    fs::rename(path, elsewhere);
    if (fs::is_directory(elsewhere))
        fs::create_directory_symlink(elsewhere, path);
    else
        fs::create_symlink(elsewhere, path);
}

// Whether a local model is installed is what its folder holds now, read as
// Mirel places its files: the folders above the model's own may be links
// (moved to a bigger disk), but a link where the model's folder, a folder
// in it or one of its files belongs is none of the model's.
TEST(SpeechModelsInstalled, AreWhatTheirFoldersHoldWithNoLinkBelowTheStorageFolder)
{
    // Each model supplies its installer, its folder, one file in it and, optionally, an inner
    // folder, so every change can be applied to every model.
    struct Model {
        std::string id;
        std::function<void(const VoiceFolders&)> install;
        std::function<fs::path(const VoiceFolders&)> folder;
        std::string file; // one of its files
        std::string inner; // a folder in it; empty for none
    };
    const Model models[] = {
        {std::string(kWhisperId),
            [](const VoiceFolders& folders) {
                fs::create_directories(folders.whisper);
                std::ofstream(folders.whisper / "ggml-base.bin").close();
                fs::resize_file(folders.whisper / "ggml-base.bin", kWhisperModelBytes); // sparse
                write(folders.whisper / ".verified", std::string(64, 'a'));
            },
            [](const VoiceFolders& folders) { return folders.whisper; }, "ggml-base.bin", ""},
        {std::string(kParakeetV3Id),
            [](const VoiceFolders& folders) { ASSERT_TRUE(downloadParakeetModels(folders, false, {})); },
            [](const VoiceFolders& folders) { return folders.parakeet(false); }, "acoustic/mdef", "acoustic"},
        {std::string(kPocketTtsId),
            [](const VoiceFolders& folders) { ASSERT_TRUE(ensurePocketTtsModels(folders, {})); },
            [](const VoiceFolders& folders) { return folders.pocketTts(); }, "tokenizer.model", ""},
        {std::string(kKokoroId), [](const VoiceFolders& folders) { ASSERT_TRUE(downloadKokoroModels(folders, {})); },
            [](const VoiceFolders& folders) { return folders.kokoro(); }, "voices/af_heart.json", "voices"},
    };
    enum class Change { None, FileRemoved, FileLinked, InnerFolderLinked, FolderLinked, StorageFolderLinked };
    struct Case {
        const char* name;
        Change change;
        bool installed;
    };
    // Only "as downloaded" and a linked storage folder leave the model installed; every change at
    // or below the model's own folder makes it not installed.
    const Case cases[] = {
        {"as downloaded", Change::None, true},
        {"a file removed", Change::FileRemoved, false},
        {"a file a link to it elsewhere", Change::FileLinked, false},
        {"a folder in it a link to it elsewhere", Change::InnerFolderLinked, false},
        {"the model's folder a link to it elsewhere", Change::FolderLinked, false},
        {"the folder that holds the model's a link to it elsewhere", Change::StorageFolderLinked, true},
    };
    for (const Model& model : models) {
        for (const Case& test : cases) {
            // Whisper and PocketTTS have no inner folder, so the inner-folder case is skipped for
            // them.
            if (test.change == Change::InnerFolderLinked && model.inner.empty())
                continue;
            SCOPED_TRACE(model.id + ", " + test.name);
            // A fresh harness for every combination keeps one change from carrying into the next,
            // and its destructor deletes the root.
            VoiceHarness h("installed");
            const auto& folders = h.system->folders();
            // `ASSERT_NO_FATAL_FAILURE` ends the combination when the installer's `ASSERT_TRUE`
            // fails, so the change is never applied to a half-installed model.
            ASSERT_NO_FATAL_FAILURE(model.install(folders));
            const fs::path folder = model.folder(folders);
            // "elsewhere" lies under the harness root, so moved content is removed together with
            // it.
            const fs::path elsewhere = h.root / "elsewhere";
            switch (test.change) {
            case Change::None: break;
            case Change::FileRemoved: fs::remove(folder / model.file); break;
            case Change::FileLinked: replaceWithLink(folder / model.file, elsewhere / "file"); break;
            case Change::InnerFolderLinked: replaceWithLink(folder / model.inner, elsewhere / "inner"); break;
            case Change::FolderLinked: replaceWithLink(folder, elsewhere / "model"); break;
            case Change::StorageFolderLinked: replaceWithLink(folder.parent_path(), elsewhere / "storage"); break;
            }
            EXPECT_EQ(h.shared().engines().installed(model.id), test.installed);
            // The report's "downloaded" list must agree with `engines().installed` for the same
            // model in every case.
            const json listed = h.shared().snapshotReport()["downloaded"];
            EXPECT_EQ(std::find(listed.begin(), listed.end(), model.id) != listed.end(), test.installed);
        }
    }
}

TEST(SpeechModelsInstalled, RemoteTranscriptionIsNeverDownloadedAndRemovalFolders)
{
    VoiceHarness h("removal");
    h.standard->setText("voice.model", "remote:cloud");
    // With a remote transcription model chosen, speech recognition never counts as downloaded.
    EXPECT_FALSE(h.shared().asrDownloaded());
    const auto& folders = h.system->folders();
    EXPECT_EQ(h.shared().engines().removalPlace("local:whisper-base")->folder, folders.whisper);
    EXPECT_EQ(h.shared().engines().removalPlace("local:parakeet-v2")->folder, folders.parakeet(true));
    EXPECT_EQ(h.shared().engines().removalPlace("local:parakeet-v3")->folder, folders.parakeet(false));
    EXPECT_EQ(h.shared().engines().removalPlace("local:kokoro")->folder, folders.kokoro());
    EXPECT_EQ(h.shared().engines().removalPlace("local:pocket-tts")->folder, folders.pocketTts());
    // The omni model has no removal place, since the desktop keeps its folder.
    EXPECT_EQ(h.shared().engines().removalPlace(std::string(kOmniModelId)), std::nullopt);
}

TEST(VoicePreferences, SettingsFilesKeepTextsAndFlagsApart)
{
    fs::path root = testing::freshFolder("settings");
    fs::path file = root / "Mirel" / "mirel-notch.conf";
    {
        auto store = settingsFilePreferences(file);
        EXPECT_EQ(store->text("voice.model"), std::nullopt);
        store->setText("voice.model", "local:whisper-base");
        store->setFlag("voice.speechEnabled", true);
        store->setFlag("voice.dictationEnabled", false);
    }
    auto reread = settingsFilePreferences(file);
    EXPECT_EQ(reread->text("voice.model"), "local:whisper-base");
    EXPECT_EQ(reread->flag("voice.speechEnabled"), true);
    EXPECT_EQ(reread->flag("voice.dictationEnabled"), false);
    // A key saved as a text has no flag value, which shows that texts and flags are stored apart.
    EXPECT_EQ(reread->flag("voice.model"), std::nullopt);
    // `legacyPreferences` reports the "voice.model" text under "transcribeModel".
    EXPECT_EQ(legacyPreferences(*reread)["transcribeModel"], "local:whisper-base");
    fs::remove_all(root);
}

} // namespace
} // namespace mirel::notch
