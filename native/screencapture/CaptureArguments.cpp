/*
 * Parses the screenshot program's arguments in one pass from left to right: options are used up
 * until the first argument that is not an option, or until "--", and then exactly one non-empty
 * path must remain. Every refusal goes through usage, which adds the usage line after the reason.
 */
#include "native/screencapture/CaptureArguments.h"

#include <charconv>

namespace mirel::screencapture {

namespace {

tl::unexpected<std::string> usage(const std::string& why)
{
    return tl::make_unexpected(why + ". Usage: mirel-screencapture [-x] [-t png] [-D display] file");
}

} // namespace

tl::expected<CaptureArguments, std::string> parseCaptureArguments(const std::vector<std::string>& arguments)
{
    CaptureArguments parsed;
    std::size_t i = 0;
    for (; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "-x")
            continue;
        // An option that takes a value uses up the next argument whatever it is, so "-D -t" reads
        // "-t" as the display and refuses it.
        if (argument == "-t" || argument == "-D") {
            if (i + 1 == arguments.size())
                return usage("Missing value after " + argument);
            const std::string& value = arguments[++i];
            if (argument == "-t") {
                if (value != "png")
                    return usage("Unsupported image type " + value);
                continue;
            }
            std::uint64_t display = 0;
            // from_chars into an unsigned type refuses a leading minus, and the parse must cover
            // the whole value: "2x" stops at the x, twenty nines are out of range, and 0 is
            // refused explicitly.
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), display);
            if (error != std::errc() || end != value.data() + value.size() || display == 0)
                return usage("Invalid display " + value);
            parsed.display = display;
            continue;
        }
        // "--" ends the options and is skipped, so a path starting with "-" can follow it; any
        // other argument starting with a dash is unknown.
        if (argument == "--")
            ++i;
        else if (argument.starts_with("-"))
            return usage("Unknown option " + argument);
        break;
    }
    // i reaches the end when the loop ran out of arguments without finding a path, for example
    // after "-x" alone.
    if (i == arguments.size())
        return usage("Missing output file");
    if (i + 1 != arguments.size())
        return usage("Only one output file is supported");
    if (arguments[i].empty())
        return usage("Missing output file");
    parsed.outputPath = arguments[i];
    return parsed;
}

} // namespace mirel::screencapture
