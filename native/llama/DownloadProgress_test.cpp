/*
 * Checks DownloadProgress's throttling of progress lines against a ManualClock and a collecting
 * sender. It also checks the path by which a held-back figure goes out while the transfer waits,
 * and the cap at the model's total. Two further tests check modelFileAddress and hasValidAddress
 * on valid and refused ids, revisions and paths.
 */
#include <gtest/gtest.h>

#include "native/llama/DownloadProgress.h"

namespace mirel::llama {
namespace {

using namespace std::chrono_literals;

// The model's total is 5000, and its two files' sizes, 1000 and 4000, add up to it.
Model twoFileModel()
{
    Model model;
    model.id = "acme/tiny-model";
    model.revision = "0123456789abcdef0123456789abcdef01234567";
    model.downloadBytes = 5000;
    model.files = {{"w.gguf", 1000, std::string(64, 'a'), true}, {"sub/mmproj.gguf", 4000, std::string(40, 'b'), false}};
    return model;
}

TEST(DownloadProgress, SendsAtMostOneLinePerFifthOfASecondAndTheFirstAlways)
{
    ManualClock clock;
    std::vector<nlohmann::json> lines;
    // A base of 1000 counts the first file as done, so "completed" is 1000 plus this file's bytes.
    DownloadProgress progress(twoFileModel(), 1000, clock, [&](const nlohmann::json& line) { lines.push_back(line); });
    progress.bytesWritten(500);
    clock.advance(100ms);
    progress.bytesWritten(600);
    clock.advance(100ms);
    // At 100 ms and at exactly 200 ms lines are held, since more than 200 ms must pass. At 300 ms
    // the figure 800 goes out as 1800; the held 600 and 700 are never sent.
    progress.bytesWritten(700); // exactly 0.2 s after the first: not more than 0.2 s
    clock.advance(100ms);
    progress.bytesWritten(800);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], nlohmann::json({{"event", "progress"}, {"model", "acme/tiny-model"}, {"phase", "downloading"},
                            {"completed", 1500}, {"total", 5000}}));
    EXPECT_EQ(lines[1]["completed"], 1800);
}

// A figure held back by the fifth of a second goes out while the transfer
// waits, once the fifth has passed: a download that stalls shows what has
// arrived. Nothing new, nothing sent; nothing before the first byte.
TEST(DownloadProgress, AFigureHeldBackGoesOutWhileTheTransferWaits)
{
    struct Step {
        const char* what;
        std::chrono::milliseconds advance;
        std::optional<std::int64_t> written; // bytes of the file so far; none: the transfer waits
        std::optional<std::int64_t> sent; // "completed" of the line sent; none: no line
    };
    // Trace: waits before any byte send nothing, since no figure exists yet. 100 goes out as 1100.
    // 400 and 500 come at 50 ms and 100 ms and are held. A wait at 150 ms is still within the
    // fifth. At 250 ms the wait sends 1500. Further waits find that figure already sent. After 1
    // s, 600 goes out at once. 700 comes 10 ms later and is held, and 800 arrives 300 ms later and
    // replaces it.
    const Step steps[] = {
        {"waiting for the first byte", 0ms, std::nullopt, std::nullopt},
        {"still waiting", 1s, std::nullopt, std::nullopt},
        {"the first bytes", 0ms, 100, 1100},
        {"more at once", 50ms, 400, std::nullopt},
        {"the last before a stall", 50ms, 500, std::nullopt},
        {"the stall, within the fifth", 50ms, std::nullopt, std::nullopt},
        {"the stall, the fifth passed", 100ms, std::nullopt, 1500},
        {"the stall goes on", 1s, std::nullopt, std::nullopt},
        {"bytes again, sent at once", 1s, 600, 1600},
        {"and held back", 10ms, 700, std::nullopt},
        {"no wait came: the next bytes send it", 300ms, 800, 1800},
    };
    ManualClock clock;
    std::vector<nlohmann::json> lines;
    DownloadProgress progress(twoFileModel(), 1000, clock, [&](const nlohmann::json& line) { lines.push_back(line); });
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        clock.advance(step.advance);
        const std::size_t before = lines.size();
        if (step.written)
            progress.bytesWritten(*step.written);
        else
            progress.transferWaiting();
        // Each step sends exactly one line or none.
        ASSERT_EQ(lines.size() - before, step.sent ? 1u : 0u);
        if (step.sent) {
            EXPECT_EQ(lines.back()["completed"], *step.sent);
            EXPECT_EQ(lines.back()["phase"], "downloading");
        }
    }
}

