#pragma once
// The JSON-lines page host: requests come in on one descriptor, answers and
// events go out on another, one compact sorted-key object per line. Tests and
// scripts drive the whole back end through it. At the end of input the
// requests already read are answered first; then the program ends. The
// bridge owns its reader thread: its end wakes the reader and joins it.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "common/async/wake_fd.h"
#include "common/json/json_lines.h"
#include "src/shell/page_host.h"

namespace mirel_desktop_lib::shell {

class StdioPageBridge final : public PageHost {
public:
    // Lines longer than this are refused unread rather than held in memory.
    static constexpr std::size_t kMaxLineBytes = 256u * 1024 * 1024;

    StdioPageBridge(int input, int output);
    // Stops the reader, in the middle of a line or of the wait for answers,
    // and joins it; answers that come later still reach the output.
    ~StdioPageBridge() override;
    StdioPageBridge(const StdioPageBridge&) = delete;
    StdioPageBridge& operator=(const StdioPageBridge&) = delete;

    void start(ShellPort& port) override;
    // The other side hears every event.
    bool deliver_event(std::string_view name, const nlohmann::json& payload) override;

    // One line of input, as the reader thread handles it.
    void handle_line(ShellPort& port, std::string_view line);

    // Blocks until every command read so far has been answered (or its
    // answer can no longer come). Each waits no longer than its own limits.
    void wait_for_answers();

private:
    void read(std::stop_token stop, ShellPort& port);
    // Like wait_for_answers(), but ends early on `stop`; false then.
    bool wait_for_answers(std::stop_token stop);

    // A line that cannot be handled: answered when its id could be read,
    // otherwise only noted.
    void refuse(const std::optional<nlohmann::json>& id, std::string_view message);
    void note(std::string_view message);

    // Commands read and not answered yet; shared with each command's
    // resolver, which may outlive the bridge.
    struct Unanswered {
        std::mutex mutex;
        std::condition_variable_any changed;
        std::size_t count = 0;
    };

    int input_;
    // Shared with each command's resolver, which may outlive the bridge.
    std::shared_ptr<mirel::LineWriter> writer_;
    std::shared_ptr<Unanswered> unanswered_ = std::make_shared<Unanswered>();
    // Readable once the bridge ends: wakes the reader out of its read.
    std::optional<mirel::WakeFd> ending_;
    // Last: ends (and is joined) before what it reads.
    std::jthread reader_;
};

} // namespace mirel_desktop_lib::shell
