#pragma once
// The widget's content: the composer, the conversation card of the
// selected tab, the status lines, and the review card laid over them while
// a change waits for the user. It draws the model and calls its
// operations; it reports the height it wants through `resize`.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QLabel>
#include <QWidget>

#include "native/notch/State.h"
#include "native/notch/view/ComposerView.h"
#include "native/notch/view/MediaView.h"
#include "native/notch/view/PaintedOutline.h"
#include "native/notch/view/SurfaceLayout.h"
#include "native/notch/view/TextBlock.h"
#include "native/notch/view/Theme.h"

class QScrollArea;
class QVBoxLayout;

namespace mirel::notch {

class FrameListeners;
class MarkdownReplyView;
class MessageActions;
class ReviewCardView;

struct WidgetViewActions {
    std::function<double()> now; // seconds since 1970
    // The program's frames (60 a second at most), which moving parts draw
    // on; none: each keeps a timer of its own.
    FrameListeners* frames = nullptr;
    std::function<void(Size)> resize;
    std::function<void()> close;
    std::function<void()> stopComputer;
    TextBlock::LinkOpener openLink = openLinkWithSystem;
    // The text the voice reads aloud now, none when it reads nothing.
    std::function<std::optional<std::string>()> readingText;
    // Reads a text aloud, or stops when it is the one being read.
    std::function<void(const std::string&)> readAloud;
    // Opens an attached file with its default application.
    std::function<bool(const std::string&)> openFile = openPathWithSystem;
    // Generated media: the hand-over while a save panel or the file viewer
    // is up, and the two system services.
    MediaActions media{.chooseDestination = chooseSaveDestination, .openWithSystem = openPathWithSystem};
};

class WidgetView final : public QWidget {
public:
    WidgetView(State& state, Theme theme, WidgetViewActions actions, QWidget* parent = nullptr);
    ~WidgetView() override;

    // Draws the model as it is now; called on each of its changes. A call
    // made while a refresh runs (a size report that changed the model on
    // its way) runs on the next turn of the event loop instead, once.
    void refresh();
    // The height the content wants at its width.
    int naturalHeight();
    QRect promptRowGeometry() const;
    // What the surface shows, in this view's coordinates: the glass of the
    // composer and of the cards, the close button and the lines of text.
    // Everything else is transparent.
    QRegion visibleOutline() const;
    ComposerView& composer() { return *composer_; }
    const Theme& theme() const { return theme_; }
    // Puts the close button in a small window of its own, laid over this
    // view's window where the button shows: for a window that is only as
    // large as what it draws (under Xwayland), which the button, reaching
    // beyond the prompt row's corner, would widen by a strip along the
    // whole side of the card, where clicks reach neither the widget nor the
    // window below. Once, before the view shows.
    void giveTheCloseButtonItsOwnWindow();
    // The close button's own window, when it has one.
    QWidget* closeButtonWindow() const { return closeWindow_.get(); }
    // Shows the close button's own window where the button shows, above
    // this view's window, or hides it; after this view's window moved,
    // was raised or was shown or hidden.
    void placeCloseButtonWindow();

    // What the view has done so far: a view at rest does none of it.
    struct Work {
        std::uint64_t refreshes = 0;
        std::uint64_t sizeReports = 0;
    };
    const Work& work() const { return work_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshConversation();
    // Makes the card's content as wide as the card's text, less `clearance`
    // kept for a scroll bar, and answers its height there.
    int fitCardContent(int clearance);
    // Measures the content and reports a changed size through `resize`.
    void reportSize();
    void refreshMedia(const std::vector<GeneratedMedia>& media);
    void layoutOverlay();

    State& state_;
    Theme theme_;
    WidgetViewActions actions_;
    QWidget* column_;
    QVBoxLayout* columnLayout_;
    QLabel* preparing_;
    ComposerView* composer_;
    QWidget* card_;
    QScrollArea* scroller_;
    QLabel* sent_;
    MessageActions* sentActions_;
    QWidget* thinking_;
    MarkdownReplyView* reply_;
    MessageActions* replyActions_;
    QVBoxLayout* mediaColumn_;
    std::vector<GeneratedMedia> shownMedia_;
    QLabel* voiceError_;
    QLabel* otherPending_;
    // What the three lines above draw, for the window's shape.
    mutable std::array<LabelOutline, 3> lineOutlines_;
    QWidget* reviewSurface_;
    ReviewCardView* review_;
    class IconButton* closeButton_;
    std::unique_ptr<QWidget> closeWindow_;
    // Where the close button shows, in this view's coordinates.
    QPoint closeAt_;
    Size reported_;
    SettledHeight cardHeight_;
    Work work_;
    // A refresh reports once, at its end.
    bool refreshing_ = false;
    bool refreshQueued_ = false;
    // One more measuring pass once Qt has run the layout passes it posted.
    bool remeasureQueued_ = false;
};

} // namespace mirel::notch
