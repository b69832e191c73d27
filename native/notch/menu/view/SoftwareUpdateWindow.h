#pragma once
// The "Software Update" window: 590 by 390, not resizable, centred when it
// is made, and only hidden when closed, so the state can show it again.
// Return installs, Escape is "Later".

#include <filesystem>

#include <QDialog>

#include "native/notch/menu/UpdateWindow.h"
#include "native/notch/menu/view/SoftwareUpdateView.h"

namespace mirel::notch {

class SoftwareUpdateWindow final : public QDialog, public UpdateWindow {
public:
    SoftwareUpdateWindow(MenuBarState& state, QPixmap icon);

    void show() override;
    void raise() override;
    void hide() override;
    bool isVisible() const override;

    SoftwareUpdateView* view() const { return view_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;

private:
    SoftwareUpdateView* view_;
};

// The maker the program hands the menu state: the icon is looked up from
// the installation that holds the running program.
std::unique_ptr<UpdateWindow> makeSoftwareUpdateWindow(MenuBarState& state);

} // namespace mirel::notch
