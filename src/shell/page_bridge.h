#pragma once
// The JSON-lines page host: requests come in on one descriptor, answers and
// events go out on another, one compact sorted-key object per line. Tests and
// scripts drive the whole back end through it; end of input ends the program.

#include <cstddef>
#include <string_view>

#include "common/json/json_lines.h"
#include "src/shell/page_host.h"

namespace mirel::shell {

class StdioPageBridge final : public PageHost {
public:
    // Lines longer than this are refused unread rather than held in memory.
    static constexpr std::size_t kMaxLineBytes = 256u * 1024 * 1024;
    // Deeper requests are refused before parsing.
    static constexpr std::size_t kMaxDepth = 512;

    StdioPageBridge(int input, int output) : input_(input), writer_(output) {}

    void start(ShellPort& port) override;
    void deliverEvent(std::string_view name, const nlohmann::json& payload) override;

    // One line of input, as the reader thread handles it.
    void handleLine(ShellPort& port, std::string_view line);

private:
    void note(std::string_view message);

    int input_;
    LineWriter writer_;
};

} // namespace mirel::shell
