#include "src/program/app_menu.h"

#include "src/notch/notch.h"

namespace mirel_desktop_lib {

using shell::MenuEntry;
using shell::PredefinedItem;

shell::Menu app_menu()
{
    shell::Submenu mirel{"Mirel",
        {
            MenuEntry::item(PredefinedItem::About),
            MenuEntry::separator(),
            MenuEntry::custom(std::string(kOpenChatId), "Open chat"),
            MenuEntry::separator(),
            MenuEntry::item(PredefinedItem::Hide),
            MenuEntry::item(PredefinedItem::HideOthers),
            MenuEntry::item(PredefinedItem::ShowAll),
            MenuEntry::separator(),
            MenuEntry::item(PredefinedItem::Quit),
        }};
    shell::Submenu edit{"Edit",
        {
            MenuEntry::item(PredefinedItem::Undo),
            MenuEntry::item(PredefinedItem::Redo),
            MenuEntry::separator(),
            MenuEntry::item(PredefinedItem::Cut),
            MenuEntry::item(PredefinedItem::Copy),
            MenuEntry::item(PredefinedItem::Paste),
            MenuEntry::item(PredefinedItem::SelectAll),
        }};
    return {{std::move(mirel), std::move(edit)}};
}

tl::expected<void, std::string> build_app_menu(const shell::AppHandle& app, notch::Notch& notch)
{
    if (auto installed = app->set_menu(app_menu()); !installed)
        return installed;
    app->on_menu_event([&notch](const shell::AppHandle& menu_app, std::string_view id) {
        handle_menu_event(notch, menu_app, id);
    });
    return {};
}

void handle_menu_event(notch::Notch& notch, const shell::AppHandle& app, std::string_view id)
{
    if (id == kOpenChatId)
        open_chat(notch, app);
}

void open_chat(notch::Notch& notch, const shell::AppHandle& app, std::optional<std::string> startupId)
{
    nlohmann::json message = {{"type", "open-widget"}};
    if (startupId)
        message["startupId"] = std::move(*startupId);
    // Not reported anywhere: the next choice of the item simply tries again.
    // Sent from the channel's own thread: menu events arrive on the event
    // loop, which must not wait for a slow widget.
    (void)notch::run_on_notch_sender(
        notch, [app, &notch, message = std::move(message)] { (void)notch::send_to_notch(app, notch, message); });
}

} // namespace mirel_desktop_lib
