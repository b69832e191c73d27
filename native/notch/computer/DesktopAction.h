#pragma once
// One desktop action proposed by the agent's model for a computer-use
// batch: validated strictly before anything is shown or posted, and
// summarised for the confirmation alert. Coordinates are pixels of the
// screenshot the batch names by its width and height.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace mirel::notch {

// The modifier flags a shortcut may hold. Their values are those the
// agent's side knows from other platforms; here they only say which
// modifier keys the poster holds down.
enum ModifierFlag : std::uint32_t {
    kModifierShift = 0x20000,
    kModifierControl = 0x40000,
    kModifierOption = 0x80000,
    kModifierCommand = 0x100000,
};
using ModifierFlags = std::uint32_t;

// The keys a shortcut may name besides letters and digits (which follow
// the keyboard layout). What each one is on the keyboard is the platform's
// to say, so that validation needs no display.
enum class NamedKey : std::uint32_t {
    Escape,
    Left,
    Right,
    Down,
    Up,
    Home,
    End,
    PageUp,
    PageDown,
    Return,
    Tab,
    Space,
    BackSpace,
    Delete,
};

struct DesktopAction {
    // The object exactly as received: execution reads its fields again.
    nlohmann::json value;
    std::string summary;

    // Fails with `sentences::kInvalidDesktopAction`.
    [[nodiscard]] static tl::expected<DesktopAction, std::string> parse(
        const nlohmann::json& object, double width, double height);

    // Whether an upper-case name names a key: a letter, a digit or a
    // named key.
    static bool isKey(std::string_view upperName);
    // The named keys (upper case) and the modifier names.
    static std::optional<NamedKey> namedKey(std::string_view upperName);
    static std::optional<ModifierFlags> modifier(std::string_view upperName);
};

// Unicode upper case, as key names are compared ("ctrl" is "CTRL").
std::string upperCased(std::string_view text);

} // namespace mirel::notch
