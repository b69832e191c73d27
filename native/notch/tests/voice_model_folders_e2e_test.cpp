// mirel-notch as a whole program: the speech models' downloads and removals
// beside the user's own files, with links standing where Mirel's folders
// would be. Nothing of the user's is deleted, overwritten or moved; the
// place is said in a sentence. A model is installed when its folder holds
// it now, and a removed one goes to the Trash of its folder's own volume.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "native/notch/testing/VoiceCommandsProgram.h"
#include "native/notch/voice/ModelFolder.h"
#include "native/notch/voice/VoiceCatalog.h"
#include "native/notch/voice/WhisperRuntime.h"
#include "tests/fakes/fake_hub.h"

namespace mirel::notch {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::fileText;
using testing::lists;

void writeFile(const fs::path& file, const std::string& content)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

std::string folderTaken(const fs::path& path)
{
    return path.string() + " is not a folder of Mirel’s. Move it away, then download the model again.";
}

class VoiceModelFolders : public testing::VoiceCommandsProgram {
protected:
    void SetUp() override { home = testing::freshFolder("model-folders"); }

    fs::path mirel() { return dataFolder() / "Mirel"; }
    fs::path toolkit() { return mirel() / "SpeechToolkit"; }
    // A folder of the user's outside Mirel's.
    fs::path users(const std::string& name) { return home / "own" / name; }
    void link(const fs::path& at, const fs::path& to)
    {
        fs::create_directories(at.parent_path());
        fs::create_directory_symlink(to, at);
    }

