/*
 * Checks one JSON desktop action against the size of a screenshot and builds the short summary the
 * confirmation alert shows for it. `parse` first checks both sides and that the input is an
 * object, reads "type", and rejects a non-empty "keys" list on any type but keypress. It then
 * hands off to `summaryOf`, whose branch for that type both checks the fields and writes the
 * summary. Every failure becomes the same invalid-action message. Key names are upper-cased with
 * Unicode rules and looked up in two static tables, one for named keys and one for modifiers.
 */
#include "native/notch/computer/DesktopAction.h"

#include <cmath>
#include <map>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "native/notch/MessageFields.h"
#include "native/notch/Sentences.h"

namespace mirel::notch {

namespace {

// Largest accepted width or height, inclusive: 20000 passes and 20001 fails.
constexpr double kMaxScreenshotSide = 20000;
constexpr double kMaxScroll = 10000;
// Counted in UTF-16 units, not bytes: 3998 ASCII letters plus one four-byte emoji make 4000 and
// pass.
constexpr std::size_t kMaxTypedUnits = 4000;
// The limit counts modifiers too, so cmd+ctrl+alt+shift+super+a (six names) fails.
constexpr std::size_t kMaxKeys = 5;
constexpr std::size_t kMinDragPoints = 2;
constexpr std::size_t kMaxDragPoints = 128;

// Letters and digits follow the keyboard layout; the named keys are these.
const std::map<std::string, NamedKey, std::less<>>& keyTable()
{
    // Built once on first use; std::less<> lets `find` take a string_view without building a
    // std::string. Several spellings lead to the same key.
    static const std::map<std::string, NamedKey, std::less<>> table{
        {"ESC", NamedKey::Escape},
        {"ESCAPE", NamedKey::Escape},
        {"LEFT", NamedKey::Left},
        {"ARROWLEFT", NamedKey::Left},
        {"RIGHT", NamedKey::Right},
        {"ARROWRIGHT", NamedKey::Right},
        {"DOWN", NamedKey::Down},
        {"ARROWDOWN", NamedKey::Down},
        {"UP", NamedKey::Up},
        {"ARROWUP", NamedKey::Up},
        {"HOME", NamedKey::Home},
        {"END", NamedKey::End},
        {"PAGEUP", NamedKey::PageUp},
        {"PAGEDOWN", NamedKey::PageDown},
        // The main Return key for both, not the keypad's Enter.
        {"ENTER", NamedKey::Return},
        {"RETURN", NamedKey::Return},
        {"TAB", NamedKey::Tab},
        {"SPACE", NamedKey::Space},
        // BACKSPACE deletes backwards, DELETE forwards.
        {"BACKSPACE", NamedKey::BackSpace},
        {"DELETE", NamedKey::Delete},
    };
    return table;
}

const std::map<std::string, ModifierFlags, std::less<>>& modifierTable()
{
    // The four spellings CMD, COMMAND, META and SUPER all give the command flag.
    static const std::map<std::string, ModifierFlags, std::less<>> table{
        {"CMD", kModifierCommand},
        {"COMMAND", kModifierCommand},
        {"META", kModifierCommand},
        {"SUPER", kModifierCommand},
        {"CTRL", kModifierControl},
        {"CONTROL", kModifierControl},
        {"ALT", kModifierOption},
        {"OPTION", kModifierOption},
        {"SHIFT", kModifierShift},
    };
    return table;
}

// Every rule that fails returns this one message, so the caller cannot tell which rule it was.
tl::unexpected<std::string> invalid()
{
    return tl::unexpected<std::string>(sentences::kInvalidDesktopAction);
}

// UTF-16 code units of valid UTF-8 text: a four-byte sequence is a
// surrogate pair, every other sequence one unit.
std::size_t utf16Units(std::string_view text)
{
    // Continuation bytes (10xxxxxx) add nothing, and a lead byte of 0xF0 or above adds two. For
    // "a" followed by an emoji: 'a' adds 1, 0xF0 adds 2 and its three continuation bytes add 0,
    // giving 3.
    std::size_t units = 0;
    for (unsigned char byte : text) {
        if ((byte & 0xC0) != 0x80)
            units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

std::string truncated(double value)
{
    // Truncates toward zero, so -2.7 is written -2 and 799.5 is written 799.
    return std::to_string(static_cast<long long>(std::trunc(value)));
}

std::optional<double> finiteNumber(const nlohmann::json& object, const char* key)
{
    auto value = numberField(object, key);
    // Besides a missing or non-numeric field, NaN and the infinities are rejected here.
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

// The point rule: inside the screenshot, written "(X, Y)" with the parts cut
// to integers.
std::optional<std::string> point(const nlohmann::json& object, double width, double height)
{
    // A drag step that is not an object fails here.
    if (!object.is_object())
        return std::nullopt;
    auto x = finiteNumber(object, "x");
    auto y = finiteNumber(object, "y");
    // The range is half-open. With width 800, x 800 fails, while x 799.5 passes and is shown as
    // 799.
    if (!x || !y || *x < 0 || *y < 0 || *x >= width || *y >= height)
        return std::nullopt;
    return "(" + truncated(*x) + ", " + truncated(*y) + ")";
}

bool isNonEmptyTextList(const nlohmann::json* value)
{
    // A missing member (null pointer), a non-array or an empty array all give false, and every
    // element must be a string.
    if (!value || !value->is_array() || value->empty())
        return false;
    for (const auto& item : *value) {
        if (!item.is_string())
            return false;
    }
    return true;
}

std::optional<std::string> keypressSummary(const nlohmann::json& object)
{
    const auto* keys = member(object, "keys");
    if (!isNonEmptyTextList(keys) || keys->size() > kMaxKeys)
        return std::nullopt;
    int plainKeys = 0;
    std::string summary = "Press ";
    for (std::size_t i = 0; i < keys->size(); ++i) {
        const std::string& key = (*keys)[i].get_ref<const std::string&>();
        // The upper-cased name is used only for lookup; the summary keeps each key as written,
        // e.g. "Press cmd + shift + t".
        std::string upper = upperCased(key);
        // Modifiers may appear in any number. Every other name must be a letter, a digit or a
        // named key.
        if (!DesktopAction::modifier(upper)) {
            if (!DesktopAction::isKey(upper))
                return std::nullopt;
            ++plainKeys;
        }
        summary += (i ? " + " : "") + key;
    }
    // Exactly one non-modifier key is needed: "cmd" alone (zero) fails, and "a", "b" (two) fails.
    if (plainKeys != 1)
        return std::nullopt;
    return summary;
}

std::optional<std::string> summaryOf(const nlohmann::json& object, const std::string& type, double width, double height)
{
    // Each branch validates its fields and builds the summary in one pass. A nullopt from any
    // branch makes `parse` fail.
    if (type == "click") {
        auto at = point(object, width, height);
        if (!at)
            return std::nullopt;
        auto button = textField(object, "button");
        // The comparison is case-sensitive, so "Left" fails. A button that is absent, or (as the
        // tests show) not text, leaves the default "left".
        if (button && *button != "left" && *button != "right" && *button != "middle" && *button != "wheel")
            return std::nullopt;
        return "Click (" + button.value_or("left") + ") at " + *at;
    }
    if (type == "double_click") {
        // Unlike click, double_click does not look at "button" at all.
        auto at = point(object, width, height);
        return at ? std::optional("Double-click at " + *at) : std::nullopt;
    }
    if (type == "move") {
        auto at = point(object, width, height);
        return at ? std::optional("Move pointer at " + *at) : std::nullopt;
    }
    if (type == "scroll") {
        auto at = point(object, width, height);
        // Both amounts are required, and the bounds apply to the raw values before they are cut to
        // integers.
        auto dx = finiteNumber(object, "scroll_x");
        auto dy = finiteNumber(object, "scroll_y");
        if (!at || !dx || !dy || std::fabs(*dx) > kMaxScroll || std::fabs(*dy) > kMaxScroll)
            return std::nullopt;
        return "Scroll at " + *at + ": horizontal " + truncated(*dx) + ", vertical " + truncated(*dy);
    }
    if (type == "type") {
        auto text = textField(object, "text");
        if (!text || text->empty() || utf16Units(*text) > kMaxTypedUnits)
            return std::nullopt;
        return "Type:\n" + *text;
    }
    if (type == "keypress")
        return keypressSummary(object);
    if (type == "drag") {
        const auto* path = member(object, "path");
        if (!path || !path->is_array() || path->size() < kMinDragPoints || path->size() > kMaxDragPoints)
            return std::nullopt;
        std::optional<std::string> first;
        std::optional<std::string> last;
        // Each step overwrites `last` and the first one also sets `first`. Because the path has at
        // least two points, both are set after the loop.
        for (const auto& step : *path) {
            last = point(step, width, height);
            if (!last)
                return std::nullopt;
            if (!first)
                first = last;
        }
        return "Drag from " + *first + " to " + *last + " through " + std::to_string(path->size()) + " points";
    }
    // These two types need no other fields.
    if (type == "wait")
        return "Wait briefly";
    if (type == "screenshot")
        return "Check the current screen";
    // Any other type, such as "hover", fails.
    return std::nullopt;
}

} // namespace

std::string upperCased(std::string_view text)
{
    std::string out;
    // The root locale keeps upper-casing independent of the user's language, so the dotless i
    // becomes I.
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), std::int32_t(text.size())))
        .toUpper(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

bool DesktopAction::isKey(std::string_view upperName)
{
    // A single character is a key only if it is an ASCII letter or digit. Any longer name must be
    // in the named-key table, so "F5" is not a key.
    if (upperName.size() == 1) {
        const char c = upperName.front();
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    }
    return namedKey(upperName).has_value();
}

std::optional<NamedKey> DesktopAction::namedKey(std::string_view upperName)
{
    // The lookup is exact, so callers must upper-case first: "esc" is not found, while "ESC" is.
    const auto& table = keyTable();
    auto found = table.find(upperName);
    return found == table.end() ? std::nullopt : std::optional(found->second);
}

std::optional<ModifierFlags> DesktopAction::modifier(std::string_view upperName)
{
    const auto& table = modifierTable();
    auto found = table.find(upperName);
    return found == table.end() ? std::nullopt : std::optional(found->second);
}

tl::expected<DesktopAction, std::string> DesktopAction::parse(const nlohmann::json& object, double width, double height)
{
    // A side must be finite, greater than zero and at most 20000.
    auto side = [](double length) { return std::isfinite(length) && length > 0 && length <= kMaxScreenshotSide; };
    if (!side(width) || !side(height) || !object.is_object())
        return invalid();
    auto type = textField(object, "type");
    if (!type)
        return invalid();
    // A non-empty "keys" list of strings on any other type fails, but an empty "keys" array is
    // allowed (a move with keys [] passes).
    if (*type != "keypress" && isNonEmptyTextList(member(object, "keys")))
        return invalid();
    auto summary = summaryOf(object, *type, width, height);
    if (!summary)
        return invalid();
    // The object is stored exactly as received because execution reads its fields again.
    return DesktopAction{.value = object, .summary = std::move(*summary)};
}

} // namespace mirel::notch
