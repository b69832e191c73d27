#include "native/notch/computer/KeyResolution.h"

namespace mirel::notch {

std::optional<ResolvedKey> resolveKey(std::string_view upperName, const KeyboardLayout* layout)
{
    if (upperName.size() != 1) {
        auto named = DesktopAction::namedKey(upperName);
        if (!named)
            return std::nullopt;
        return ResolvedKey{.kind = ResolvedKey::Kind::Named, .value = static_cast<std::uint32_t>(*named)};
    }
    if (!layout)
        return std::nullopt;
    auto codes = layout->keyCodes();
    for (bool shift : {false, true}) {
        for (std::uint32_t code : codes) {
            std::string typed = layout->translate(code, shift);
            if (!typed.empty() && upperCased(typed) == upperName)
                return ResolvedKey{
                    .kind = ResolvedKey::Kind::KeyCode, .value = code, .flags = shift ? kModifierShift : 0u};
        }
    }
    return std::nullopt;
}

} // namespace mirel::notch
