#pragma once
// The page of Google services: one row per service with the signed-in
// account and a switch that starts the sign-in (on) or removes the
// connection (off); under a service whose sign-in waits for the browser, a
// line that says so and offers to cancel. The switches show only what the
// last answer said; `busy` (a disconnect of this page runs) is the page's
// own and starts false each time the panel shows it. A sign-in failure
// stays until the page has been on screen with it.

#include <map>
#include <string>

#include "native/notch/menu/MenuBarState.h"
#include "native/notch/menu/view/forms/AccessFormParts.h"
#include "native/notch/menu/view/pages/MenuPageView.h"

class QPushButton;

namespace mirel::notch {

class MenuListLabel;
class MenuSwitch;
class MenuText;

class MenuServicesForm final : public MenuPageView {
public:
    explicit MenuServicesForm(MenuBarState& state, QWidget* parent = nullptr);

    void refresh() override;

    bool busy() const { return busy_; }
    MenuSwitch* serviceSwitch(const std::string& id) const { return rows_.at(id).toggle; }
    MenuListLabel* serviceLabel(const std::string& id) const { return rows_.at(id).label; }
    // The waiting line under the service (hidden unless its sign-in runs).
    QWidget* waitingLine(const std::string& id) const { return rows_.at(id).waiting; }
    QPushButton* cancelButton(const std::string& id) const { return rows_.at(id).cancel; }
    MenuText* errorText() const { return failure_.text; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Row {
        MenuListLabel* label = nullptr;
        MenuSwitch* toggle = nullptr;
        QWidget* waiting = nullptr;
        QPushButton* cancel = nullptr;
    };
    void turn(const std::string& id, bool on);

    MenuBarState& state_;
    bool busy_ = false;
    // The failure line was on screen: once the page goes, a sign-in
    // failure has been seen and the next list may clear it.
    bool failureShown_ = false;
    std::map<std::string, Row> rows_;
    FailureText failure_;
};

} // namespace mirel::notch