TEST(DownloadProgress, AddressesAreBuiltFromTheHubRootAndRefusedWhenUnsafe)
{
    Model model = twoFileModel();
    // The address is the hub root, then the id, "resolve", the revision and the file's path.
    EXPECT_EQ(modelFileAddress(model, model.files[1]),
        "https://huggingface.co/acme/tiny-model/resolve/0123456789abcdef0123456789abcdef01234567/sub/mmproj.gguf");
    // The apostrophe is typographic, and the comparison is exact.
    const std::string invalid = "This model’s download address is not valid.";
    struct Case {
        std::string id;
        std::string revision;
        std::string path;
    };
    // Refused: an id without a slash or with two slashes, an empty revision, a revision with query
    // characters, a parent or absolute path, an empty path segment, a space, and an id starting
    // with "..".
    const std::vector<Case> cases{{"acme", model.revision, "w.gguf"}, {"a/b/c", model.revision, "w.gguf"},
        {"acme/tiny", "", "w.gguf"}, {"acme/tiny", "main?x=1", "w.gguf"}, {"acme/tiny", model.revision, "../w.gguf"},
        {"acme/tiny", model.revision, "/etc/passwd"}, {"acme/tiny", model.revision, "a//b.gguf"},
        {"acme/tiny", model.revision, "a b.gguf"}, {"../x", model.revision, "w.gguf"}};
    for (const auto& c : cases) {
        Model bad = model;
        bad.id = c.id;
        bad.revision = c.revision;
        auto address = modelFileAddress(bad, {c.path, 1, "", true});
        ASSERT_FALSE(address) << c.id << " " << c.revision << " " << c.path;
        EXPECT_EQ(address.error(), invalid);
    }
}

TEST(DownloadProgress, CompletedNeverExceedsTheModelsTotal)
{
    ManualClock clock;
    std::vector<nlohmann::json> lines;
    Model model = twoFileModel();
    // 1000 plus 500 would be 1500; "completed" is clamped to 1200.
    model.downloadBytes = 1200; // a shipped catalog whose total is below its files' sizes
    DownloadProgress progress(model, 1000, clock, [&](const nlohmann::json& line) { lines.push_back(line); });
    progress.bytesWritten(500);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["completed"], 1200);
    EXPECT_EQ(lines[0]["total"], 1200);
}

// Each case changes only the id, the revision or the second file's path. The first file stays
// valid, so one bad piece anywhere makes the whole model fail.
TEST(ModelAddress, EveryPieceOfTheModelMustBeSafeForDiskAndHub)
{
    Model model = twoFileModel();
    EXPECT_TRUE(hasValidAddress(model));
    struct Case {
        std::string id;
        std::string revision;
        std::string path;
    };
    // Includes dot segments anywhere in the id, a revision of "..", a path that climbs out of its
    // folder, and an empty path.
    const std::vector<Case> cases{{"..", model.revision, "w.gguf"}, {"", model.revision, "w.gguf"},
        {"a/../..", model.revision, "w.gguf"}, {".", model.revision, "w.gguf"}, {"acme/..", model.revision, "w.gguf"},
        {"acme/tiny", "..", "w.gguf"}, {"acme/tiny", model.revision, "sub/../../w.gguf"}, {"acme/tiny", model.revision, ""}};
    for (const auto& c : cases) {
        Model bad = model;
        bad.id = c.id;
        bad.revision = c.revision;
        bad.files[1].path = c.path;
        EXPECT_FALSE(hasValidAddress(bad)) << c.id << " " << c.revision << " " << c.path;
    }
}

} // namespace
} // namespace mirel::llama
