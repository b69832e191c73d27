/*
 * Maps each predefined menu item to the id a page host chooses it by, and checks a menu before it
 * is shown. validate_menu walks the submenus and their items in order and returns at the first
 * fault it meets, so a menu with several faults gets one sentence.
 */
#include "src/shell/menu.h"

#include <set>

namespace mirel_desktop_lib::shell {

std::string_view predefined_item_id(PredefinedItem item)
{
    switch (item) {
    case PredefinedItem::About:
        return "about";
    case PredefinedItem::Separator:
        return "";
    case PredefinedItem::Hide:
        return "hide";
    case PredefinedItem::HideOthers:
        return "hide-others";
    case PredefinedItem::ShowAll:
        return "show-all";
    case PredefinedItem::Quit:
        return "quit";
    case PredefinedItem::Undo:
        return "undo";
    case PredefinedItem::Redo:
        return "redo";
    case PredefinedItem::Cut:
        return "cut";
    case PredefinedItem::Copy:
        return "copy";
    case PredefinedItem::Paste:
        return "paste";
    case PredefinedItem::SelectAll:
        return "select-all";
    }
    // Reached only for a value outside the enumerators; it is treated like a separator.
    return "";
}

tl::expected<void, std::string> validate_menu(const Menu& menu)
{
    // One set for the whole menu, so an id repeated in two different submenus counts as used
    // twice.
    std::set<std::string> ids;
    for (const auto& submenu : menu.submenus) {
        if (submenu.title.empty())
            return tl::make_unexpected(std::string("a submenu needs a title"));
        for (const auto& entry : submenu.items) {
            // Predefined items carry no id of their own here, so two Quit entries pass.
            if (entry.kind != MenuEntry::Kind::Custom)
                continue;
            if (entry.id.empty() || entry.title.empty())
                return tl::make_unexpected(std::string("a menu item needs an id and a title"));
            // insert reports false for an id already present: "open" in File and again in Edit
            // gives "the menu item id open is used twice".
            if (!ids.insert(entry.id).second)
                return tl::make_unexpected("the menu item id " + entry.id + " is used twice");
        }
    }
    return {};
}

} // namespace mirel_desktop_lib::shell
