// A first run with every program together, on a private X server:
// mirel-desktop with its controller page in the web engine, the real widget
// program and mirel-llama, with fakes only for the inference server and the
// model hub (reached through its real address with a test CA). No model is
// installed at the start: the menu downloads the recommended one, the
// widget answers a prompt with it, and the model's page sets a context
// length and deletes the model. Each step is photographed into
// build/all-programs/.

#include <condition_variable>
#include <csignal>
#include <mutex>

#include <gtest/gtest.h>

#include "native/llama/testing/ServiceHarness.h"
#include "tests/support/child_harness.h"
#include "tests/support/https_fake.h"
#include "tests/support/omni_installation.h"
#include "tests/support/xvfb.h"
// Last: these bring Xlib's macros.
#include "native/notch/testing/MenuOnScreen.h"
#include "tests/support/desk_programs.h"

namespace mirel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ChildHarness;
using testing::LineFile;
using testing::ResourceDir;
using testing::TempDir;
using testing::waitFor;

constexpr QSize kScreen{1280, 800};
constexpr const char* kWeights = "LFM3-Omni-2B-Q4_K_M.gguf";
constexpr const char* kProjector = "mmproj-LFM3-Omni-2B-F16.gguf";
constexpr const char* kAnswer = "Hello from the local model.";

// Where the panel's pages put what the steps press.
constexpr QPoint kIntelligenceRow{120, 80};
constexpr QPoint k16KButton{207, 155};
constexpr QPoint kConfirmDelete{265, 242};

bool isType(const json& line, const char* type)
{
    return line.is_object() && line.value("type", "") == type;
}

// The first model a `config` lists as installed, or an empty object.
json installedModel(const json& config)
{
    const json models = config.value("menuModels", json::array());
    return models.is_array() && !models.empty() && models[0].is_object() ? models[0] : json::object();
}

bool isMenuAction(const json& line, const char* operation)
{
    return isType(line, "menu-action") && line.value("operation", "") == operation;
}

// The model hub: each file of the model at its address, the weights held
// half way until the test lets them go on, so the menu can be seen with
// the download running.
class HoldingHub {
public:
    HoldingHub(const std::filesystem::path& folder, std::vector<std::pair<std::string, std::string>> files)
        : certificates_(testing::makeTestCertificates(folder, {"huggingface.co"}))
        , files_(std::move(files))
        , server_(certificates_)
    {
        for (const auto& file : files_) {
            std::string address
                = std::string("/") + testing::kOmni + "/resolve/" + testing::kOmniRevision + "/" + file.first;
            bool held = file.first == kWeights;
            const std::string& content = file.second;
            server_.routes().Get(address, [this, held, &content](const httplib::Request&, httplib::Response& res) {
                res.set_content_provider(content.size(), "application/octet-stream",
                    [this, held, &content](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                        if (!held)
                            return sink.write(content.data() + offset, content.size() - offset);
                        // The first half at once, then the hold: while the
                        // transfer stalls the service reports what has
                        // arrived, however fast it came.
                        std::size_t half = content.size() / 2;
                        if (offset >= half && !waitForRelease())
                            return false;
                        std::size_t end = offset < half ? half : content.size();
                        return sink.write(content.data() + offset, end - offset);
                    });
            });
        }
        server_.start();
    }
    ~HoldingHub() { release(); }

    void release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    std::vector<std::pair<std::string, std::string>> environment() const
    {
        return {{"MIREL_TEST_CONNECT_TO", server_.connectToFor("huggingface.co")},
            {"MIREL_TEST_CA_FILE", certificates_.caFile.string()}};
    }

private:
    bool waitForRelease()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 120s, [&] { return released_; });
    }

    testing::TestCertificates certificates_;
    const std::vector<std::pair<std::string, std::string>> files_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    // Last: it stops, and its handlers end, before what they use goes.
    testing::LoopbackHttpsServer server_;
};

std::vector<std::pair<std::string, std::string>> modelFiles()
{
    // A model file of 1 MiB that the server loads, and a projector.
    const std::string weights = llama::testing::GgufBuilder()
                                    .string("general.architecture", "llama")
                                    .tensor("token_embd.weight", {1 << 18}, llama::testing::GgufBuilder::kF32, 1 << 20)
                                    .bytes();
    return {{kWeights, weights}, {kProjector, llama::testing::tinyGguf("projector")}};
}

