#include "tests/support/xvfb.h"

#include "common/process/process.h"

namespace mirel::testing {

std::unique_ptr<XvfbServer> XvfbServer::start(const std::vector<ScreenSize>& screens)
{
    auto program = findExecutable("Xvfb");
    if (!program)
        return nullptr;
    // -displayfd 1: the server chooses a free display and writes its number
    // on our pipe once it accepts connections, so nothing races for ":99".
    std::vector<std::string> arguments = {"-displayfd", "1", "-nolisten", "tcp", "-noreset"};
    for (std::size_t i = 0; i < screens.size(); ++i) {
        arguments.insert(arguments.end(),
            {"-screen", std::to_string(i),
                std::to_string(screens[i].width) + "x" + std::to_string(screens[i].height) + "x24"});
    }
    auto server = std::make_unique<ChildHarness>(ChildHarness::Options{*program, arguments, {}, {}, true});
    if (!server->started())
        return nullptr;
    auto number = server->readLine(std::chrono::seconds(20));
    if (!number || number->empty())
        return nullptr;
    return std::unique_ptr<XvfbServer>(new XvfbServer(std::move(server), ":" + *number));
}

} // namespace mirel::testing
