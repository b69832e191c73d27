// One line of the page bridge, through the bridge's own line handling:
// depth check, parse, and the answer to a broken request.

#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

#include "src/shell/page_bridge.h"

namespace {

class NullPort final : public mirel::shell::ShellPort {
public:
    void invoke(mirel::shell::InvokeRequest request) override { request.resolver.resolve(request.args); }
    void chooseMenuItem(std::string) override {}
    void requestClose(std::string) override {}
    void pageInputEnded() override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    static mirel::shell::StdioPageBridge bridge(-1, sink);
    static NullPort port;
    bridge.handleLine(port, std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
