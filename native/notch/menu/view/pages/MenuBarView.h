#pragma once
// The whole content of the menu panel, 340 by 280: a header chosen by the
// page, a divider, and the current page's body in a scroll area. The page
// is the state's `page`; the view keeps only `copied`. It reaches the rest
// of the program only through the actions the menu's controller hands it.

#include <functional>
#include <optional>
#include <string>

#include <QWidget>

#include "native/notch/menu/MenuBarState.h"
#include "native/notch/menu/view/pages/MenuForms.h"
#include "native/notch/menu/view/pages/MenuPanelDecisions.h"
#include "native/notch/menu/view/pages/PageFade.h"

class QScrollArea;
class QVBoxLayout;

namespace mirel::notch {

struct MenuViewActions {
    std::function<void(const std::optional<std::string>& agentId)> openChat;
    std::function<void()> quit;
    std::function<void(const std::string& address)> openURL;
};

class MenuBarView final : public QWidget {
public:
    static constexpr int kWidth = 340;
    static constexpr int kHeight = 280;

    MenuBarView(MenuBarState& state, MenuViewActions actions, MenuForms forms = standardMenuForms(),
        QWidget* parent = nullptr);

    // The navigation step: the edited agent is flushed, the page changes
    // and `copied` is forgotten.
    void go(const MenuPage& page);
    // Light or dark from the application palette's window lightness.
    void applyAppearance();

    MenuPageView* pageBody() const { return body_; }
    QWidget* header() const { return header_; }
    const std::optional<std::string>& copied() const { return copied_; }
    // The cross-fade of the navigation's page changes.
    PageFade* pageFade() const { return fade_; }
    void setCopied(std::optional<std::string> text) { copied_ = std::move(text); }

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void stateChanged();
    void rebuildHeader();
    void rebuildBody();
    QWidget* makeHeader();
    MenuPageView* makeBody();
    void chooseHome(HomeDestination destination);

    MenuBarState& state_;
    MenuViewActions actions_;
    MenuForms forms_;
    std::optional<std::string> copied_;

    QVBoxLayout* headerSlot_;
    QWidget* header_ = nullptr;
    QScrollArea* scroll_;
    QVBoxLayout* bodySlot_;
    MenuPageView* body_ = nullptr;
    // What the header and body were made for, to make them again only when
    // that changes.
    MenuPage shownPage_;
    bool shownChat_ = false;
    std::optional<std::string> shownModelId_;
    bool applyingAppearance_ = false;
    PageFade* fade_;
    // The page changes of the navigation and the Settings row fade; those
    // of the state's own corrections do not.
    bool fadePageChange_ = false;
};

} // namespace mirel::notch
