/*
 * Parses JSON with nlohmann's callback parser while keeping a stack of open containers, to notice
 * a repeated key in the one object that a key path picks out. Nesting depth is checked on the raw
 * text first, so the parser never recurses deeply. Each Frame records how far along the path it
 * lies; the frame whose count equals the path length is the watched object and collects its keys
 * in a set. The callback always returns true, so nothing is filtered out, and the refusal is
 * decided after the parse, with a parse failure taking precedence.
 */
#include "common/json/unique_keys.h"

#include <set>

#include "common/json/json_depth.h"

namespace mirel {

namespace {

// No path length reaches this value, so an off-path frame is never watched and never passes a
// match on to its children.
constexpr std::size_t kOffPath = static_cast<std::size_t>(-1);

// One open object or array while parsing.
struct Frame {
    bool isObject = false;
    // How many path elements lead here; kOffPath when this container is
    // not on the path.
    std::size_t matched = kOffPath;
    std::string lastKey;
    std::set<std::string> keys;
};

} // namespace

tl::expected<nlohmann::json, JsonRefusal> parseWithUniqueKeys(
    std::string_view text, const std::vector<std::string>& path, std::size_t maxDepth)
{
    if (!jsonDepthWithin(text, maxDepth))
        return tl::make_unexpected(JsonRefusal::NotJson);
    std::vector<Frame> open;
    bool repeated = false;
    // Example with path {"installed"}: the top object gets 0. After its key "installed", the
    // object opened as that value gets 1, which equals the path length, so its keys are watched.
    // Arrays never pass a match on, because the parent must be an object.
    auto opened = [&](bool isObject) {
        Frame frame{.isObject = isObject};
        if (open.empty()) {
            frame.matched = 0;
        } else {
            const Frame& parent = open.back();
            if (parent.isObject && parent.matched < path.size() && parent.lastKey == path[parent.matched])
                frame.matched = parent.matched + 1;
        }
        open.push_back(std::move(frame));
    };
    using Event = nlohmann::json::parse_event_t;
    auto callback = [&](int, Event event, nlohmann::json& parsed) {
        switch (event) {
        case Event::object_start:
            opened(true);
            break;
        case Event::array_start:
            opened(false);
            break;
        case Event::object_end:
        case Event::array_end:
            if (!open.empty())
                open.pop_back();
            break;
        case Event::key:
            if (!open.empty()) {
                Frame& frame = open.back();
                frame.lastKey = parsed.get<std::string>();
                if (frame.matched == path.size() && !frame.keys.insert(frame.lastKey).second)
                    repeated = true;
            }
            break;
        case Event::value:
            break;
        }
        return true;
    };
    // With exceptions off, malformed text or trailing content yields a discarded value instead of
    // throwing.
    nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), callback, false);
    if (value.is_discarded())
        return tl::make_unexpected(JsonRefusal::NotJson);
    if (repeated)
        return tl::make_unexpected(JsonRefusal::RepeatedKey);
    return value;
}

} // namespace mirel
