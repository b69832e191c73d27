#pragma once
// The application menu as a model: submenus of predefined items (which act
// on their own and send no menu event) and items of the program's own, which
// send a menu event with their id when chosen. Page hosts render it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace mirel_desktop_lib::shell {

enum class PredefinedItem {
    About,
    Separator,
    Hide,
    HideOthers,
    ShowAll,
    Quit,
    Undo,
    Redo,
    Cut,
    Copy,
    Paste,
    SelectAll,
};

// The id by which a page host can choose a predefined item ("quit"); empty
// for a separator, which cannot be chosen.
std::string_view predefined_item_id(PredefinedItem item);

struct MenuEntry {
    enum class Kind { Predefined, Custom };
    Kind kind = Kind::Predefined;
    PredefinedItem predefined = PredefinedItem::Separator;
    // Custom items only.
    std::string id;
    std::string title;
    bool enabled = true;
    std::optional<std::string> accelerator;

    static MenuEntry item(PredefinedItem which) { return {Kind::Predefined, which, {}, {}, true, {}}; }
    static MenuEntry separator() { return item(PredefinedItem::Separator); }
    static MenuEntry custom(std::string id, std::string title, bool enabled = true,
        std::optional<std::string> accelerator = std::nullopt)
    {
        return {Kind::Custom, PredefinedItem::Separator, std::move(id), std::move(title), enabled, std::move(accelerator)};
    }
};

struct Submenu {
    std::string title;
    std::vector<MenuEntry> items;
};

struct Menu {
    std::vector<Submenu> submenus;
};

// A menu the platform could not show: an untitled submenu, a custom item
// without id or title, or two items with one id.
[[nodiscard]] tl::expected<void, std::string> validate_menu(const Menu& menu);

} // namespace mirel_desktop_lib::shell
