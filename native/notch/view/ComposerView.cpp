#include "native/notch/view/ComposerView.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "common/text/utf8.h"
#include "native/notch/Sentences.h"
#include "native/notch/view/AttachmentChip.h"
#include "native/notch/view/ComposerControls.h"
#include "native/notch/view/FrameListeners.h"
#include "native/notch/view/GlassSurfaces.h"
#include "native/notch/view/Metrics.h"
#include "native/notch/view/PaintBasics.h"
#include "native/notch/view/PlainLabel.h"

namespace mirel::notch {

namespace {

constexpr int kTrayHeight = 42;
constexpr int kBlockSpacing = 6;
constexpr double kButtonFrame = ControlMetrics::buttonFrame;

// The prompt row: its padding, the widget icon it paints at its left, and
// its buttons at its right, on whose height the icon is centred.
struct PromptRowMetrics {
    static constexpr int paddingLeft = 12;
    static constexpr int paddingRight = 7;
    static constexpr int paddingVertical = 4;
    static constexpr int spacing = 3;
    static constexpr int icon = 20;
    static constexpr int iconGap = 6;
    static constexpr int buttonGap = 6;
    static constexpr int fieldPadding = 5;
    static constexpr int minimumHeight = 40;
};

// The spring that carries the tray in and out.
Timing trayTiming()
{
    return Timing::spring(0.32, 0.9);
}

} // namespace

// The row's glass, its beam and the dashed outline of a file drag. The
// beam moves only while the row is active and motion is not reduced, 15
// frames a second, on the program's frames; the phase is read from
// the clock when a frame comes, never while painting. A frame of the beam asks for
// the part of the row the beam lit and lights (and the icon) to be drawn
// again, not the whole row, and of that only the band along the edge that
// its glow reaches (the field's text in the middle stays): the window is
// translucent, so every point drawn again is drawn again by every widget
// below and above it too. The row keeps
// its last picture and draws it again while nothing it shows has changed
// (the rest of the widget repaints far more often than the beam moves).
class PromptRow final : public QWidget {
public:
    PromptRow(const Theme& theme, std::function<double()> now, FrameListeners* frames, QWidget* parent)
        : QWidget(parent)
        , theme_(theme)
        , now_(std::move(now))
        , frames_(frames)
    {
        // Without the program's frames: a little over 1/15 s, as with them.
        beam_.setInterval(67);
        QObject::connect(&beam_, &QTimer::timeout, this, [this] { drawNextFrame(); });
    }
    ~PromptRow() override { stopBeam(); }
    void setState(bool active, bool dragHighlight, bool grey)
    {
        bool animate = active && !theme_.reduceMotion;
        if (animate && !animating_) {
            phase_ = now_ ? now_() : 0;
            startBeam();
        } else if (!animate && animating_) {
            stopBeam();
        }
        if (active != active_ || dragHighlight != drag_ || grey != grey_) {
            active_ = active, drag_ = dragHighlight, grey_ = grey;
            update();
        }
    }
    QWidget* icon = nullptr;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        ++paints;
        Look look{size(), devicePixelRatioF(), active_, drag_, theme_.dark, beamAngle(phase_, theme_.reduceMotion),
            iconGradientAngle(phase_, theme_.reduceMotion)};
        if (picture_.isNull() || look != drawn_) {
            QSize pixels = (QSizeF(size()) * look.scale).toSize();
            QPainter layer;
            if (picture_.size() != pixels || picture_.devicePixelRatio() != look.scale) {
                picture_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
                picture_.setDevicePixelRatio(look.scale);
                layer.begin(&picture_);
            } else {
                // Only what is drawn again changed: a frame of the beam asks
                // for the part it moved over.
                layer.begin(&picture_);
                layer.setClipRegion(event->region());
            }
            layer.setCompositionMode(QPainter::CompositionMode_Source);
            layer.fillRect(rect(), Qt::transparent);
            layer.setCompositionMode(QPainter::CompositionMode_SourceOver);
            paintRow(layer, look);
            drawn_ = look;
        }
        QPainter(this).drawImage(QPointF(0, 0), picture_);
    }

private:
    // What the row's picture depends on.
    struct Look {
        QSize size;
        double scale = 1;
        bool active = false;
        bool drag = false;
        bool dark = true;
        double beamDegrees = 0;
        double iconDegrees = 0;
        bool operator==(const Look&) const = default;
    };