class AllPrograms : public ::testing::Test {
protected:
    void SetUp() override
    {
        xvfb_ = testing::XvfbServer::start({{kScreen.width(), kScreen.height()}});
        if (!xvfb_)
            GTEST_SKIP() << "Xvfb is not available";
        desk_.emplace(xvfb_->display());
        ASSERT_TRUE(desk_->ok());
        menu_.emplace(*desk_, kScreen);
        std::filesystem::create_directories(shots());

        auto installation = testing::prepareOmniInstallation(home_.path(), resources_.path(), home_ / "bin", files_,
            json::array({{{"body", testing::completion({{"role", "assistant"}, {"content", kAnswer}}, std::nullopt)}}}),
            serverLog_.path());
        // The real widget program between two pass-throughs that keep a copy
        // of every line it gets and sends.
        testing::wrapWidget(resources_.path(), toWidget_.path(), fromWidget_.path());
        // A machine whose memory gives the model 8K by default.
        for (auto& [name, value] : installation) {
            if (name == "MIREL_TEST_HARDWARE_PROFILE")
                value = R"({"memoryBytes":21474836480,"cores":8,"freeBytes":500000000000,"device":"Test CPU"})";
        }
        auto environment = testing::deskEnvironment(xvfb_->display(), home_.path(), resources_.path());
        environment.insert(environment.end(), installation.begin(), installation.end());
        auto redirect = hub_.environment();
        environment.insert(environment.end(), redirect.begin(), redirect.end());
        desktop_.emplace(ChildHarness::Options{home_ / "bin/mirel-desktop", {}, environment, {}, false});
        ASSERT_TRUE(desktop_->started()) << desktop_->startError();
    }

    void TearDown() override
    {
        hub_.release();
        if (desktop_ && !desktop_->waitExit(0ms))
            desktop_->kill(SIGTERM);
        if (desktop_ && !desktop_->waitExit(60s))
            desktop_->kill(SIGKILL);
    }

    std::filesystem::path shots() const { return testing::buildDirectory() / "all-programs"; }
    void screenshot(const std::string& name) { EXPECT_TRUE(desk_->saveScreenshot(shots() / (name + ".png"))); }

    // The next `config` the widget gets from the `from`-th line on that
    // `wanted` accepts.
    template <typename Wanted>
    std::optional<std::pair<std::size_t, json>> config(Wanted wanted, std::chrono::milliseconds limit, std::size_t from = 0)
    {
        return toWidget_.find([&](const json& line) { return isType(line, "config") && wanted(line); }, limit, from);
    }

    json lastConfig() const
    {
        json last;
        for (json& line : toWidget_.lines()) {
            if (isType(line, "config"))
                last = std::move(line);
        }
        return last;
    }

    std::optional<json> menuAction(const char* operation, std::size_t from)
    {
        auto found = fromWidget_.find([&](const json& line) { return isMenuAction(line, operation); }, 60s, from);
        return found ? std::optional<json>(found->second) : std::nullopt;
    }

    void openMenu()
    {
        QImage closed = menu_->capture(menu_->panel());
        menu_->clickButton();
        ASSERT_TRUE(menu_->settled(menu_->panel(), closed)) << "the panel did not open";
        ASSERT_TRUE(menu_->panelShown());
    }

    // A click outside closes the panel, as any popup.
    void closeMenu()
    {
        desk_->click(kScreen.width() / 2, kScreen.height() - 100);
        ASSERT_TRUE(waitFor([&] { return !menu_->panelShown(); }, 60s)) << "the panel stayed open";
    }

    // From the home page: "Intelligence", which asks the desktop for the
    // models' status.
    void openModelsPage()
    {
        std::size_t from = fromWidget_.lines().size();
        ASSERT_TRUE(menu_->pressAndSettle(kIntelligenceRow)) << "no models page";
        ASSERT_TRUE(menuAction("model-status", from)) << "Intelligence did not ask for the models";
    }

    void downloadFromTheMenu();
    void chatInTheWidget();
    void contextLengthOnTheModelPage();
    void deletionOnTheModelPage();

