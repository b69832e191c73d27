/*
 * Remembers one other application's token, taken from the panel's frontmost application, and hands
 * the keyboard back to it when the widget or the menu panel closes.
 */
#include "native/notch/KeyboardHandOver.h"

namespace mirel::notch {

KeyboardHandOver::KeyboardHandOver(PanelHost& panel, std::function<bool()> widgetOpen)
    : panel_(panel)
    , widgetOpen_(std::move(widgetOpen))
{
}

void KeyboardHandOver::widgetOpens()
{
    if (!widgetOpen_())
        rememberFrontmost();
}

void KeyboardHandOver::keyboardComesBack()
{
    if (widgetOpen_())
        rememberFrontmost();
}

void KeyboardHandOver::widgetClosed()
{
    if (panel_.programIsActive() && last_)
        panel_.activate(*last_);
}

void KeyboardHandOver::menuOpens(const std::function<void()>& closeWidget)
{
    auto front = panel_.frontmostApplication();
    std::optional<ApplicationToken> beforeTheWidget;
    // Over the open widget the window manager may name none or the widget's own window, so the
    // window the widget remembered is the fallback.
    if (widgetOpen_())
        beforeTheWidget = last_;
    // Emptied so the widget closing under the menu activates nothing.
    last_.reset();
    closeWidget();
    last_.reset();
    if (front && !front->isThisProgram)
        last_ = front->token;
    else
        last_ = beforeTheWidget;
}

void KeyboardHandOver::menuClosedWithNothingChosen()
{
    if (!widgetOpen_() && last_)
        panel_.returnKeyboardAfterMenu(*last_);
}

void KeyboardHandOver::rememberFrontmost()
{
    auto front = panel_.frontmostApplication();
    if (!front)
        last_.reset();
    else if (!front->isThisProgram)
        last_ = front->token;
}

} // namespace mirel::notch
