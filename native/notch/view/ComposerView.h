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
#include "native/notch/view/PaintedOutline.h"
#include "native/notch/view/PromptEditor.h"
#include "native/notch/view/Theme.h"
#include "native/notch/view/Transition.h"

class QHBoxLayout;

namespace mirel::notch {

class FrameListeners;

struct ComposerActions {
    std::function<double()> now; // seconds since 1970, for the beam's phase
    // The program's frames, which the beam draws on; none: it keeps a timer
    // of its own.
    FrameListeners* frames = nullptr;
    std::function<void()> stopComputer;
    // Opens an attached file with its default application.
    std::function<bool(const std::string&)> openFile;
    // The block's height changed by itself (the tray's motion).
    std::function<void()> heightChanged;
};

class PromptRow;

class ComposerView final : public QWidget {
public:
    ComposerView(State& state, const Theme& theme, ComposerActions actions, QWidget* parent = nullptr);
    void refresh();
    // The prompt row, by which the panel is dragged.
    const QWidget* promptRow() const;
    // The prompt row in this view's coordinates: the drop area.
    QRect promptRowGeometry() const;
    // What the composer shows, in this view's coordinates.
    QRegion visibleOutline() const;
    PromptEditor* editor() const { return editor_; }
    // Frames painted by the prompt row so far (the beam's cost).
    int promptRowPaints() const;
    // The attachment tray: it fades in when files arrive and, when they are
    // gone, slides down behind the prompt row while fading, on a spring.
    QWidget* tray() const { return tray_; }
    Transition& trayMotion() { return trayMotion_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildTray();
    void fillTray(const std::vector<std::filesystem::path>& shown);
    void showTrayMotion();

    State& state_;
    const Theme& theme_;
    ComposerActions actions_;
    QWidget* tray_;
    // The tray's place in the column, as tall as its share of the motion.
    QWidget* trayCell_;
    Transition trayMotion_;
    QHBoxLayout* trayLayout_;
    std::vector<std::filesystem::path> shownFiles_;
    QLabel* notice_;
    mutable LabelOutline noticeOutline_;
    PromptRow* row_;
    PromptEditor* editor_;
    QLabel* placeholder_;
    IconButton* computer_;
    IconButton* trailing_;
    TrailingButton trailingKind_ = TrailingButton::Send;
};

} // namespace mirel::notch