    static QRectF iconRect()
    {
        using M = PromptRowMetrics;
        return {M::paddingLeft, (ControlMetrics::buttonFrame - M::icon) / 2.0 + M::paddingVertical, M::icon, M::icon};
    }

    void startBeam()
    {
        animating_ = true;
        if (!frames_) {
            beam_.start();
            return;
        }
        // Every fourth frame of the program's 60: 15 frames a second. The
        // beam turns 4 degrees a frame, a slow turn that more frames would
        // not show better, and each frame repaints every widget under and
        // over the band it lights.
        framesListened_ = frames_->listen([this] { drawNextFrame(); }, 4);
    }
    void stopBeam()
    {
        animating_ = false;
        beam_.stop();
        if (frames_ && framesListened_)
            frames_->stop(*framesListened_);
        framesListened_.reset();
    }
    // The beam's and the icon's next frame, drawn where they moved.
    void drawNextFrame()
    {
        double before = phase_;
        phase_ = now_ ? now_() : 0;
        QRectF row(rect());
        QRegion changed = glass_.beamRegion(row, beamAngle(before, theme_.reduceMotion));
        changed += glass_.beamRegion(row, beamAngle(phase_, theme_.reduceMotion));
        changed += iconRect().toAlignedRect().adjusted(-1, -1, 1, 1);
        // Drawn now rather than on a later turn of the event loop, which
        // would wake the program once more for every frame.
        repaint(changed);
    }

