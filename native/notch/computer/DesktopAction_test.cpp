// The rules a proposed desktop action must pass, as one table of cases,
// and the key lookup on keyboard layouts.

#include <gtest/gtest.h>

#include <map>

#include "native/notch/Sentences.h"
#include "native/notch/computer/DesktopAction.h"
#include "native/notch/computer/KeyResolution.h"

namespace mirel::notch {
namespace {

using nlohmann::json;

// Point i is (i, i), so 128 points run from (0, 0) to (127, 127), all inside 800 by 600.
json points(int count)
{
    json path = json::array();
    for (int i = 0; i < count; ++i)
        path.push_back({{"x", i}, {"y", i}});
    return path;
}

TEST(DesktopAction, ValidationTable)
{
    struct Case {
        const char* name;
        json action;
        // These defaults are the screenshot size for any case that gives none.
        double width = 800;
        double height = 600;
        // The summary when it passes; empty when it must fail.
        std::string summary;
    };
    // The emoji is a surrogate pair, so 3998 + 2 = 4000 units exactly at the limit, and 3999 + 2 =
    // 4001 units one past it.
    const std::string typed4000 = std::string(3998, 'a') + "\xF0\x9F\x98\x80"; // an emoji is two units
    const std::string typed4001 = std::string(3999, 'a') + "\xF0\x9F\x98\x80";
    // Each case pairs an action with the expected summary, or with an empty summary when parse
    // must fail.
    const std::vector<Case> cases = {
        {"width 20000 passes", {{"type", "wait"}}, 20000, 600, "Wait briefly"},
        {"width 20001 fails", {{"type", "wait"}}, 20001, 600, ""},
        {"width 0 fails", {{"type", "wait"}}, 0, 600, ""},
        {"negative height fails", {{"type", "screenshot"}}, 800, -1, ""},
        {"x equal to width fails", {{"type", "move"}, {"x", 800}, {"y", 1}}, 800, 600, ""},
        {"x just inside passes cut", {{"type", "move"}, {"x", 799.5}, {"y", 1}}, 800, 600, "Move pointer at (799, 1)"},
        {"x 12.9 y 40", {{"type", "click"}, {"x", 12.9}, {"y", 40}}, 800, 600, "Click (left) at (12, 40)"},
        {"negative y fails", {{"type", "click"}, {"x", 1}, {"y", -0.1}}, 800, 600, ""},
        {"x as text fails", {{"type", "click"}, {"x", "1"}, {"y", 1}}, 800, 600, ""},
        {"button wheel passes", {{"type", "click"}, {"x", 1}, {"y", 2}, {"button", "wheel"}}, 800, 600,
            "Click (wheel) at (1, 2)"},
        {"button Left fails", {{"type", "click"}, {"x", 1}, {"y", 2}, {"button", "Left"}}, 800, 600, ""},
        {"button not text is ignored", {{"type", "click"}, {"x", 1}, {"y", 2}, {"button", 3}}, 800, 600,
            "Click (left) at (1, 2)"},
        {"double click button unchecked", {{"type", "double_click"}, {"x", 3}, {"y", 4}, {"button", "any"}}, 800,
            600, "Double-click at (3, 4)"},
        {"scroll_y 10000 passes", {{"type", "scroll"}, {"x", 1}, {"y", 1}, {"scroll_x", -2.7}, {"scroll_y", 10000}},
            800, 600, "Scroll at (1, 1): horizontal -2, vertical 10000"},
        {"scroll_y 10000.5 fails", {{"type", "scroll"}, {"x", 1}, {"y", 1}, {"scroll_x", 0}, {"scroll_y", 10000.5}},
            800, 600, ""},
        {"scroll_x missing fails", {{"type", "scroll"}, {"x", 1}, {"y", 1}, {"scroll_y", 1}}, 800, 600, ""},
        {"type 4000 units passes", {{"type", "type"}, {"text", typed4000}}, 800, 600, "Type:\n" + typed4000},
        {"type 4001 units fails", {{"type", "type"}, {"text", typed4001}}, 800, 600, ""},
        {"type empty fails", {{"type", "type"}, {"text", ""}}, 800, 600, ""},
        {"cmd shift t", {{"type", "keypress"}, {"keys", {"cmd", "shift", "t"}}}, 800, 600, "Press cmd + shift + t"},
        {"cmd alone fails", {{"type", "keypress"}, {"keys", {"cmd"}}}, 800, 600, ""},
        {"a with b fails", {{"type", "keypress"}, {"keys", {"a", "b"}}}, 800, 600, ""},
        {"six keys fail", {{"type", "keypress"}, {"keys", {"cmd", "ctrl", "alt", "shift", "super", "a"}}}, 800, 600,
            ""},
        {"F5 fails", {{"type", "keypress"}, {"keys", {"F5"}}}, 800, 600, ""},
        {"ctrl pageup passes", {{"type", "keypress"}, {"keys", {"ctrl", "pageup"}}}, 800, 600, "Press ctrl + pageup"},
        {"empty keys fail", {{"type", "keypress"}, {"keys", json::array()}}, 800, 600, ""},
        {"move with keys fails", {{"type", "move"}, {"x", 1}, {"y", 1}, {"keys", {"a"}}}, 800, 600, ""},
        {"move with empty keys passes", {{"type", "move"}, {"x", 1}, {"y", 1}, {"keys", json::array()}}, 800, 600,
            "Move pointer at (1, 1)"},
        {"drag 1 point fails", {{"type", "drag"}, {"path", points(1)}}, 800, 600, ""},
        {"drag 128 points passes", {{"type", "drag"}, {"path", points(128)}}, 800, 600,
            "Drag from (0, 0) to (127, 127) through 128 points"},
        {"drag 129 points fails", {{"type", "drag"}, {"path", points(129)}}, 800, 600, ""},
        {"drag point outside fails", {{"type", "drag"}, {"path", {{{"x", 1}, {"y", 1}}, {{"x", 1}, {"y", 600}}}}},
            800, 600, ""},
        {"unknown type fails", {{"type", "hover"}, {"x", 1}, {"y", 1}}, 800, 600, ""},
        {"type missing fails", {{"x", 1}, {"y", 1}}, 800, 600, ""},
        {"screenshot", {{"type", "screenshot"}}, 800, 600, "Check the current screen"},
    };
    for (const auto& c : cases) {
        // Tags any failing assertion with the case's name, since all cases run in one test.
        SCOPED_TRACE(c.name);
        auto parsed = DesktopAction::parse(c.action, c.width, c.height);
        if (c.summary.empty()) {
            ASSERT_FALSE(parsed);
            // Every failure must give the same text, whichever rule rejected the action.
            EXPECT_EQ(parsed.error(), "The model proposed an unsupported or invalid desktop action.");
        } else {
            ASSERT_TRUE(parsed) << parsed.error();
            EXPECT_EQ(parsed->summary, c.summary);
            // A passing action must keep the input object unchanged, because execution reads it
            // again.
            EXPECT_EQ(parsed->value, c.action);
        }
    }
}

// A keyboard of a few keys: code -> (plain, shifted).
class TableLayout final : public KeyboardLayout {
public:
    // Each code maps to what the key types plain and what it types with Shift.
    explicit TableLayout(std::map<std::uint32_t, std::pair<std::string, std::string>> keys)
        : keys_(std::move(keys))
    {
    }
    // Codes come out in ascending order because the map is ordered.
    std::vector<std::uint32_t> keyCodes() const override
    {
        std::vector<std::uint32_t> codes;
        for (const auto& [code, typed] : keys_)
            codes.push_back(code);
        return codes;
    }
    std::string translate(std::uint32_t code, bool shift) const override
    {
        // at() throws for a code that is not in the table.
        const auto& typed = keys_.at(code);
        return shift ? typed.second : typed.first;
    }

private:
    std::map<std::uint32_t, std::pair<std::string, std::string>> keys_;
};

TEST(KeyResolution, LettersAndDigitsFollowTheLayoutNamedKeysAreNamed)
{
    // A French-like row: digits only with Shift, "a" where others have "q".
    TableLayout azerty({{10, {"&", "1"}}, {24, {"a", "A"}}, {38, {"q", "Q"}}, {52, {"w", "W"}}});
    using Kind = ResolvedKey::Kind;
    // Letter A is found at code 24, where this layout types "a", and needs no modifiers.
    EXPECT_EQ(resolveKey("A", &azerty), (ResolvedKey{Kind::KeyCode, 24, 0}));
    // On this layout "1" needs Shift on code 10, so Shift is returned as the layout's extra flag.
    EXPECT_EQ(resolveKey("1", &azerty), (ResolvedKey{Kind::KeyCode, 10, kModifierShift}));
    // No key on this layout types z, so there is no result.
    EXPECT_EQ(resolveKey("Z", &azerty), std::nullopt); // no key types z
    // With no layout, a letter cannot be found.
    EXPECT_EQ(resolveKey("Z", nullptr), std::nullopt);
    auto named = [](NamedKey key) { return ResolvedKey{Kind::Named, std::uint32_t(key), 0}; };
    // Named keys resolve even without a layout, as the Named kind carrying the NamedKey value.
    EXPECT_EQ(resolveKey("PAGEUP", nullptr), named(NamedKey::PageUp));
    EXPECT_EQ(resolveKey("BACKSPACE", &azerty), named(NamedKey::BackSpace));
    EXPECT_EQ(resolveKey("DELETE", &azerty), named(NamedKey::Delete));
    // ENTER and RETURN both name the main Return key.
    EXPECT_EQ(resolveKey("ENTER", &azerty), named(NamedKey::Return));
    EXPECT_EQ(resolveKey("ARROWLEFT", &azerty), named(NamedKey::Left));
    // F5 is neither a letter, a digit nor a named key.
    EXPECT_EQ(resolveKey("F5", &azerty), std::nullopt);
}

TEST(DesktopAction, NamesAreUpperCasedTheUnicodeWay)
{
    // Mixed case upper-cases as a whole.
    EXPECT_EQ(upperCased("pageUp"), "PAGEUP");
    // The dotless i upper-cases to I, so it names the key I.
    EXPECT_TRUE(DesktopAction::parse({{"type", "keypress"}, {"keys", {"ctrl", "\xC4\xB1"}}}, 10, 10));
}

} // namespace
} // namespace mirel::notch
