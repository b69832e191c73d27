// The folders of src/ stand in layers: the program's assembly on top, the
// modules it assembles below it, the shell and the sentences at the bottom.
// A file includes headers of its own folder and of folders of lower layers
// only, so that no two folders depend on each other and nothing reaches up
// into what uses it. Each folder is a room of its own, a subfolder too
// (agent_tools/google sits far above agent_tools). Tests are held to the
// same order, but for the tests that run the whole desktop: they check their
// module as the program wires it, stay beside that module's code, where they
// are looked for, and stand with the program.

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/sources/source_includes.h"
#include "tests/support/child_harness.h"

namespace mirel::testing {
namespace {

namespace fs = std::filesystem;

// The one place of the order, bottom first, named from src/ ("." is src/
// itself). Folders of one layer do not include each other.
const std::vector<std::vector<std::string>> kLayers = {
    // The program's sentences.
    {"."},
    // The application shell on Qt: windows, the page, commands, tasks.
    {"shell"},
    // What needs only the shell: the web page host, the agent's calculator
    // and repetition guard, attachments, the keyring, what is in progress,
    // plugins, skills, and the desktop's client of the local model service.
    {"shell/web", "calculator", "repetition", "attachments", "keychain", "activity", "plugins", "skills",
        "model_service"},
    // The agent's tool loop; the channel to the widget.
    {"agent_tools", "notch"},
    // Google connections, updates, the screen tool and local audio.
    {"connections", "updates", "screen_tool", "local_audio"},
    // Google sign-in; the agent's Gmail and Calendar tools.
    {"connections/sign_in", "agent_tools/google"},
    // The assembly: start-up, the table of commands, the page's own commands.
    {"program"},
};

// The test application of the whole desktop.
const std::string kWholeDesktop = "src/program/testing/test_app.h";

// The folder of a file of src/, named as in the layers: a folder's test
// support, in its testing/ subfolder, belongs to the folder.
std::string folderOf(const std::string& file)
{
    fs::path folder = fs::path(file).parent_path().lexically_relative("src");
    if (folder.filename() == "testing")
        folder = folder.parent_path();
    return folder.empty() ? "." : folder.generic_string();
}

// Layer of each folder, counted from the bottom.
std::map<std::string, std::size_t> layerOfFolder()
{
    std::map<std::string, std::size_t> layers;
    for (std::size_t layer = 0; layer < kLayers.size(); ++layer)
        for (const auto& folder : kLayers[layer])
            layers[folder] = layer;
    return layers;
}

// Whether a file of folder `from` may include a header of folder `to`.
bool mayInclude(const std::map<std::string, std::size_t>& layers, const std::string& from, const std::string& to)
{
    return from == to || layers.at(to) < layers.at(from);
}

// The test files of src/ that run the whole desktop: those that include its
// test application, themselves or through a test header that does.
std::set<std::string> wholeDesktopTests(const fs::path& root, const std::vector<std::string>& files)
{
    std::set<std::string> found{kWholeDesktop};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& file : files) {
            if (!isTestSource(file) || found.contains(file))
                continue;
            const auto includes = quotedIncludes(root, file);
            if (std::ranges::any_of(includes, [&](const Include& include) { return found.contains(include.header); }))
                grew = found.insert(file).second;
        }
    }
    return found;
}

TEST(SourceLayers, AFileIncludesFromItsOwnFolderAndLowerLayersOnly)
{
    const auto layers = layerOfFolder();
    struct Case {
        const char* file;
        const char* header;
        bool allowed;
    } cases[] = {
        {"src/notch/notch.cpp", "src/notch/reader.h", true},
        {"src/notch/notch.cpp", "src/shell/app.h", true},
        {"src/shell/app.cpp", "src/sentences.h", true},
        {"src/program/run.cpp", "src/agent_tools/google/reviews.h", true},
        // Up the layers.
        {"src/shell/app.cpp", "src/notch/notch.h", false},
        {"src/sentences.h", "src/shell/app.h", false},
        {"src/agent_tools/google/reviews.cpp", "src/program/run.h", false},
        // A subfolder is a folder of its own.
        {"src/agent_tools/tool_loop.cpp", "src/agent_tools/google/reviews.h", false},
        {"src/agent_tools/google/reviews.cpp", "src/agent_tools/tool_pack.h", true},
        // A folder's test support stands in the folder's layer.
        {"src/connections/credential_keyring_test.cpp", "src/keychain/testing/keyring_fixture.h", true},
        {"src/keychain/testing/keyring_fixture.h", "src/connections/connections.h", false},
        {"src/testing/anything.h", "src/sentences.h", true},
        // Within one layer, across.
        {"src/calculator/expression.cpp", "src/repetition/repetition_guard.h", false},
        {"src/notch/notch.cpp", "src/agent_tools/tool_loop.h", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " includes " + c.header);
        EXPECT_EQ(mayInclude(layers, folderOf(c.file), folderOf(c.header)), c.allowed);
    }
}

TEST(SourceLayers, EveryFolderOfTheProgramHasItsLayerAndEveryIncludeGoesDown)
{
    const auto root = sourceDirectory();
    const auto layers = layerOfFolder();
    for (const auto& [folder, layer] : layers)
        EXPECT_TRUE(fs::is_directory(root / "src" / folder)) << "the layers name a folder that is gone: " << folder;

    const auto files = cppFilesUnder(root, "src");
    ASSERT_GT(files.size(), 300u) << "the sources were not read";
    const auto wholeDesktop = wholeDesktopTests(root, files);
    std::set<std::string> unplaced;
    std::vector<std::string> upward;
    for (const auto& file : files) {
        const std::string from = wholeDesktop.contains(file) ? "program" : folderOf(file);
        if (!layers.contains(from)) {
            unplaced.insert(from);
            continue;
        }
        for (const auto& include : quotedIncludes(root, file)) {
            if (!include.header.starts_with("src/"))
                continue;
            const std::string to = folderOf(include.header);
            if (!layers.contains(to))
                unplaced.insert(to);
            else if (!mayInclude(layers, from, to))
                upward.push_back(include.where() + " includes " + include.header);
        }
    }
    EXPECT_EQ(unplaced, std::set<std::string>{}) << "give each new folder its layer in " << __FILE__;
    EXPECT_EQ(upward, std::vector<std::string>{})
        << "a lower folder includes a higher one (or one of its own layer): move what both need down";
}

// Beneath the layers of every program lies common/, which all of them link
// (the sentences more than one program shows among it): it includes nothing
// of a program, so that no program reaches into another through it. Its
// tests may use the shared test support.
TEST(SourceLayers, CommonCodeIncludesNothingOfAProgram)
{
    const auto root = sourceDirectory();
    const auto files = cppFilesUnder(root, "common");
    ASSERT_GT(files.size(), 50u) << "the sources were not read";
    std::vector<std::string> upward;
    for (const auto& file : files)
        for (const auto& include : quotedIncludes(root, file))
            if (!include.header.starts_with("common/") && !(isTestSource(file) && isTestHeader(include.header)))
                upward.push_back(include.where() + " includes " + include.header);
    EXPECT_EQ(upward, std::vector<std::string>{}) << "common/ is what every program links: move what it needs down";
}

} // namespace
} // namespace mirel::testing