    void paintRow(QPainter& painter, const Look& look)
    {
        QRectF frame = QRectF(rect());
        glass_.paint(painter, frame, theme_, look.active, look.beamDegrees);
        paintWidgetIcon(painter, iconRect(), widgetIconImage(), theme_, look.active, look.iconDegrees);
        if (look.drag) {
            painter.setRenderHint(QPainter::Antialiasing);
            QPen dashed(theme_.accent, 2, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
            dashed.setDashPattern({3, 2}); // 6 on, 4 off in units of the pen width
            painter.setPen(dashed);
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(frame.adjusted(1, 1, -1, -1), theme_.composerRadius - 1, theme_.composerRadius - 1);
        }
    }

    const Theme& theme_;
    std::function<double()> now_;
    FrameListeners* frames_;
    QTimer beam_;
    bool animating_ = false;
    std::optional<std::uint64_t> framesListened_;
    double phase_ = 0;
    bool active_ = false;
    bool drag_ = false;
    bool grey_ = false;
    PromptGlass glass_;
    QImage picture_;
    Look drawn_;
};

ComposerView::ComposerView(State& state, const Theme& theme, ComposerActions actions, QWidget* parent)
    : QWidget(parent)
    , state_(state)
    , theme_(theme)
    , actions_(std::move(actions))
{
    // The gaps are the items' own (the tray's cell and the notice end with
    // one), so the tray's gap shrinks with it as it leaves.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The chips keep their size and the tray scrolls sideways when they
    // are more than its width.
    auto* tray = new QScrollArea(this);
    tray->setFrameShape(QFrame::NoFrame);
    tray->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tray->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tray->setWidgetResizable(true);
    styleScrollArea(tray);
    auto* chips = new QWidget;
    trayLayout_ = new QHBoxLayout(chips);
    trayLayout_->setContentsMargins(0, 0, 0, 0);
    trayLayout_->setSpacing(kBlockSpacing);
    trayLayout_->setSizeConstraint(QLayout::SetMinAndMaxSize);
    tray->setWidget(chips);
    tray_ = tray;
    tray_->setObjectName(QStringLiteral("attachmentTray"));
    tray_->hide();
    // The tray lies over its cell, not in it, so it can slide out of it
    // behind the prompt row.
    trayCell_ = new QWidget;
    trayCell_->hide();
    column->addWidget(trayCell_);
    trayMotion_.setReduceMotion(theme.reduceMotion);
    trayMotion_.changed = [this] { showTrayMotion(); };
    notice_ = backedLabel(theme.font(theme.captionSize), theme.secondary, theme_, QMargins(0, 0, 0, kBlockSpacing));
    column->addWidget(notice_);

    row_ = new PromptRow(theme, actions_.now, actions_.frames, this);
    auto* row = new QHBoxLayout(row_);
    using M = PromptRowMetrics;
    row->setContentsMargins(M::paddingLeft, M::paddingVertical, M::paddingRight, M::paddingVertical);
    row->setSpacing(M::spacing);
    row->addSpacing(M::icon + M::iconGap); // the icon, painted by the row itself
    // The field and its placeholder share one cell, both at its top: the
    // cell is as tall as the taller of the two at the width the layout
    // gives it, so a placeholder of two lines keeps the same margin below
    // as above, whatever width the row had when the text changed.
    auto* input = new QWidget;
    auto* stack = new QGridLayout(input);
    stack->setContentsMargins(0, M::fieldPadding, 0, M::fieldPadding);
    editor_ = new PromptEditor(state, input);
    editor_->setFont(theme.font(theme.bodySize));
    editor_->setAccessibleName(QString::fromUtf8(sentences::kMessageYourMirel));
    // Qt's accessibility has no hint; the description is read in its place.
    editor_->setAccessibleDescription(QString::fromUtf8(sentences::kPromptHint));
    editor_->setCaretColor(theme.accent);
    QPalette palette = editor_->palette();
    palette.setColor(QPalette::Text, theme.primary);
    palette.setColor(QPalette::Highlight, theme.accent);
    editor_->setPalette(palette);
    placeholder_ = plainLabel(theme.font(theme.bodySize), theme.secondary);
    placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Its width is the field's; only its height is its own.
    QSizePolicy wrapping(QSizePolicy::Ignored, QSizePolicy::Preferred);
    wrapping.setHeightForWidth(true);
    placeholder_->setSizePolicy(wrapping);
    stack->addWidget(placeholder_, 0, 0, Qt::AlignTop);
    stack->addWidget(editor_, 0, 0, Qt::AlignTop);
    row->addWidget(input, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(M::buttonGap);
    computer_ = new IconButton(
        {.icon = LineIcon::MousePointer, .frame = kButtonFrame, .iconSize = 18, .stroke = 1.5}, theme);
    trailing_ = new IconButton({.icon = LineIcon::Mic, .frame = kButtonFrame, .iconSize = 16, .stroke = 1.15}, theme);
    buttons->addWidget(computer_);
    buttons->addWidget(trailing_);
    row->addLayout(buttons);
    row_->setMinimumHeight(M::minimumHeight);
    column->addWidget(row_);

    connect(computer_, &QAbstractButton::clicked, this, [this] {
        if (state_.computerRunning) {
            if (actions_.stopComputer)
                actions_.stopComputer();
            return;
        }
        state_.editChats([](ChatTabs& chats) {
            auto& tab = chats.current();
            tab.computerMode = !tab.computerMode;
            if (tab.computerMode)
                tab.screenContext = false;
        });
    });
    connect(trailing_, &QAbstractButton::clicked, this, [this] {
        if (trailingKind_ == TrailingButton::EndVoice) {
            state_.voice().stop();
        } else if (trailingKind_ == TrailingButton::VoiceChat) {
            state_.startVoice(true);
        } else {
            state_.voice().stop();
            state_.send();
        }
    });
}

void ComposerView::refresh()
{
    const ChatTab& tab = state_.chats().current();
    VoiceControl& voice = state_.voice();
    const WidgetAgent* agent = state_.selectedAgent();
    auto controls = composerControls({.draft = tab.draft,
        .computerMode = tab.computerMode,
        .computerRunning = state_.computerRunning,
        .screenCaptureAllowed = state_.screenCaptureAllowed,
        .accessibilityAllowed = state_.accessibilityAllowed,
        .agentHasComputerModel = agent && !agent->computerModel.empty(),
        .anyPending = state_.anyPending(),
        .voiceRecording = voice.state().recording,
        .voiceConversation = voice.state().conversation,
        .voiceLoading = voice.state().loading,
        .voiceActive = voice.state().active(),
        .canVoiceChat = voice.canVoiceChat()});

    if (tab.files != shownFiles_)
        rebuildTray();
    notice_->setText(QString::fromStdString(state_.fileNotice));
    notice_->setVisible(!state_.fileNotice.get().empty());

    editor_->refresh();
    // The placeholder wraps within the field and the row grows with it,
    // so a long one is never cut.
    QString placeholder = QString::fromUtf8(controls.placeholder.c_str());
    if (placeholder != placeholder_->text()) {
        placeholder_->setText(placeholder);
        // Qt's layouts keep the heights each child had for a width until
        // that child announces a change, and a new height for the same
        // width is no such change: each holder of the label announces it.
        for (QWidget* holder = placeholder_->parentWidget(); holder && holder != parentWidget();
             holder = holder->parentWidget())
            holder->updateGeometry();
    }
    placeholder_->setVisible(!controls.placeholder.empty());

    bool active = state_.inputActive && !state_.draggingWidget;
    row_->setState(active, state_.fileDragActive, state_.draggingWidget);
    QColor ink = state_.inputActive ? theme_.secondary : theme_.tertiary;

    computer_->setVisible(controls.computer != ComputerButton::None);
    if (controls.computer == ComputerButton::Stop) {
        computer_->setLook({.icon = LineIcon::Stop, .frame = kButtonFrame, .iconSize = 20, .stroke = 1.5});
        computer_->setAccessibleName(QString::fromUtf8(sentences::kStopComputerUse));
        computer_->setAccessibleDescription(QString());
        computer_->setCheckable(false);
        computer_->setHighlighted(false);
    } else {
        computer_->setLook({.icon = LineIcon::MousePointer, .frame = kButtonFrame, .iconSize = 18, .stroke = 1.5});
        computer_->setAccessibleName(QString::fromUtf8(sentences::kComputerUseMode));
        // A toggle: checked for assistive technology, and "On" or "Off"
        // where a value would be read (Qt's buttons have none).
        computer_->setCheckable(true);
        computer_->setChecked(tab.computerMode);
        computer_->setAccessibleDescription(
            QString::fromUtf8(tab.computerMode ? sentences::kToggleOn : sentences::kToggleOff));
        computer_->setHighlighted(tab.computerMode);
    }
    computer_->setEnabled(controls.computerEnabled);
    computer_->setColor(ink);

    trailingKind_ = controls.trailing;
    switch (controls.trailing) {
    case TrailingButton::EndVoice:
        trailing_->setLook({.icon = LineIcon::Stop, .frame = kButtonFrame, .iconSize = 20, .stroke = 1.5});
        trailing_->setAccessibleName(QString::fromUtf8(sentences::kEndVoiceChat));
        trailing_->setColor(ink);
        break;
    case TrailingButton::VoiceChat:
        trailing_->setLook({.icon = LineIcon::Mic, .frame = kButtonFrame, .iconSize = 16, .stroke = 1.15});
        trailing_->setAccessibleName(QString::fromUtf8(sentences::kStartVoiceChat));
        trailing_->setColor(ink);
        break;
    case TrailingButton::Send:
        trailing_->setLook({.icon = LineIcon::SendArrow, .frame = kButtonFrame, .iconSize = 26, .stroke = 2,
            .filledDisc = true, .hoverBackground = false});
        trailing_->setAccessibleName(QString::fromUtf8(sentences::kSendQuickChat));
        trailing_->setColor(theme_.primary);
        break;
    }
    trailing_->setEnabled(controls.trailingEnabled);
}

void ComposerView::rebuildTray()
{
    shownFiles_ = state_.chats().current().files;
    if (shownFiles_.empty()) {
        // The chips stay for the tray's way out; they go when it is over.
        trayMotion_.run(0, trayTiming());
        return;
    }
    fillTray(shownFiles_);
    trayMotion_.run(1, trayTiming());
}

void ComposerView::fillTray(const std::vector<std::filesystem::path>& shown)
{
    // Deleted later: the tray changes from inside a chip's own click.
    while (QLayoutItem* item = trayLayout_->takeAt(0)) {
        if (QWidget* chip = item->widget()) {
            chip->hide();
            chip->deleteLater();
        }
        delete item;
    }
    for (const auto& file : shown) {
        auto remove = [this, file] {
            state_.editChats([&](ChatTabs& chats) {
                auto& files = chats.current().files;
                files.erase(std::remove(files.begin(), files.end(), file), files.end());
            });
            state_.fileNotice.set("");
        };
        trayLayout_->addWidget(new AttachmentChip(file, theme_,
            {.open = actions_.openFile,
                .notice = [this](const std::string& text) { state_.fileNotice.set(text); },
                .remove = remove}));
    }
    trayLayout_->addStretch(1);
}

void ComposerView::showTrayMotion()
{
    double shown = trayMotion_.value();
    bool leaving = trayMotion_.target() == 0;
    if (shown <= 0 && leaving)
        fillTray({});
    trayCell_->setFixedHeight(int(std::lround((kTrayHeight + kBlockSpacing) * shown)));
    trayCell_->setVisible(shown > 0);
    // In, it only fades; out, it also moves down by its own height.
    int drop = leaving ? int(std::lround((1 - shown) * kTrayHeight)) : 0;
    tray_->setGeometry(0, drop, width(), kTrayHeight);
    tray_->setVisible(shown > 0);
    tray_->lower(); // behind the notice and the prompt row
    if (shown > 0)
        setFade(tray_, shown);
    if (actions_.heightChanged)
        actions_.heightChanged();
}

void ComposerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    tray_->resize(width(), kTrayHeight);
}

const QWidget* ComposerView::promptRow() const
{
    return row_;
}

QRect ComposerView::promptRowGeometry() const
{
    return row_->geometry();
}

QRegion ComposerView::visibleOutline() const
{
    QRegion outline = roundedRegion(row_->geometry(), theme_.composerRadius);
    // Of the tray only its chips draw, each a capsule, as far as the tray
    // shows them: it scrolls sideways, and slides behind the row as it goes.
    if (tray_->isVisibleTo(this)) {
        const QWidget* viewport = static_cast<const QScrollArea*>(tray_)->viewport();
        const QRegion shown(QRect(viewport->mapTo(this, QPoint(0, 0)), viewport->size()));
        for (int index = 0; index < trayLayout_->count(); ++index) {
            const QWidget* chip = trayLayout_->itemAt(index)->widget();
            if (chip && chip->isVisibleTo(this))
                outline += roundedRegion(QRect(chip->mapTo(this, QPoint(0, 0)), chip->size()), chip->height() / 2.0)
                    & shown;
        }
    }
    if (notice_->isVisibleTo(this))
        outline += noticeOutline_.of(*notice_).translated(notice_->pos());
    return outline;
}

int ComposerView::promptRowPaints() const
{
    return row_->paints;
}

} // namespace mirel::notch
