// The update offer: the window opens by itself at most once per offered
// version, never while the desktop's model runtime is busy, and never for
// a version the user chose to skip; installing is the desktop's work.

#include "native/notch/menu/MenuBarState.h"

namespace mirel::notch {

bool MenuBarState::updateWindowWanted() const
{
    const auto& offered = updateVersion.get();
    if (!offered || offered == announcedUpdate || runtimeBusy)
        return false;
    auto skipped = peers_.skippedUpdateVersion ? peers_.skippedUpdateVersion() : std::nullopt;
    return skipped != offered;
}

void MenuBarState::showSoftwareUpdate()
{
    thread_.assertOwner();
    if (!updateVersion.get())
        return;
    if (!softwareUpdateWindow_ && peers_.makeUpdateWindow)
        softwareUpdateWindow_ = peers_.makeUpdateWindow(*this);
    announcedUpdate = updateVersion.get();
    if (softwareUpdateWindow_) {
        softwareUpdateWindow_->show();
        softwareUpdateWindow_->raise();
    }
}

void MenuBarState::installSoftwareUpdate()
{
    thread_.assertOwner();
    if (installingUpdate || runtimeBusy)
        return;
    installingUpdate.set(true);
    updateError.set("");
    // A successful install ends the program before any answer.
    request("install-update", nullptr, [this](auto, auto failure) {
        installingUpdate.set(false);
        if (failure)
            updateError.set(*failure);
    });
}

void MenuBarState::skipSoftwareUpdate()
{
    thread_.assertOwner();
    if (const auto& offered = updateVersion.get(); offered && peers_.storeSkippedUpdateVersion)
        peers_.storeSkippedUpdateVersion(*offered);
    dismissSoftwareUpdate();
}

void MenuBarState::dismissSoftwareUpdate()
{
    if (softwareUpdateWindow_)
        softwareUpdateWindow_->hide();
}

} // namespace mirel::notch
