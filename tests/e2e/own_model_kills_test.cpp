// scripts/use-own-model.sh killed outright (kill -9) at any point of an
// install: mirel-llama then finds the model installed before or the new
// one, whole (its listing, and a load that checks the file's SHA-256),
// never the link of one with the record of the other, and the next run
// installs the new one and leaves no folder of a killed run behind. The
// kills are aimed before each step that changes a file, from each state a
// user may start from, and fall at random times of a run as well.

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "native/llama/testing/OwnModelLayout.h"
#include "tests/support/own_model_fixture.h"

namespace mirel {
namespace {

using nlohmann::json;
using testing::ChildHarness;
namespace fs = std::filesystem;

constexpr const char* kWeightsName = "LFM3-Omni-2B-Q4_K_M.gguf";

class OwnModelKilled : public testing::OwnModel {
protected:
    void SetUp() override
    {
        OwnModel::SetUp();
        fs::create_directories(first_.parent_path());
        std::ofstream(first_) << llama::testing::tinyGguf("the weights installed before");
        std::ofstream(second_) << llama::testing::tinyGguf("the new weights");
    }

public:
    // Where a user may start from.
    enum class Before { Nothing, ThisScript, AnOlderScript };

protected:

    void arrange(Before before)
    {
        fs::remove_all(models());
        switch (before) {
        case Before::Nothing:
            break;
        case Before::ThisScript: {
            auto run = useOwnModel({first_.string(), installation_.string()});
            ASSERT_TRUE(run.first && run.first->exitedWith(0)) << run.second;
            break;
        }
        case Before::AnOlderScript:
            ASSERT_NO_FATAL_FAILURE(llama::testing::layOutOwnModel(models(), false, kWeightsName, first_,
                testing::kOmniRevision, recordOf(readWholeFile(first_).value()).dump()));
            break;
        }
    }

    // What mirel-llama makes of the model folder: the model installed
    // before, the new one, or none (the catalog's own entry, not loaded);
    // anything else is said as it is.
    std::string modelSeen()
    {
        llama::testing::MirelLlama service(models().parent_path(), resources_ / "runtime/catalog.json",
            llama::testing::ServiceOptions{.executable = installation_ / "mirel-llama"});
        if (!service.ask({{"action", "status"}}).contains("result"))
            return "no listing";
        json listed = json::parse(readWholeFile(models().parent_path() / "resolved-catalog.json").value_or("null"));
        json entry = listed.is_array() && !listed.empty() ? listed[0] : json();
        json load = service.ask({{"action", "load"}, {"model", testing::kOmni}});
        if (entry == catalogNow()[0] && !load.contains("result"))
            return "none";
        for (const auto& [name, file] : {std::pair{"the one before", first_}, std::pair{"the new one", second_}}) {
            const json record = recordOf(readWholeFile(file).value());
            const json files = {{{"hash", record["sha256"]}, {"path", kWeightsName}, {"sha256", true},
                {"size", record["size"]}}};
            if (entry.value("files", json()) == files && load == json({{"result", true}}))
                return name;
        }
        return "the entry " + entry.dump() + ", loaded: " + load.dump();
    }

    // After a killed run, the next one installs the new model and leaves no
    // folder of a killed run behind: only the one the model lies in (and an
    // empty one, of a run killed in the instant between making its folder
    // and marking it as its own).
    void expectTheNextRunToInstallTheNewOne()
    {
        auto run = useOwnModel({second_.string(), installation_.string()});
        ASSERT_TRUE(run.first && run.first->exitedWith(0)) << run.second;
        EXPECT_EQ(modelSeen(), "the new one");
        std::error_code error;
        const fs::path live = models() / fs::read_symlink(models() / ".own-model", error);
        for (const auto& folder : scriptFolders()) {
            if (folder != live) {
                EXPECT_TRUE(fs::is_empty(folder)) << folder << ": a folder of a killed run is left behind";
            }
        }
        EXPECT_EQ(readWholeFile(first_), llama::testing::tinyGguf("the weights installed before"));
        EXPECT_EQ(readWholeFile(second_), llama::testing::tinyGguf("the new weights"));
    }

