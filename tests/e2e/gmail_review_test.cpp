// A proposed Gmail message through the whole desktop program: the page
// bridge, the fake widget deciding on the review, the real mirel-llama with
// the omni model installed, the fake llama-server proposing the message, a
// fake Google, and the Gmail credential in a real keyring (the test runs
// inside tests/support/with_keyring.sh).

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "common/crypto/digest.h"
#include "common/encoding/base64.h"
#include "common/fs/files.h"
#include "native/llama/testing/ServiceHarness.h"
#include "tests/fakes/fake_google.h"
#include "tests/support/child_harness.h"
#include "tests/support/desktop_bridge.h"

namespace mirel {
namespace {

using nlohmann::json;

// Used both as the catalog entry's id and as the model the chat asks for, so the request resolves
// to the model installed in start().
constexpr const char* kOmni = "LiquidAI/LFM3-Omni-2B-GGUF";
// Written both into the catalog entry and into the folder's .installed marker, so the two name the
// same revision.
constexpr const char* kRevision = "5c1b7c8e4f0d2a9b6e3f7a1d8c4b2e6f9a0d3c7b";

// Wraps one assistant message as a minimal chat-completion body with a single choice ending in
// "stop"; the fake server's script lists one such body for each completion request.
json completion(const json& message)
{
    return {{"choices", {{{"finish_reason", "stop"}, {"index", 0}, {"message", message}}}},
        {"object", "chat.completion"}};
}

// Adds a fake Google that answers the Gmail send endpoint, and the fake server's request log. Each
// test calls start() once before chat(), since start() copies programs into a bin folder that must
// not already hold them.
class GmailReview : public testing::DesktopBridge {
protected:
    // The log file sits in the bridge's home; start() hands its path to the fake server through
    // MIREL_FAKE_LLAMA_LOG.
    GmailReview() : server_log_(home_ / "server-log.jsonl") {}

    void SetUp() override
    {
        // seedCredential() needs secret-tool and a running Secret Service, which only the wrapper
        // script provides.
        if (!std::getenv("MIREL_TEST_KEYRING"))
            GTEST_SKIP() << "runs only inside tests/support/with_keyring.sh";
        DesktopBridge::SetUp();
        google_.emplace(home_ / "google");
        google_->redirectHere();
        // A canned reply, so an approved send completes without leaving the machine.
        google_->answer("POST", "/gmail/v1/users/me/messages/send", testing::FakeGoogle::json(R"({"id":"sent-1"})"));
    }
    // Undoes redirectHere() so that later tests do not talk to this fixture's fake.
    void TearDown() override { testing::FakeGoogle::stopRedirecting(); }

    // The Gmail credential as another program would store it: through the
    // Secret Service, by service and account.
    static void seedCredential()
    {
        // The test later expects the access token here as the Bearer header and this record's
        // email in the review.
        std::string record = R"({"access_token":"tok-1","refresh_token":"r","expires_at":4102444800,)"
                             R"("scope":"https://www.googleapis.com/auth/gmail.send","email":"me@x.org"})";
        // The secret is read from standard input. pclose returns the command's exit status, and
        // anything but 0 fails the test.
        FILE* pipe = ::popen("secret-tool store --label=Mirel service com.mirel.desktop.google account gmail", "w");
        ASSERT_NE(pipe, nullptr);
        std::fputs(record.c_str(), pipe);
        ASSERT_EQ(::pclose(pipe), 0);
    }

    // The omni model installed, the widget deciding with `approve`, Gmail
    // switched on, and the model proposing one message.
    void start(bool approve)
    {
        seedCredential();
        auto bin = home_ / "bin";
        std::filesystem::create_directories(bin);
        // Without options, copy_file throws if the target exists.
        for (const char* program : {"mirel-desktop", "mirel-llama"})
            std::filesystem::copy_file(testing::buildDirectory() / "bundle" / program, bin / program);
        // The fake server goes beside mirel-llama under the real server's name.
        std::filesystem::copy_file(testing::buildDirectory() / "fakes/llama-server", bin / "llama-server");

        // The fake widget waits for the config, then answers the first agent-review it is shown
        // with the given decision.
        script(std::string("await config\nanswer 1 agent-review {\"type\":\"agent-review-decision\",\"approve\":")
            + (approve ? "true" : "false") + "}\n");

        const std::vector<std::pair<std::string, std::string>> files
            = {{"LFM3-Omni-2B-Q4_K_M.gguf", llama::testing::tinyGguf("weights")},
                  {"mmproj-LFM3-Omni-2B-F16.gguf", llama::testing::tinyGguf("projector")}};
        // "files" starts empty and gets one entry per GGUF below, with its size and SHA-256.
        json model{{"id", kOmni}, {"name", "LFM3 Omni 2B"}, {"revision", kRevision}, {"maxContext", 32768},
            {"minimumMemoryGB", 8}, {"description", "d"}, {"license", "l"}, {"files", json::array()},
            {"capabilities", {"chat", "vision", "speech", "transcribe"}}, {"voices", {"female", "male"}},
            {"recommendedMemoryGB", 16}, {"minimumCPUCores", 4}, {"qualityRank", 60}};
        // Summed from the file sizes into downloadBytes, e.g. the weights' size plus the
        // projector's size.
        std::size_t total = 0;
        auto folder = home_ / "data/com.mirel.desktop/models/LiquidAI--LFM3-Omni-2B-GGUF";
        std::filesystem::create_directories(folder);
        for (const auto& [path, content] : files) {
            model["files"].push_back(
                {{"path", path}, {"size", content.size()}, {"hash", sha256Hex(content).value()}, {"sha256", true}});
            total += content.size();
            ASSERT_TRUE(writeFileAtomically(folder / path, content));
        }
        model["downloadBytes"] = total;
        ASSERT_TRUE(writeFileAtomically(folder / ".installed", kRevision));
        std::filesystem::create_directories(resources_ / "runtime");
        ASSERT_TRUE(writeFileAtomically(resources_ / "runtime/catalog.json", json::array({model}).dump()));

        // The arguments are a JSON-encoded string, not an object, as in the chat-completions
        // tool-call format.
        json send = {{"id", "call-1"}, {"type", "function"},
            {"function",
                {{"name", "gmail_send"},
                    {"arguments", json({{"recipient", "a@b.org"}, {"title", "Hi"}, {"body", "Hello"}}).dump()}}}};
        // Two rounds: the first proposes the send, and the second, after the tool result, ends the
        // chat with "Done.".
        json chat_script = json::array({
            {{"body", completion({{"role", "assistant"}, {"content", ""}, {"tool_calls", {send}}})}},
            {{"body", completion({{"role", "assistant"}, {"content", "Done."}})}},
        });
        ASSERT_TRUE(writeFileAtomically(home_ / "script.json", json({{"chat", chat_script}}).dump()));

        program_ = bin / "mirel-desktop";
        // The hardware profile lets the 8 GB model be chosen. The script and log tie the fake
        // server to this test's files.
        DesktopBridge::start({
            {"MIREL_TEST_HARDWARE_PROFILE", llama::testing::kRoomyMachine},
            {"MIREL_FAKE_LLAMA_SCRIPT", (home_ / "script.json").string()},
            {"MIREL_FAKE_LLAMA_LOG", server_log_.path().string()},
        });
        // The config must resolve with id 1 before any chat; it switches Gmail on and the screen
        // off.
        EXPECT_EQ(send_config(), json({{"id", 1}, {"resolve", nullptr}}));
    }

