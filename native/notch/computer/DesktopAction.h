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

// An X keysym (the values of <X11/keysymdef.h>), kept as a plain number
// so that validation needs no display.
using KeySymbol = std::uint32_t;

struct DesktopAction {
    // The object exactly as received: execution reads its fields again.
    nlohmann::json value;
    std::string summary;

    // Fails with `sentences::kInvalidDesktopAction`.
    [[nodiscard]] static tl::expected<DesktopAction, std::string> parse(
        const nlohmann::json& object, double width, double height);

    // The named keys (upper case) and the modifier names.
    static std::optional<KeySymbol> namedKey(std::string_view upperName);
    static std::optional<ModifierFlags> modifier(std::string_view upperName);
};

// Unicode upper case, as key names are compared ("ctrl" is "CTRL").
std::string upperCased(std::string_view text);

} // namespace mirel::notch