    std::vector<std::string> arguments() const { return {second_.string(), installation_.string()}; }

    fs::path first_ = home_ / "Models/first.gguf";
    fs::path second_ = home_ / "Models/second.gguf";
};

// Where a user may start from, with what mirel-llama finds then.
struct Start {
    const char* name;
    OwnModelKilled::Before before;
    const char* seen;
};

void PrintTo(const Start& start, std::ostream* out)
{
    *out << start.name;
}

class OwnModelKilledInSteps : public OwnModelKilled, public ::testing::WithParamInterface<Start> {};

// Killed before each step that changes a file: the model installed before
// up to one step, the new one from that step on, each whole.
TEST_P(OwnModelKilledInSteps, BeforeEachStepTheModelIsTheOneBeforeOrTheNewOneWhole)
{
    const Start& start = GetParam();
    ASSERT_NO_FATAL_FAILURE(arrange(start.before));
    ASSERT_EQ(modelSeen(), start.seen);
    // The steps of a whole run.
    {
        ChildHarness whole(runningInSteps(arguments(), "0"));
        auto status = whole.waitExit(std::chrono::seconds(60));
        ASSERT_TRUE(status && status->exitedWith(0)) << whole.standardError();
    }
    const auto steps = stepLog();
    ASSERT_FALSE(steps.empty());
    std::vector<std::string> seen;
    for (int step = 1; step <= int(steps.size()); ++step) {
        SCOPED_TRACE(steps[std::size_t(step) - 1]);
        ASSERT_NO_FATAL_FAILURE(arrange(start.before));
        ASSERT_TRUE(killedBeforeStep(arguments(), std::to_string(step)));
        seen.push_back(modelSeen());
        EXPECT_TRUE(seen.back() == start.seen || seen.back() == "the new one") << seen.back();
        ASSERT_NO_FATAL_FAILURE(expectTheNextRunToInstallTheNewOne());
    }
    // One step turns the one to the other, never back.
    auto turned = std::find(seen.begin(), seen.end(), "the new one");
    EXPECT_TRUE(std::all_of(turned, seen.end(), [](const std::string& one) { return one == "the new one"; }))
        << ::testing::PrintToString(seen);
}

INSTANTIATE_TEST_SUITE_P(Starts, OwnModelKilledInSteps,
    ::testing::Values(Start{"NothingInstalled", OwnModelKilled::Before::Nothing, "none"},
        Start{"InstalledByThisScript", OwnModelKilled::Before::ThisScript, "the one before"},
        Start{"InstalledByAnOlderVersion", OwnModelKilled::Before::AnOlderScript, "the one before"}),
    [](const ::testing::TestParamInfo<Start>& start) { return std::string(start.param.name); });

// Killed at a random moment of a run (the script alone, as a user's kill
// does: a step it started finishes), over the model installed before.
TEST_F(OwnModelKilled, AtARandomMomentTheModelIsTheOneBeforeOrTheNewOneWhole)
{
    ASSERT_NO_FATAL_FAILURE(arrange(Before::ThisScript));
    // How long a whole run takes here, for the moments to fall within one.
    const auto started = std::chrono::steady_clock::now();
    auto timed = useOwnModel(arguments());
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    ASSERT_TRUE(timed.first && timed.first->exitedWith(0)) << timed.second;
    const unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::int64_t> moment(0, whole.count());
    int newOnes = 0;
    for (int run = 0; run < 12; ++run) {
        SCOPED_TRACE(run);
        ASSERT_NO_FATAL_FAILURE(arrange(Before::ThisScript));
        {
            ChildHarness killed(running(arguments()));
            std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
            killed.kill(SIGKILL);
            killed.waitExit(std::chrono::seconds(20));
        }
        ASSERT_TRUE(lockIsFree());
        const std::string seen = modelSeen();
        EXPECT_TRUE(seen == "the one before" || seen == "the new one") << seen;
        newOnes += seen == "the new one";
        ASSERT_NO_FATAL_FAILURE(expectTheNextRunToInstallTheNewOne());
    }
    RecordProperty("killedAfterTheTurn", newOnes);
}

} // namespace
} // namespace mirel
