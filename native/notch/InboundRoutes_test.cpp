// The widget's lines from the desktop as the program takes them: decoded,
// then handed by type to the one handler the controller or its part added
// for it. Each type's own rules are tested with its handler
// (Controller_test.cpp); here, that every type reaches its handler, that
// everything else is ignored without an answer, and that no type gets two.

#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "native/notch/InboundRoutes.h"
#include "native/notch/Reader.h"
#include "native/notch/testing/ModelHarness.h"

namespace mirel::notch {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ModelHarness;

// A review as the desktop writes it, with the given id and every other field fixed. Several cases
// decode it straight into the state.
json review(const std::string& id)
{
    return {{"id", id}, {"email", "me@example.com"}, {"service", "gmail"}, {"target", ""}, {"expires", 1'900'000'000},
        {"change", {{"operation", "send"}, {"title", "Hi"}, {"body", ""}, {"recipient", "you@example.com"},
                       {"start", ""}, {"end", ""}}}};
}

// A configured widget whose current tab waits for the answer to `prompt`.
struct Waiting {
    Waiting()
    {
        // The recorded outbound lines are cleared after the draft is sent, so a case's checks see
        // only what its own message caused.
        h.configure();
        auto sent = h.sendDraft("hello");
        EXPECT_TRUE(sent);
        if (sent)
            prompt = *sent;
        h.sent.clear();
    }
    // Empty when the sent prompt has no id, which also happens when sendDraft sent nothing.
    std::string promptId() const { return prompt.value("id", ""); }
    std::string tabId() const { return prompt.value("tabId", ""); }
    // Dereferences the lookup, so it expects the prompt's tab to still be open.
    const ChatTab& tab() { return *h.state().chats().find(tabId()); }
    // One line as the program takes it: the reader decodes it, the
    // controller handles the message.
    void deliver(const std::string& line)
    {
        // A line the reader cannot decode never reaches the controller.
        if (auto message = decodeInboundLine(line))
            h.receive(*message);
    }

    ModelHarness h;
    json prompt;
    // The data of the menu's answer, once it has come.
    std::optional<json> menuAnswer;
};

struct RouteCase {
    std::string_view type;
    // Readies the widget for the message and returns its line.
    std::function<json(Waiting&)> message;
    // What only this type's handler does.
    std::function<void(Waiting&)> check;
};

std::vector<RouteCase> routeCases()
{
    return {
        {"screen-tool-hide", [](Waiting&) { return json{{"type", "screen-tool-hide"}, {"id", "S1"}}; },
            [](Waiting& w) {
                // The panel must be hidden at once, and one screen-tool-ready answer must follow
                // within a second of scheduler time.
                EXPECT_EQ(w.h.panel.alphaValue, 0);
                w.h.scheduler.advance(1s);
                EXPECT_EQ(w.h.take("screen-tool-ready").size(), 1u);
            }},
        {"screen-tool-show",
            [](Waiting& w) {
                // The panel starts hidden, so the handler's effect shows as alpha 1.
                w.h.panel.alphaValue = 0;
                return json{{"type", "screen-tool-show"}};
            },
            [](Waiting& w) { EXPECT_EQ(w.h.panel.alphaValue, 1); }},
        {"agent-review", [](Waiting&) { return json{{"type", "agent-review"}, {"review", review("R1")}}; },
            [](Waiting& w) {
                ASSERT_TRUE(w.h.state().review.get());
                EXPECT_EQ(w.h.state().review.get()->id, "R1");
            }},
        {"agent-review-dismiss",
            [](Waiting& w) {
                // The review goes straight into the state, skipping agent-review's checks, so the
                // dismiss has an id to match.
                w.h.state().review.set(mirel::review::decodeActionReview(review("R1")));
                return json{{"type", "agent-review-dismiss"}, {"id", "R1"}};
            },
            [](Waiting& w) { EXPECT_FALSE(w.h.state().review.get()); }},
        {"agent-review-error",
            [](Waiting& w) {
                w.h.state().review.set(mirel::review::decodeActionReview(review("R1")));
                return json{{"type", "agent-review-error"}, {"id", "R1"}, {"error", "Gone."}};
            },
            [](Waiting& w) {
                // An error keeps the review on screen and only records its text.
                EXPECT_TRUE(w.h.state().review.get());
                EXPECT_EQ(w.h.state().reviewError.get(), "Gone.");
            }},
        {"computer-native",
            [](Waiting& w) {
                // The requestId points at the waiting prompt, which the computer task attaches to.
                return json{{"type", "computer-native"}, {"id", "C1"}, {"requestId", w.promptId()}, {"phase", "start"}};
            },
            [](Waiting& w) {
                EXPECT_TRUE(w.h.state().computerRunning);
                EXPECT_EQ(w.h.controller->screen().task(), ScreenHolder::ComputerTask);
            }},
        {"screen-permission-status",
            [](Waiting&) { return json{{"type", "screen-permission-status"}, {"allowed", false}}; },
            [](Waiting& w) { EXPECT_FALSE(w.h.state().screenCaptureAllowed); }},
        {"screen-capture-result",
            [](Waiting& w) {
                // The waiting prompt answered, the next one waits for its screenshot.
                w.h.receive({{"type", "reply"}, {"id", w.promptId()}, {"tabId", w.tabId()}, {"text", "Done."}});
                // Turning on screen context holds the next draft back until a screenshot is taken,
                // so sendDraft returns nothing here.
                w.h.state().editChats([](ChatTabs& chats) { chats.current().screenContext = true; });
                EXPECT_FALSE(w.h.sendDraft("and this?"));
                // One frame and 50 ms of scheduler time let the controller write its single
                // screen-capture request, whose id the result must echo.
                w.h.controller->runFrame();
                w.h.scheduler.advance(50ms);
                auto captures = w.h.take("screen-capture");
                EXPECT_EQ(captures.size(), 1u);
                return json{{"type", "screen-capture-result"}, {"id", captures.empty() ? json("") : captures[0]["id"]},
                    {"tabId", w.tabId()}, {"path", "/tmp/shot.png"}};
            },
            [](Waiting& w) {
                EXPECT_FALSE(w.h.state().capturingScreen);
                auto prompts = w.h.take("prompt");
                ASSERT_EQ(prompts.size(), 1u);
                // The held draft goes out only now, with the screenshot's path as its one
                // attachment.
                EXPECT_EQ(prompts[0]["attachments"], json::array({"/tmp/shot.png"}));
            }},
        // A second start's, which the desktop launched: its launch ends.
        {"open-widget",
            [](Waiting&) { return json{{"type", "open-widget"}, {"startupId", "launcher/Mirel-1_TIME42"}}; },
            [](Waiting& w) {
                EXPECT_TRUE(w.h.state().expanded);
                // The startupId must be ended exactly once, even though the widget also opens.
                EXPECT_EQ(w.h.panel.launchesEnded, std::vector<std::string>{"launcher/Mirel-1_TIME42"});
            }},
        {"voice-result",
            [](Waiting& w) {
                // A voice request is left waiting so that the result, sent with its id, has
                // something to settle.
                w.h.controller->voice().remote().request("speech", {{"text", "Hi"}}, [](auto) {});
                auto requests = w.h.take("voice-api");
                EXPECT_EQ(requests.size(), 1u);
                return json{{"type", "voice-result"}, {"id", requests.empty() ? json() : requests[0]["id"]}};
            },
            [](Waiting& w) { EXPECT_EQ(w.h.controller->voice().remote().pending(), 0u); }},
        {"voice", [](Waiting&) { return json{{"type", "voice"}, {"action", "status"}}; },
            [](Waiting& w) { EXPECT_EQ(w.h.take("voice-state").size(), 1u); }},
        {"reset", [](Waiting&) { return json{{"type", "reset"}, {"agentId", "a1"}}; },
            [](Waiting& w) {
                // Reset must clear both the waiting flag and the request that the tab was waiting
                // on.
                EXPECT_FALSE(w.tab().pending);
                EXPECT_FALSE(w.tab().request);
            }},
        {"context-usage",
            [](Waiting& w) { return json{{"type", "context-usage"}, {"tabId", w.tabId()}, {"tokens", 42}}; },
            [](Waiting& w) { EXPECT_EQ(w.tab().contextTokens, 42); }},
        {"menu-result",
            [](Waiting& w) {
                // The callback stores the answer's data, so the check sees what the menu-result
                // delivered.
                w.h.controller->menuBar()->request("permissions", nullptr,
                    [&w](std::optional<json> data, std::optional<std::string>) { w.menuAnswer = data; });
                auto actions = w.h.take("menu-action");
                EXPECT_EQ(actions.size(), 1u);
                return json{{"type", "menu-result"}, {"id", actions.empty() ? json() : actions[0]["id"]},
                    {"data", {{"granted", true}}}};
            },
            [](Waiting& w) { EXPECT_EQ(w.menuAnswer, (json{{"granted", true}})); }},
        {"config",
            [](Waiting&) {
                // Two agents replace the configured list, so the count shows that the config was
                // applied.
                return ModelHarness::config(json::array({{{"id", "a1"}, {"name", "One"}}, {{"id", "a2"}, {"name", "Two"}}}));
            },
            [](Waiting& w) { EXPECT_EQ(w.h.state().agents.get().size(), 2u); }},
        {"media",
            [](Waiting& w) {
                return json{{"type", "media"}, {"id", w.promptId()}, {"tabId", w.tabId()},
                    {"media", json::array({{{"id", "m1"}, {"kind", "image"}, {"path", "/tmp/m1.png"}}})}};
            },
            [](Waiting& w) { EXPECT_EQ(w.tab().media.size(), 1u); }},
        {"progress",
            [](Waiting& w) {
                return json{{"type", "progress"}, {"id", w.promptId()}, {"tabId", w.tabId()}, {"text", "Halfway"}};
            },
            [](Waiting& w) {
                // Progress keeps the tab waiting while it shows the partial text.
                EXPECT_TRUE(w.tab().pending);
                EXPECT_EQ(w.tab().response, "Halfway");
            }},
        {"reply",
            [](Waiting& w) {
                return json{{"type", "reply"}, {"id", w.promptId()}, {"tabId", w.tabId()}, {"text", "Done."}};
            },
            [](Waiting& w) {
                EXPECT_FALSE(w.tab().pending);
                // The reply ends the wait but keeps the request id alongside the response.
                EXPECT_EQ(w.tab().request, w.promptId());
                EXPECT_EQ(w.tab().response, "Done.");
            }},
        {"restore",
            [](Waiting&) {
                // A restore with open true and one waiting prompt must rebuild tab T9 as still
                // pending and open the widget.
                return json{{"type", "restore"}, {"open", true},
                    {"waiting", json::array({{{"id", "P9"}, {"tabId", "T9"}, {"prompt", {{"text", "bravo"}}}}})}};
            },
            [](Waiting& w) {
                const ChatTab* restored = w.h.state().chats().find("T9");
                ASSERT_TRUE(restored);
                EXPECT_TRUE(restored->pending);
                EXPECT_EQ(restored->request, "P9");
                EXPECT_EQ(restored->sentMessage, "bravo");
                EXPECT_TRUE(w.h.state().expanded);
                // The reopening is reported exactly once.
                EXPECT_EQ(w.h.take("widget-visibility"), (std::vector<json>{{{"type", "widget-visibility"}, {"open", true}}}));
            }},
    };
}

TEST(InboundRoutes, EachTypeReachesItsOwnHandler)
{
    auto cases = routeCases();
    std::set<std::string> tested;
    for (const auto& c : cases)
        tested.insert(std::string(c.type));
    ModelHarness h;
    auto types = h.controller->inboundTypes();
    // Adding a type to the controller without a case here makes this comparison fail.
    EXPECT_EQ(tested, std::set<std::string>(types.begin(), types.end())); // a type added gets a case here

    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type));
        // Each case gets a fresh configured widget, so no case's effects leak into the next.
        Waiting w;
        json message = c.message(w);
        // Guards against a case sending another type's message and passing through that type's
        // handler.
        ASSERT_EQ(message.value("type", ""), c.type);
        // The message is sent as text so that it passes through the reader's decoding, as real
        // input does.
        w.deliver(message.dump());
        c.check(w);
    }
}

