/*
 * Turns a JSON message into one compact line, refusing non-finite numbers before encoding and
 * refusing text that is not UTF-8 through the library's exception, then writes the line and its
 * newline to standard output.
 */
#include "native/notch/Emit.h"

#include <cmath>
#include <unistd.h>

#include "common/json/json_lines.h"

namespace mirel::notch {

namespace {

bool allNumbersFinite(const nlohmann::json& value)
{
    // Only floating values are checked, because integers are always finite.
    if (value.is_number_float())
        return std::isfinite(value.get<double>());
    if (value.is_structured()) {
        for (const auto& item : value) {
            if (!allNumbersFinite(item))
                return false;
        }
    }
    return true;
}

} // namespace

std::optional<std::string> encodeMessage(const nlohmann::json& message)
{
    if (!allNumbersFinite(message))
        return std::nullopt;
    try {
        return message.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt; // text that is not UTF-8
    }
}

void emitToStandardOutput(const nlohmann::json& message)
{
    auto line = encodeMessage(message);
    if (!line)
        return;
    line->push_back('\n');
    (void)mirel::writeAll(STDOUT_FILENO, *line);
}

} // namespace mirel::notch
