// One line of the page bridge, through the bridge's own line handling:
// depth check, parse, and the answer to a broken request. The id reader for
// lines too long to hold sees the same bytes in two pieces and must agree
// with itself.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

#include "src/shell/bridge_request_id.h"
#include "src/shell/page_bridge.h"

namespace {

class NullPort final : public mirel_desktop_lib::shell::ShellPort {
public:
    void invoke(mirel_desktop_lib::shell::InvokeRequest request) override { request.resolver.resolve(request.args); }
    void choose_menu_item(std::string) override {}
    void request_close(std::string) override {}
    void page_input_ended() override {}
    void page_reloaded(std::string) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    static mirel_desktop_lib::shell::StdioPageBridge bridge(-1, sink);
    static NullPort port;
    std::string_view line(reinterpret_cast<const char*>(data), size);
    bridge.handle_line(port, line);

    auto whole = mirel_desktop_lib::shell::BridgeRequestId::of(line);
    std::size_t cut = size == 0 ? 0 : data[0] % size;
    mirel_desktop_lib::shell::BridgeRequestId pieces;
    pieces.feed(line.substr(0, cut));
    pieces.feed(line.substr(cut));
    if (pieces.id() != whole)
        std::abort();
    return 0;
}
