// One line of the page bridge, through the bridge's own line handling:
// depth check, parse, and the answer to a broken request. The id reader,
// which answers lines too long to hold and lines that do not parse, sees the
// same bytes in two pieces and must agree with itself, and with the parser
// wherever the line parses.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

#include "common/json/json_depth.h"
#include "common/text/utf8.h"
#include "src/shell/bridge_protocol.h"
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
    void page_listens(std::string, std::string) override {}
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

    // The id read from a broken line is the one a parse of a whole line
    // finds, and the answer that carries it is a line of JSON.
    auto parsed = mirel_desktop_lib::shell::parse_bridge_line(line);
    if (whole) {
        if (!whole->is_number() && !whole->is_string())
            std::abort();
        auto answer = nlohmann::json::parse(mirel_desktop_lib::shell::bridge_reject_line(*whole, "x"), nullptr, false);
        if (answer.is_discarded() || answer["id"] != *whole)
            std::abort();
    }
    if (mirel::jsonDepthWithin(line, mirel_desktop_lib::shell::kMaxBridgeDepth) && mirel::isValidUtf8(line)) {
        auto value = nlohmann::json::parse(line, nullptr, false);
        if (value.is_object()) {
            auto id = value.find("id");
            bool usable = id != value.end() && (id->is_number() || id->is_string());
            if (whole && (!usable || *id != *whole))
                std::abort();
            // Only a name written with escapes hides an id from the reader.
            if (usable && !whole && line.find('\\') == std::string_view::npos)
                std::abort();
        }
    }
    // A refused line with an id is answered by it.
    if (!parsed && whole && parsed.error().id != whole)
        std::abort();
    return 0;
}