    json send_config()
    {
        return send(1,
            {{"type", "config"}, {"globalAccess", {{"screenEnabled", false}, {"services", {{"gmail", true}}}}}});
    }

    json chat(int id)
    {
        return call(id, "chat",
            {{"model", kOmni}, {"messages", {{{"role", "user"}, {"content", "Tell a@b.org hello"}}}},
                {"conversationContext", {{"agentId", "agent-1"}, {"conversationId", "tab-1"}}}});
    }

    // The tool result the model was given in its second round.
    json toolResult()
    {
        // Exactly two completion requests are expected. Any other count yields null, which fails
        // the comparison in the tests.
        auto bodies = server_log_.requests("/v1/chat/completions");
        if (bodies.size() != 2u)
            return json();
        // The tool result is the last message of the second request; its content is a JSON string,
        // parsed without throwing.
        const json& tool = bodies[1]["body"]["messages"].back();
        EXPECT_EQ(tool["role"], "tool");
        EXPECT_EQ(tool["tool_call_id"], "call-1");
        return json::parse(tool["content"].get<std::string>(), nullptr, false);
    }

    // The review the widget was shown.
    json shownReview()
    {
        // Each log line is a prefix, a space, then JSON. With no space, find gives npos and npos +
        // 1 wraps to 0, so the whole line is parsed. The first agent-review found wins.
        std::ifstream log(home_ / "notch.log");
        for (std::string line; std::getline(log, line);) {
            auto space = line.find(' ');
            auto message = json::parse(line.substr(space + 1), nullptr, false);
            if (message.is_object() && message.value("type", "") == "agent-review")
                return message;
        }
        return json();
    }

    llama::testing::FakeServerLog server_log_;
    std::optional<testing::FakeGoogle> google_;
};

TEST_F(GmailReview, AnApprovedMessageIsSentExactlyAsReviewed)
{
    start(true);
    EXPECT_EQ(chat(2), json({{"id", 2}, {"resolve", "Done."}}));

    json shown = shownReview();
    EXPECT_EQ(shown["review"]["target"], "");
    EXPECT_EQ(shown["review"]["email"], "me@x.org");
    EXPECT_EQ(shown["conversationId"], "tab-1");

    // Only one request may reach the fake Google, which rules out a retry or a second send.
    auto received = google_->received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].target, "/gmail/v1/users/me/messages/send");
    EXPECT_EQ(received[0].authorization, "Bearer tok-1");
    auto body = json::parse(received[0].body, nullptr, false);
    ASSERT_TRUE(body.is_object() && body.size() == 1 && body["raw"].is_string()) << received[0].body;
    // The raw MIME text is compared byte for byte: CRLF line ends, and the subject and body
    // base64-encoded.
    auto raw = base64UrlDecodeStrict(body["raw"].get<std::string>());
    ASSERT_TRUE(raw);
    EXPECT_EQ(std::string(raw->begin(), raw->end()),
        "To: a@b.org\r\nSubject: =?UTF-8?B?SGk=?=\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; "
        "charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\nSGVsbG8=");

    EXPECT_EQ(toolResult(), (json{{"operation", "send"}, {"service", "gmail"}, {"status", "completed"}}));
}

TEST_F(GmailReview, ARefusalSendsNothing)
{
    // With the refusal, the model still ends with "Done.", but nothing reaches Google and the tool
    // result says canceled.
    start(false);
    EXPECT_EQ(chat(2), json({{"id", 2}, {"resolve", "Done."}}));
    EXPECT_EQ(shownReview()["review"]["target"], "");
    EXPECT_TRUE(google_->received().empty());
    EXPECT_EQ(toolResult(),
        (json{{"status", "canceled"}, {"message", "User did not approve. Nothing was changed. Do not retry."}}));
}

} // namespace
} // namespace mirel