    // The downloads' failure, after the download ended.
    std::string downloadError(const std::string& id)
    {
        send({{"action", "download-model"}, {"modelId", id}});
        std::string error;
        auto began = reportWhere([&](const json& r) { return r["downloadModel"] == id; });
        auto ended = began ? reportWhere([&](const json& r) {
            if (r["error"] != "")
                error = r["error"];
            return r["downloadModel"] == "";
        })
                           : std::nullopt;
        EXPECT_TRUE(ended) << "the download of " << id << " did not end";
        return error;
    }
    std::string removalError(const std::string& id)
    {
        send({{"action", "remove-model"}, {"modelId", id}});
        auto reports = reportsUntilProbe();
        return reports.empty() ? "no report" : reports.back()["error"].get<std::string>();
    }
};

// The user's file that must come through whole.
struct UsersFile {
    fs::path path;
    std::string content;
};

// Each download meets a place held by something of the user's: a link to
// a folder of theirs, or a folder that Mirel did not make.
TEST_F(VoiceModelFolders, ADownloadLeavesWhatIsNotMirelsAndSaysSo)
{
    struct Case {
        const char* name;
        const char* model;
        std::function<UsersFile()> arrange;
        std::function<fs::path()> said;
    };
    const std::string weights(100'000, 'w');
    const Case cases[] = {
        {"the toolkit's models folder a link to the user's models", "local:parakeet-v3",
            [&] {
                writeFile(users("models") / "parakeet-tdt-0.6b-v3/parakeet.nemo", "the user's model");
                link(toolkit() / "Models", users("models"));
                return UsersFile{users("models") / "parakeet-tdt-0.6b-v3/parakeet.nemo", "the user's model"};
            },
            [&] { return toolkit() / "Models/parakeet-tdt-0.6b-v3"; }},
        {"a folder of the user's where Parakeet goes", "local:parakeet-v3",
            [&] {
                writeFile(toolkit() / "Models/parakeet-tdt-0.6b-v3/parakeet.nemo", "the user's model");
                return UsersFile{toolkit() / "Models/parakeet-tdt-0.6b-v3/parakeet.nemo", "the user's model"};
            },
            [&] { return toolkit() / "Models/parakeet-tdt-0.6b-v3"; }},
        {"Kokoro's folder a link to the user's", "local:kokoro",
            [&] {
                writeFile(users("kokoro") / "kokoro_21_15s.mlmodelc/weights/weight.bin", weights);
                link(toolkit() / "Cache/kokoro", users("kokoro"));
                return UsersFile{users("kokoro") / "kokoro_21_15s.mlmodelc/weights/weight.bin", weights};
            },
            [&] { return toolkit() / "Cache/kokoro"; }},
        {"a folder of the user's where PocketTTS goes", "local:pocket-tts",
            [&] {
                writeFile(toolkit() / "Cache/pocket-tts/model.safetensors", weights);
                return UsersFile{toolkit() / "Cache/pocket-tts/model.safetensors", weights};
            },
            [&] { return toolkit() / "Cache/pocket-tts"; }},
        {"Whisper's folder a link to the user's", kWhisperId.data(),
            [&] {
                writeFile(users("whisper") / "ggml-base.bin", weights);
                link(mirel() / "Models/whisper-base", users("whisper"));
                return UsersFile{users("whisper") / "ggml-base.bin", weights};
            },
            [&] { return mirel() / "Models/whisper-base"; }},
        {"Whisper's folder a link to a whole model of the user's", kWhisperId.data(),
            [&] {
                fs::create_directories(users("whisper"));
                std::ofstream(users("whisper") / "ggml-base.bin").close();
                fs::resize_file(users("whisper") / "ggml-base.bin", kWhisperModelBytes); // sparse
                writeFile(users("whisper") / ".verified", kWhisperModelDigest);
                link(mirel() / "Models/whisper-base", users("whisper"));
                return UsersFile{users("whisper") / ".verified", std::string(kWhisperModelDigest)};
            },
            [&] { return mirel() / "Models/whisper-base"; }},
    };
    // Whisper is looked for on a hub that counts what it is asked.
    struct Removed {
        fs::path folder;
        ~Removed() { fs::remove_all(folder); }
    } certificates{testing::freshFolder("model-folders-hub")};
    mirel::testing::FakeModelHub hub(certificates.folder, "huggingface.co",
        std::string("/ggerganov/whisper.cpp/resolve/") + kWhisperModelRevision + "/ggml-base.bin");
    hub.serve(kWhisperModelBytes);
    hub.redirect();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        fs::remove_all(home);
        fs::create_directories(home);
        UsersFile kept = test.arrange();
        start(true);
        EXPECT_EQ(downloadError(test.model), folderTaken(test.said()));
        EXPECT_TRUE(fileText(kept.path) == kept.content) << kept.path << " changed";
        send({});
        auto after = reportsUntilProbe();
        EXPECT_TRUE(!after.empty() && !lists(after.back(), test.model));
        notch.reset();
    }
    EXPECT_EQ(hub.requests(), 0);
}

// A link placed inside Mirel's own folder, on the way to its files.
TEST_F(VoiceModelFolders, ALinkInsideMirelsFolderIsNotFollowed)
{
    start(true);
    ASSERT_EQ(downloadError("local:kokoro"), "");
    fs::path voices = toolkit() / "Cache/kokoro/voices";
    fs::remove_all(voices);
    writeFile(users("voices") / "af_heart.json", "the user's voice");
    link(voices, users("voices"));
    // A fresh start: nothing loaded, only the folder is read.
    notch.reset();
    start(true);
    EXPECT_EQ(downloadError("local:kokoro"), folderTaken(voices));
    EXPECT_EQ(fileText(users("voices") / "af_heart.json"), "the user's voice");
    EXPECT_EQ(fs::directory_iterator(users("voices"))->path().filename(), "af_heart.json");
}

// A model is installed when its folder holds it now, not because it was
// loaded once: with its files removed since, it is downloaded again; with
// its folder replaced by a link to the user's copy, the download refuses
// and no report lists the model as there, before a restart or after.
TEST_F(VoiceModelFolders, AModelIsWhatItsFolderHoldsNowNotWhatWasLoadedOnce)
{
    struct Model {
        const char* id;
        json chosen; // the chat voice's choice of it
        const char* ready; // the report's readiness of that choice
        fs::path folder;
        const char* file;
    };
    const Model models[] = {
        {"local:parakeet-v3", {{"model", "v3"}}, "asrReady", toolkit() / "Models/parakeet-tdt-0.6b-v3", "dictionary.dict"},
        {"local:pocket-tts", {{"speechModel", "pocket-tts"}}, "ttsReady", toolkit() / "Cache/pocket-tts",
            "model.safetensors"},
        {"local:kokoro", {{"speechModel", "kokoro"}}, "ttsReady", toolkit() / "Cache/kokoro", "voices/af_heart.json"},
    };
    for (const Model& model : models) {
        for (bool linked : {false, true}) {
            SCOPED_TRACE(std::string(model.id) + (linked ? ", its folder a link to the user's copy" : ", its files removed"));
            notch.reset();
            fs::remove_all(home);
            fs::create_directories(home);
            start(true);
            json choose = model.chosen;
            choose["action"] = "configure";
            send(choose);
            ASSERT_EQ(downloadError(model.id), "");
            if (linked) {
                fs::create_directories(users(""));
                fs::copy(model.folder, users("copy"), fs::copy_options::recursive);
                fs::remove_all(model.folder);
                link(model.folder, users("copy"));
                EXPECT_EQ(downloadError(model.id), folderTaken(model.folder));
                EXPECT_TRUE(fs::is_symlink(model.folder));
            } else {
                fs::remove_all(model.folder);
                EXPECT_EQ(downloadError(model.id), "");
                EXPECT_TRUE(fs::is_regular_file(model.folder / model.file)) << "nothing was downloaded";
            }
            for (const char* when : {"as it runs", "after a restart"}) {
                SCOPED_TRACE(when);
                if (std::string(when) != "as it runs") {
                    notch.reset();
                    start(true);
                }
                send({});
                auto reports = reportsUntilProbe();
                ASSERT_FALSE(reports.empty());
                EXPECT_EQ(lists(reports.back(), model.id), !linked);
                EXPECT_EQ(reports.back()[model.ready], !linked);
            }
        }
    }
}

// The data folder and the toolkit's folders above the models' own may be
// links (moved to a bigger disk): they are followed.
TEST_F(VoiceModelFolders, FoldersAboveTheModelsMayBeLinks)
{
    fs::create_directories(home / "bigger");
    link(toolkit(), home / "bigger/SpeechToolkit");
    fs::create_directories(home / "bigger/SpeechToolkit");
    start(true);
    EXPECT_EQ(downloadError("local:parakeet-v3"), "");
    EXPECT_TRUE(fs::is_regular_file(home / "bigger/SpeechToolkit/Models/parakeet-tdt-0.6b-v3/dictionary.dict"));
    EXPECT_EQ(downloadError("local:kokoro"), "");
    EXPECT_TRUE(fs::is_regular_file(home / "bigger/SpeechToolkit/Cache/kokoro/voices/af_heart.json"));
    EXPECT_EQ(removalError("local:kokoro"), "");
    EXPECT_FALSE(fs::exists(home / "bigger/SpeechToolkit/Cache/kokoro"));
}

// A model's folder on another volume (the toolkit's folders linked to
// another disk) goes to that volume's own Trash at its top, where a rename
// takes it and the desktop's trash finds it, not to the data folder's.
TEST_F(VoiceModelFolders, AModelOnAnotherVolumeGoesToThatVolumesTrash)
{
    const fs::path volume = "/dev/shm"; // a memory volume of its own
    struct stat homeInfo {}, volumeInfo {};
    if (::stat(home.c_str(), &homeInfo) != 0 || ::stat(volume.c_str(), &volumeInfo) != 0
        || homeInfo.st_dev == volumeInfo.st_dev || ::access(volume.c_str(), W_OK) != 0)
        GTEST_SKIP() << "no writable volume other than the home folder's";
    // The volume's shared Trash where one is made (a sticky folder, not a
    // link), else the user's own at its top.
    struct stat shared {};
    const bool sharedTrash = ::lstat((volume / ".Trash").c_str(), &shared) == 0 && S_ISDIR(shared.st_mode)
        && (shared.st_mode & S_ISVTX);
    const std::string uid = std::to_string(::getuid());
    const fs::path trash = sharedTrash ? volume / ".Trash" / uid : volume / (".Trash-" + uid);
    auto entries = [&] {
        std::set<std::string> names;
        std::error_code error;
        for (fs::directory_iterator it(trash / "files", error), end; !error && it != end; it.increment(error))
            names.insert(it->path().filename().string());
        return names;
    };
    // What this test puts on the volume goes again, and the volume's Trash
    // with it when nothing else is in it.
    struct Cleared {
        fs::path toolkit;
        fs::path trash;
        std::set<std::string> added;
        ~Cleared()
        {
            std::error_code ignored;
            fs::remove_all(toolkit, ignored);
            for (const auto& name : added) {
                fs::remove_all(trash / "files" / name, ignored);
                fs::remove(trash / "info" / (name + ".trashinfo"), ignored);
            }
            for (const char* part : {"files", "info", "directorysizes", ""})
                fs::remove(trash / part, ignored);
        }
    } cleared{volume / ("mirel-model-trash-" + std::to_string(::getpid())), trash, {}};
    fs::create_directories(cleared.toolkit);
    link(toolkit(), cleared.toolkit);
    start(true);
    ASSERT_EQ(downloadError("local:kokoro"), "");
    const auto before = entries();

    EXPECT_EQ(removalError("local:kokoro"), "");
    EXPECT_FALSE(fs::exists(cleared.toolkit / "Cache/kokoro"));
    for (const auto& name : entries()) {
        if (!before.contains(name))
            cleared.added.insert(name);
    }
    ASSERT_EQ(cleared.added.size(), 1u) << "nothing, or more than the model, went to " << trash;
    const std::string name = *cleared.added.begin();
    EXPECT_TRUE(fs::is_regular_file(trash / "files" / name / "voices/af_heart.json"));
    EXPECT_TRUE(fs::is_regular_file(trash / "info" / (name + ".trashinfo")));
    EXPECT_FALSE(fs::exists(dataFolder() / "Trash/files"));
}

// Folders that an earlier version made carry no mark; holding nothing but
// Mirel's files, they are still Mirel's to fill in and to remove.
TEST_F(VoiceModelFolders, FoldersOfAnEarlierVersionAreStillMirels)
{
    start(true);
    ASSERT_EQ(downloadError("local:kokoro"), "");
    ASSERT_EQ(downloadError("local:parakeet-v3"), "");
    const fs::path kokoro = toolkit() / "Cache/kokoro";
    const fs::path parakeet = toolkit() / "Models/parakeet-tdt-0.6b-v3";
    fs::remove(kokoro / kModelFolderMark);
    fs::remove(parakeet / kModelFolderMark);
    fs::remove(parakeet / "dictionary.dict"); // half installed
    notch.reset();
    start(true);
    EXPECT_EQ(downloadError("local:kokoro"), "");
    EXPECT_TRUE(fs::is_regular_file(kokoro / kModelFolderMark));
    EXPECT_EQ(downloadError("local:parakeet-v3"), "");
    EXPECT_TRUE(fs::is_regular_file(parakeet / "dictionary.dict"));
    fs::remove(kokoro / kModelFolderMark);
    EXPECT_EQ(removalError("local:kokoro"), "");
    EXPECT_TRUE(fs::is_regular_file(dataFolder() / "Trash/files/kokoro/voices/af_heart.json"));
}

// A removal moves Mirel's folder to the Trash, and nothing that is not
// Mirel's: neither a link to the user's folder nor a folder the user made.
TEST_F(VoiceModelFolders, ARemovalMovesOnlyMirelsFolderToTheTrash)
{
    const std::string weights(100'000, 'w');
    writeFile(users("kokoro") / "kokoro_21_15s.mlmodelc/weights/weight.bin", weights);
    link(toolkit() / "Cache/kokoro", users("kokoro"));
    writeFile(toolkit() / "Cache/pocket-tts/model.safetensors", weights);
    start(true);

    EXPECT_EQ(removalError("local:kokoro"),
        (toolkit() / "Cache/kokoro").string() + " is not a folder of Mirel’s, so Mirel leaves it where it is.");
    EXPECT_TRUE(fs::is_symlink(toolkit() / "Cache/kokoro"));
    EXPECT_TRUE(fileText(users("kokoro") / "kokoro_21_15s.mlmodelc/weights/weight.bin") == weights);

    EXPECT_EQ(removalError("local:pocket-tts"),
        (toolkit() / "Cache/pocket-tts").string() + " is not a folder of Mirel’s, so Mirel leaves it where it is.");
    EXPECT_TRUE(fileText(toolkit() / "Cache/pocket-tts/model.safetensors") == weights);
    EXPECT_FALSE(fs::exists(dataFolder() / "Trash/files"));

    // Mirel's own goes, and can be restored.
    fs::remove_all(toolkit() / "Models");
    EXPECT_EQ(downloadError("local:parakeet-v2"), "");
    EXPECT_EQ(removalError("local:parakeet-v2"), "");
    EXPECT_FALSE(fs::exists(toolkit() / "Models/parakeet-tdt-0.6b-v2"));
    EXPECT_TRUE(fs::is_regular_file(dataFolder() / "Trash/files/parakeet-tdt-0.6b-v2/dictionary.dict"));
}

} // namespace
} // namespace mirel::notch
