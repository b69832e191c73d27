/*
 * Checks that an ordered answer keeps its keys in insertion order while plain answers come out
 * with sorted keys. This holds for the formatted lines, for a Resolver without an ordered sink,
 * and through StdioPageBridge writing to a pipe.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "src/shell/bridge_protocol.h"
#include "src/shell/page_bridge.h"

namespace mirel_desktop_lib::shell {
namespace {

nlohmann::ordered_json zyx()
{
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["z"] = 1;
    value["y"] = nlohmann::ordered_json::object({{"b", true}, {"a", nullptr}});
    // A lone byte that is not valid UTF-8; every expected line shows it replaced by EF BF BD.
    value["x"] = "\xff";
    return value;
}

TEST(OrderedAnswer, TheLineKeepsInsertionOrderAndEveryOtherLineStaysSorted)
{
    EXPECT_EQ(bridge_resolve_ordered_line(7, zyx()), "{\"id\":7,\"resolve\":{\"z\":1,\"y\":{\"b\":true,\"a\":null},"
                                                  "\"x\":\"\xef\xbf\xbd\"}}");
    EXPECT_EQ(bridge_resolve_ordered_line("s", nullptr), R"({"id":"s","resolve":null})");
    // Converting to nlohmann::json re-sorts the keys, so the plain line reads x, y, z.
    nlohmann::json sorted = nlohmann::json(zyx());
    EXPECT_EQ(bridge_resolve_line(7, sorted), "{\"id\":7,\"resolve\":{\"x\":\"\xef\xbf\xbd\",\"y\":{\"a\":null,\"b\":true},"
                                            "\"z\":1}}");
}

TEST(OrderedAnswer, AResolverWithoutAnOrderedSinkGetsThePlainValueOnce)
{
    std::vector<Answer> answers;
    // Only a plain sink is given, so resolve_ordered must fall back to sending the value as plain
    // JSON.
    Resolver resolver([&](Answer a) { answers.push_back(std::move(a)); });
    resolver.resolve_ordered(zyx());
    resolver.resolve(2);
    resolver.resolve_ordered(zyx());
    // The first answer wins; the later resolve and resolve_ordered are dropped.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], Answer(nlohmann::json(zyx())));
}

// Answers each command as it arrives: "ordered" with the ordered value,
// anything else with the same value as a plain one.
class AnsweringPort final : public ShellPort {
public:
    void invoke(InvokeRequest request) override
    {
        if (request.command == "ordered") {
            request.resolver.resolve_ordered(zyx());
            // A second answer to the same command; the expected output holds no line for it.
            request.resolver.resolve("second, dropped");
        } else {
            request.resolver.resolve(nlohmann::json(zyx()));
        }
    }
    void choose_menu_item(std::string) override {}
    void request_close(std::string) override {}
    void page_input_ended() override {}
    void page_reloaded(std::string) override {}
    void page_listens(std::string, std::string) override {}
};

std::string read_all(int fd)
{
    std::string text;
    char buffer[4096];
    // Reads until end of file, so the write end must be closed first or this blocks.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

TEST(OrderedAnswer, TheStdioBridgeWritesEachAnswerInItsOwnOrder)
{
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    {
        // No reader is started and input is -1: lines are fed to handle_line directly on this
        // thread.
        StdioPageBridge bridge(-1, out[1]);
        AnsweringPort port;
        bridge.handle_line(port, R"({"id":1,"invoke":"ordered"})");
        bridge.handle_line(port, R"({"id":2,"invoke":"plain"})");
        // Both answers are written before the scope ends the bridge and the write end is closed.
        bridge.wait_for_answers();
    }
    ::close(out[1]);
    // Each answer is its own newline-ended line: id 1 keeps z, y, x, and id 2 is sorted.
    EXPECT_EQ(read_all(out[0]),
        "{\"id\":1,\"resolve\":{\"z\":1,\"y\":{\"b\":true,\"a\":null},\"x\":\"\xef\xbf\xbd\"}}\n"
        "{\"id\":2,\"resolve\":{\"x\":\"\xef\xbf\xbd\",\"y\":{\"a\":null,\"b\":true},\"z\":1}}\n");
    ::close(out[0]);
}

} // namespace
} // namespace mirel_desktop_lib::shell