    const std::vector<std::pair<std::string, std::string>> files_ = modelFiles();
    std::unique_ptr<testing::XvfbServer> xvfb_;
    std::optional<testing::X11Desk> desk_;
    std::optional<notch::testing::MenuOnScreen> menu_;
    TempDir home_;
    ResourceDir resources_;
    HoldingHub hub_{home_ / "hub", files_};
    LineFile toWidget_{home_ / "to-widget.jsonl"};
    LineFile fromWidget_{home_ / "from-widget.jsonl"};
    llama::testing::FakeServerLog serverLog_{home_ / "server-log.jsonl"};
    std::optional<ChildHarness> desktop_;
};

std::optional<std::string> argumentAfter(const json& start, const std::string& option)
{
    const auto& arguments = start["arguments"];
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == option)
            return arguments[i + 1].get<std::string>();
    }
    return std::nullopt;
}

// From the status button: Intelligence offers the model, a click downloads
// it with its progress in the menu, and home then offers the chat.
void AllPrograms::downloadFromTheMenu()
{
    // The widget reports its voice before anything else; a report that
    // says no download runs must leave the runtime free.
    ASSERT_TRUE(fromWidget_.find([](const json& line) { return isType(line, "voice-state"); }, 60s))
        << "the widget never reported its voice";
    auto offer = config(
        [](const json& line) {
            const auto& recommended = line.value("menuRecommendedModels", json::array());
            return !recommended.empty() && recommended[0].value("id", "") == testing::kOmni;
        },
        60s);
    ASSERT_TRUE(offer) << "the page never offered the model";
    EXPECT_EQ(offer->second["onboardingComplete"], false);

    ASSERT_TRUE(waitFor([&] { return menu_->buttonShown(); }, 60s)) << "no status button";
    ASSERT_NO_FATAL_FAILURE(openMenu());
    screenshot("1-menu-home");
    ASSERT_NO_FATAL_FAILURE(openModelsPage());
    screenshot("2-intelligence");

    // The hub holds the weights half way: the menu shows the download running.
    std::size_t configsBefore = toWidget_.lines().size();
    auto last = lastConfig();
    EXPECT_EQ(last["menuRuntimeBusy"], false) << last.dump();
    EXPECT_EQ(last["menuModelOperation"], nullptr);
    std::size_t actionsBefore = fromWidget_.lines().size();
    menu_->click(notch::testing::kMenuFirstModelRow);
    auto download = menuAction("download-model", actionsBefore);
    ASSERT_TRUE(download) << "the recommended model did not start a download";
    EXPECT_EQ((*download)["value"], testing::kOmni);
    auto halfway = config(
        [](const json& line) {
            const auto& progress = line.value("menuModelProgress", json());
            double completed = progress.is_object() ? progress.value("completed", 0.0) : 0;
            double total = progress.is_object() ? progress.value("total", 0.0) : 0;
            return total > 0 && completed >= 0.4 * total && completed < total;
        },
        60s, configsBefore);
    ASSERT_TRUE(halfway) << "no progress reached the widget";
    EXPECT_EQ(halfway->second["menuModelOperation"], testing::kOmni);
    EXPECT_EQ(halfway->second["menuRuntimeBusy"], true);
    ASSERT_TRUE(menu_->settled(menu_->panel(), {}, 0.01));
    screenshot("3-downloading");
    hub_.release();

    auto installed = config(
        [](const json& line) {
            return line.value("onboardingComplete", false) && line.value("menuModelOperation", json()).is_null()
                && line.value("agents", json::array()).dump().find("\"available\":true") != std::string::npos;
        },
        60s, halfway->first);
    ASSERT_TRUE(installed) << "the model never became available";
    auto folder = testing::omniFolder(home_.path());
    EXPECT_TRUE(std::filesystem::exists(folder / ".installed"));
    for (const auto& [path, content] : files_)
        EXPECT_EQ(std::filesystem::file_size(folder / path), content.size()) << path;
    ASSERT_TRUE(menu_->settled(menu_->panel()));
    screenshot("4-installed");
    ASSERT_TRUE(menu_->pressAndSettle(notch::testing::kMenuBack));
    screenshot("5-home-offers-chat");
    ASSERT_NO_FATAL_FAILURE(closeMenu());
}

