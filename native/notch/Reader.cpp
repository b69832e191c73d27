/*
 * Reads the desktop's input line by line with a bounded line reader, turns each line into a JSON
 * object, and hands the good ones to `peers.handOver`. Lines that are too long or not an object
 * are dropped and reading goes on. An interrupt on `stopFd` returns quietly, while end of input,
 * an error or a timeout calls `atEnd` first.
 */
#include "native/notch/Reader.h"

#include "common/json/json_depth.h"
#include "common/json/json_lines.h"

namespace mirel::notch {

std::optional<nlohmann::json> decodeInboundLine(std::string_view line)
{
    // The nesting depth is checked on the raw text, so a line nested too deep never reaches the
    // parser.
    if (!mirel::jsonDepthWithin(line, kMaxJsonDepth))
        return std::nullopt;
    // The parser refuses text that is not UTF-8 as well.
    nlohmann::json value = nlohmann::json::parse(line, nullptr, false);
    // Parsing without exceptions gives a discarded value on bad text, and arrays and scalars are
    // refused as well.
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    return value;
}

void readInboundLines(int input, int stopFd, const ReaderPeers& peers)
{
    mirel::LineReader reader(input, {.maxLineBytes = kMaxLineBytes});
    for (;;) {
        auto next = reader.next({.interruptFd = stopFd});
        switch (next.kind) {
        case mirel::LineReader::Kind::Line:
            if (auto message = decodeInboundLine(next.text))
                peers.handOver(std::move(*message));
            break;
        // An oversized line is skipped whole and the next one is read.
        case mirel::LineReader::Kind::TooLong:
            break;
        case mirel::LineReader::Kind::Interrupted:
            return;
        // These three cases each end the program through `atEnd`, whereas Interrupted returns
        // without calling it.
        case mirel::LineReader::Kind::End:
        case mirel::LineReader::Kind::Error:
        case mirel::LineReader::Kind::TimedOut:
            peers.atEnd();
            return;
        }
    }
}

} // namespace mirel::notch
