#include "src/shell/page_bridge.h"

#include <thread>
#include <unistd.h>

#include "common/json/json_depth.h"
#include "common/text/utf8.h"
#include "src/sentences.h"
#include "src/shell/bridge_protocol.h"

namespace mirel::shell {

void StdioPageBridge::start(ShellPort& port)
{
    std::thread([this, &port] {
        LineReader reader(input_, {64 * 1024, kMaxLineBytes});
        for (;;) {
            auto next = reader.next();
            if (next.kind == LineReader::Kind::Line) {
                handleLine(port, next.text);
                continue;
            }
            if (next.kind == LineReader::Kind::TooLong) {
                note(sentences::invalidBridgeRequest("line too long"));
                continue;
            }
            break;
        }
        port.pageInputEnded();
    }).detach();
}

void StdioPageBridge::handleLine(ShellPort& port, std::string_view line)
{
    if (line.find_first_not_of(" \t\r") == std::string_view::npos)
        return;
    if (!jsonDepthWithin(line, kMaxDepth)) {
        note(sentences::invalidBridgeRequest("nested too deeply"));
        return;
    }
    auto request = parseBridgeLine(line);
    if (!request) {
        if (request.error().id)
            (void)writer_.sendRaw(bridgeRejectLine(*request.error().id, request.error().message));
        else
            note(request.error().message);
        return;
    }
    if (auto* invoke = std::get_if<BridgeInvoke>(&*request)) {
        nlohmann::json id = invoke->id;
        Resolver resolver([this, id](Answer answer) {
            (void)writer_.sendRaw(answer ? bridgeResolveLine(id, *answer) : bridgeRejectLine(id, answer.error()));
        });
        port.invoke({std::move(invoke->command), std::move(invoke->args), std::move(invoke->window), resolver});
    } else if (auto* menu = std::get_if<BridgeMenu>(&*request)) {
        port.chooseMenuItem(std::move(menu->item));
    } else if (auto* close = std::get_if<BridgeClose>(&*request)) {
        port.requestClose(std::move(close->window));
    }
}

void StdioPageBridge::deliverEvent(std::string_view name, const nlohmann::json& payload)
{
    (void)writer_.sendRaw(bridgeEventLine(name, payload));
}

void StdioPageBridge::note(std::string_view message)
{
    (void)writeAll(STDERR_FILENO, replaceInvalidUtf8(message) + "\n");
}

} // namespace mirel::shell