TEST(InboundRoutes, EverythingElseIsIgnoredWithoutAnAnswer)
{
    // Lines that must reach no handler: types that differ only by case or a trailing space, types
    // that are not text, a top level that is not an object, input that is cut short, not UTF-8 or
    // nested 200 deep, and an empty line.
    const std::vector<std::pair<const char*, std::string>> lines = {
        {"unknown type", R"({"type":"error","error":"Broken."})"},
        {"type in other case", R"({"type":"Open-Widget"})"},
        {"type with a space", R"({"type":"open-widget "})"},
        {"no type", R"({"text":"Done.","failed":true})"},
        {"type not text", R"({"type":7})"},
        {"type a list", R"({"type":["open-widget"]})"},
        {"type null", R"({"type":null})"},
        {"not an object", R"(["open-widget"])"},
        {"cut short", R"({"type":"open-widget")"},
        {"not UTF-8", "{\"type\":\"open-widget\",\"x\":\"\xff\"}"},
        {"too deep", "{\"type\":\"open-widget\",\"x\":" + std::string(200, '[') + std::string(200, ']') + "}"},
        {"empty", ""},
    };
    for (const auto& [name, line] : lines) {
        SCOPED_TRACE(name);
        Waiting w;
        // The tabs are copied before delivery, so any change a stray handler made would show.
        auto chats = w.h.state().chats().items;
        w.deliver(line);
        // Twenty seconds of scheduler time let any timer a handler might have started fire before
        // the checks.
        w.h.scheduler.advance(20s);
        EXPECT_EQ(w.h.answers(), std::vector<json>());
        EXPECT_EQ(w.h.state().chats().items, chats);
        EXPECT_FALSE(w.h.state().expanded);
        EXPECT_FALSE(w.h.panel.visible);
        EXPECT_EQ(w.h.panel.alphaValue, 1);
    }
}

// Two parts wired to take one type would leave one of them deaf: the
// wiring stops there instead.
TEST(InboundRoutes, ATypeHasOneHandler)
{
    // Drives InboundRoutes directly, without a controller, so the table's own rules are what is
    // tested.
    InboundRoutes routes;
    std::vector<std::string> heard;
    routes.add("reply", [&heard](const json&) { heard.push_back("first"); });
    EXPECT_THROW(routes.add("reply", [&heard](const json&) { heard.push_back("second"); }), std::logic_error);
    EXPECT_TRUE(routes.dispatch({{"type", "reply"}}));
    // The lookup is exact: a type in another case is not dispatched and reports false.
    EXPECT_FALSE(routes.dispatch({{"type", "Reply"}}));
    // Only the first handler ever ran: the failed second add replaced nothing.
    EXPECT_EQ(heard, std::vector<std::string>{"first"});
}

} // namespace
} // namespace mirel::notch
