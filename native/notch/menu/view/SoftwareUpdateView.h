#pragma once
// The content of the "Software Update" window: the icon, the offered and
// installed versions, the release notes, the install progress or the
// reason it cannot start, the last failure, and the three buttons. It
// observes the menu state and renders again on every change.

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

#include "native/notch/menu/MenuBarState.h"

namespace mirel::notch {

class BusySpinner;

class SoftwareUpdateView final : public QWidget {
public:
    SoftwareUpdateView(MenuBarState& state, QPixmap icon, QWidget* parent = nullptr);

    // Renders the state's current values.
    void refresh();

    QPushButton* skipButton() const { return skip_; }
    QPushButton* laterButton() const { return later_; }
    QPushButton* installButton() const { return install_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    QLabel* notesLabel() const { return notes_; }
    QLabel* errorLabel() const { return error_; }
    QWidget* busyRow() const { return busyRow_; }
    QLabel* runtimeBusyLabel() const { return runtimeBusy_; }

private:
    MenuBarState& state_;
    QLabel* subtitle_ = nullptr;
    QLabel* notes_ = nullptr;
    QWidget* busyRow_ = nullptr;
    BusySpinner* spinner_ = nullptr;
    QLabel* runtimeBusy_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* skip_ = nullptr;
    QPushButton* later_ = nullptr;
    QPushButton* install_ = nullptr;
};

// The subtitle: "Mirel <offered> is available—you have <installed>.".
QString updateSubtitle(const MenuBarState& state);
// The notes, or the standard sentence when the desktop sent none.
QString updateNotesText(const MenuBarState& state);

} // namespace mirel::notch
