/*
 * Checks the pure server-command and server-reply functions against tables of cases. These cover
 * the exact argument vector and which file becomes weights or projector, and the environment
 * pairs. They also cover which executable is chosen for each combination of presence and exec
 * permission, and the range of a reserved port. Finally, they check how the server's error texts
 * and error bodies become the sentences shown to the user.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "common/fs/files.h"
#include "native/llama/ServerCommand.h"
#include "native/llama/ServerReply.h"
#include "tests/support/child_harness.h"

namespace mirel::llama {
namespace {

// Every path gets the same filler values besides its name, so only the file names decide which
// file is the weights and which the projector.
Model modelWith(const std::vector<std::string>& paths)
{
    Model model;
    model.id = "acme/tiny";
    for (const auto& path : paths)
        model.files.push_back({path, 1, std::string(64, 'a'), true});
    return model;
}

TEST(ServerCommand, ArgumentsKeepTheirOrderAndTheProjectorComesLast)
{
    const std::filesystem::path folder = "/models/acme--tiny";
    // The exact vector expected for port 4242 and context 16384, the values each case below
    // passes.
    const std::vector<std::string> base{"-m", "/models/acme--tiny/w.gguf", "--host", "127.0.0.1", "--port", "4242",
        "--no-webui", "--ctx-size", "16384", "--parallel", "1", "--reasoning", "off", "--no-context-shift"};
    struct Case {
        std::vector<std::string> files;
        std::vector<std::string> tail;
    };
    const std::vector<Case> cases{
        {{"w.gguf"}, {}},
        // A projector need not end in ".gguf"; the first of two is passed.
        {{"mmproj-a.bin", "w.gguf", "mmproj-b.gguf"}, {"--mmproj", "/models/acme--tiny/mmproj-a.bin"}},
        // The weights are the first ".gguf" that is not a projector.
        {{"readme.txt", "w.gguf", "x.gguf"}, {}},
    };
    for (const auto& c : cases) {
        auto arguments = serverArguments(modelWith(c.files), folder, 4242, 16384);
        ASSERT_TRUE(arguments);
        auto expected = base;
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(*arguments, expected);
        // The token must never appear as a command-line option, whatever the files.
        EXPECT_EQ(std::find(arguments->begin(), arguments->end(), "--api-key"), arguments->end());
    }
    // Each of these three has no usable weights: no files at all, only a projector-named file, or
    // no ".gguf" file. Each must fail with the same sentence.
    for (const auto& files : std::vector<std::vector<std::string>>{{}, {"mmproj-w.gguf"}, {"w.bin"}})
        EXPECT_EQ(serverArguments(modelWith(files), folder, 1, 4096).error(), "Missing model weights.");
}

TEST(ServerCommand, TheTokenAndParentTravelInTheEnvironment)
{
    auto environment = serverEnvironment("TOKEN", 77);
    EXPECT_EQ(environment,
        (std::vector<std::pair<std::string, std::string>>{{"LLAMA_API_KEY", "TOKEN"}, {"MIREL_PARENT_PID", "77"}}));
}

TEST(ServerCommand, ExecutableFallsBackOnlyToAFallbackThatIsThere)
{
#if defined(__aarch64__)
    const std::string fallback = "llama-server-aarch64-unknown-linux-gnu";
#else
    const std::string fallback = "llama-server-x86_64-unknown-linux-gnu";
#endif
    struct Case {
        const char* name;
        bool server; // "llama-server" present
        bool serverExecutable;
        bool fallbackPresent;
        std::string chosen;
    };
    // Only the fourth case tells the two checks apart: an existing but non-executable
    // "llama-server" yields to a present fallback.
    const std::vector<Case> cases = {
        {"neither: the first name looked for", false, false, false, "llama-server"},
        {"a server that cannot run, no fallback", true, false, false, "llama-server"},
        {"the fallback alone", false, false, true, fallback},
        {"a server that cannot run beside the fallback", true, false, true, fallback},
        {"a server that runs", true, true, true, "llama-server"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mirel::testing::TempDir dir;
        if (c.server) {
            // The file is written first; then the owner's exec bit is added or removed, so
            // access(X_OK) answers as the case requires.
            ASSERT_TRUE(writeFileAtomically(dir / "llama-server", "#!/bin/sh\n"));
            std::filesystem::permissions(dir / "llama-server", std::filesystem::perms::owner_exec,
                c.serverExecutable ? std::filesystem::perm_options::add : std::filesystem::perm_options::remove);
        }
        if (c.fallbackPresent) {
            ASSERT_TRUE(writeFileAtomically(dir / fallback, "#!/bin/sh\n"));
        }
        // Even when neither file exists, the expected result is the joined path of "llama-server",
        // not an error.
        EXPECT_EQ(serverExecutable(dir.path()), dir / c.chosen);
    }
}

TEST(ServerCommand, PortsAreReservedOnLoopback)
{
    auto port = reserveLoopbackPort();
    ASSERT_TRUE(port);
    // A real port lies in 1..65535: 0 would mean the kernel assigned nothing.
    EXPECT_GT(*port, 0);
    EXPECT_LT(*port, 65536);
}

TEST(ServerCommand, ContextOverflowMessagesBecomeTheCapacitySentence)
{
    const std::string capacity = "This conversation has reached its capacity. Delete chat history in Settings to start "
                                 "fresh, or increase the context length in Intelligence.";
    // A message counts as an overflow only if it contains "context" and one of the keywords,
    // matched without regard to case. "token limit reached" lacks "context" and "Context missing"
    // lacks a keyword, so both come back unchanged.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"request (5033 tokens) exceeds the available context size (4096 tokens), try increasing it", capacity},
        {"CONTEXT window EXCEEDED", capacity},
        {"the context is full", capacity},
        {"Prompt too long for the context", capacity},
        {"maximum context length reached", capacity},
        {"context limit", capacity},
        {"token limit reached", "token limit reached"},
        {"Context missing", "Context missing"},
        {"Loading model", "Loading model"},
    };
    for (const auto& [message, expected] : cases)
        EXPECT_EQ(conversationErrorMessage(message), expected) << message;
}

TEST(ServerCommand, ErrorBodiesGiveTheirMessageOrAGeneralSentence)
{
    const std::string general = "The local model could not process this conversation.";
    // Only an object whose "error" is an object with a string "message" yields the server's words.
    // A string error, a numeric message, non-JSON, an empty body and a top-level array all fall
    // back to the general sentence.
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"({"error":{"code":401,"message":"Invalid API Key","type":"authentication_error"}})", "Invalid API Key"},
        {R"({"error":"text"})", general},
        {R"({"error":{"message":5}})", general},
        {"not json", general},
        {"", general},
        {R"([{"error":{"message":"x"}}])", general},
    };
    for (const auto& [body, expected] : cases)
        EXPECT_EQ(serverErrorMessage(body), expected) << body;
}

} // namespace
} // namespace mirel::llama