// Two taps of the right Super key open the widget; a prompt gets its reply.
void AllPrograms::chatInTheWidget()
{
    ASSERT_TRUE(desk_->openPanelByDoubleTap(60s)) << "the widget did not open";
    desk_->typeText("Hello?");
    desk_->type(XK_Return);
    auto reply = toWidget_.find([](const json& line) { return isType(line, "reply"); }, 60s);
    ASSERT_TRUE(reply) << "no reply reached the widget";
    EXPECT_EQ(reply->second["text"], kAnswer);
    EXPECT_EQ(reply->second["failed"], false);
    auto starts = serverLog_.events("start");
    ASSERT_FALSE(starts.empty());
    EXPECT_EQ(argumentAfter(starts.back(), "--ctx-size"), "8192");
    std::this_thread::sleep_for(600ms); // the reply's own fade-in
    screenshot("6-reply");
    desk_->type(XK_Escape);
    ASSERT_TRUE(waitFor([&] { return !desk_->panelHasFocus(); }, 60s)) << "the widget stayed open";
}

// The model's page: 16K is the context length of the next server start.
void AllPrograms::contextLengthOnTheModelPage()
{
    ASSERT_NO_FATAL_FAILURE(openMenu());
    ASSERT_NO_FATAL_FAILURE(openModelsPage());
    ASSERT_TRUE(menu_->pressAndSettle(notch::testing::kMenuFirstModelRow)) << "no model page";
    screenshot("7-model-page");
    // Once the page knows that the model is loaded, a new length starts
    // the server again at once.
    ASSERT_TRUE(config([](const json& line) { return installedModel(line).value("loaded", false); }, 60s));
    std::size_t starts = serverLog_.events("start").size();
    std::size_t actionsBefore = fromWidget_.lines().size();
    std::size_t configsBefore = toWidget_.lines().size();
    menu_->click(k16KButton);
    auto configure = menuAction("configure-model", actionsBefore);
    ASSERT_TRUE(configure) << "16K sent nothing";
    EXPECT_EQ((*configure)["value"]["contextSize"], 16384);
    ASSERT_TRUE(config([](const json& line) { return installedModel(line).value("contextSize", 0) == 16384; }, 60s,
        configsBefore))
        << "the new length never reached the menu";
    ASSERT_TRUE(waitFor([&] { return serverLog_.events("start").size() > starts; }, 60s))
        << "the server did not start again";
    EXPECT_EQ(argumentAfter(serverLog_.events("start").back(), "--ctx-size"), "16384");
    ASSERT_TRUE(menu_->settled(menu_->panel(), {}, 0.01));
    screenshot("8-context-16k");
}

// Delete, confirmed: the model is gone from the disk and the menu.
void AllPrograms::deletionOnTheModelPage()
{
    ASSERT_TRUE(menu_->pressAndSettle(notch::testing::kMenuDeleteRow, 0.01)) << "no confirmation";
    QImage before = menu_->capture(menu_->panel());
    QPoint middle = menu_->panel().center();
    desk_->wheelDown(middle.x(), middle.y(), 5);
    ASSERT_TRUE(menu_->settled(menu_->panel(), before, 0.01)) << "the page did not scroll";
    screenshot("9-delete-confirmation");
    std::size_t actionsBefore = fromWidget_.lines().size();
    std::size_t configsBefore = toWidget_.lines().size();
    menu_->click(kConfirmDelete);
    auto remove = menuAction("delete-model", actionsBefore);
    ASSERT_TRUE(remove) << "the confirmation sent nothing";
    EXPECT_EQ((*remove)["value"], testing::kOmni);
    ASSERT_TRUE(config([](const json& line) { return line.value("menuModels", json::array()).empty(); }, 60s,
        configsBefore))
        << "the menu still lists the model";
    EXPECT_FALSE(std::filesystem::exists(testing::omniFolder(home_.path())));
    ASSERT_TRUE(menu_->settled(menu_->panel()));
    screenshot("10-deleted");
}

TEST_F(AllPrograms, FirstRunDownloadsTheModelChatsAndRemovesIt)
{
    ASSERT_NO_FATAL_FAILURE(downloadFromTheMenu());
    ASSERT_NO_FATAL_FAILURE(chatInTheWidget());
    ASSERT_NO_FATAL_FAILURE(contextLengthOnTheModelPage());
    ASSERT_NO_FATAL_FAILURE(deletionOnTheModelPage());
}

} // namespace
} // namespace mirel
