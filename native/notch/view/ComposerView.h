#pragma once
// The composer block: the attachment chips, the file notice and the prompt
// row (animated icon, prompt field with its placeholder, the computer-use
// and voice-or-send buttons) on the composer glass with its beam.

#include <functional>

#include <QLabel>
#include <QTimer>
#include <QWidget>

#include "native/notch/State.h"
#include "native/notch/view/ComposerControls.h"
#include "native/notch/view/IconButton.h"
#include "native/notch/view/PromptEditor.h"
#include "native/notch/view/Theme.h"

class QHBoxLayout;

namespace mirel::notch {

struct ComposerActions {
    std::function<double()> now; // seconds since 1970, for the beam's phase
    std::function<void()> stopComputer;
    // Opens an attached file with its default application.
    std::function<bool(const std::string&)> openFile;
};

class PromptRow;

class ComposerView final : public QWidget {
public:
    ComposerView(State& state, const Theme& theme, ComposerActions actions, QWidget* parent = nullptr);
    void refresh();
    // The prompt row in this view's coordinates: the drop area.
    QRect promptRowGeometry() const;
    // What the composer shows, in this view's coordinates.
    QRegion visibleOutline() const;
    PromptEditor* editor() const { return editor_; }
    // Frames painted by the prompt row so far (the beam's cost).
    int promptRowPaints() const;

private:
    void rebuildTray();

    State& state_;
    const Theme& theme_;
    ComposerActions actions_;
    QWidget* tray_;
    QHBoxLayout* trayLayout_;
    std::vector<std::filesystem::path> shownFiles_;
    QLabel* notice_;
    PromptRow* row_;
    PromptEditor* editor_;
    QLabel* placeholder_;
    IconButton* computer_;
    IconButton* trailing_;
    TrailingButton trailingKind_ = TrailingButton::Send;
};

} // namespace mirel::notch
