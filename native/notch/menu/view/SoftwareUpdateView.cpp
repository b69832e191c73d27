/*
 * Builds the update window's widget tree once, in the constructor, and never adds or removes
 * widgets afterwards. The buttons only call the menu state, and the state's changed signal runs
 * refresh. refresh reads installingUpdate, runtimeBusy, updateError, the two versions and the
 * notes. It then sets texts, visibility and enabled flags, so every visible change goes state to
 * refresh to widgets. updateSubtitle and updateNotesText are free functions, so they can be
 * checked without a window.
 */
#include "native/notch/menu/view/SoftwareUpdateView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "native/notch/Sentences.h"
#include "native/notch/menu/view/controls/BusySpinner.h"

namespace mirel::notch {

namespace {

// Matches the 72-point icon that makeSoftwareUpdateWindow asks for. The label scales whatever
// pixmap it gets to this square.
constexpr int kIconSize = 72;
// A failure's colour: the system's red, dark enough to read on white.
const QColor kFailureRed(215, 0, 21);

// Sizes are logical pixels, as the window itself is 590 by 390 of them.
QFont systemFont(int pixels, QFont::Weight weight = QFont::Normal)
{
    QFont font;
    // A pixel size, not a point size, so the text keeps its proportion to the window's fixed pixel
    // size.
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

QColor secondaryColor(const QWidget& widget)
{
    QColor color = widget.palette().color(QPalette::WindowText);
    // Secondary text is the palette's text colour at 55% opacity, taken once when the label is
    // made.
    color.setAlphaF(0.55f);
    return color;
}

void setTextColor(QWidget& widget, const QColor& color)
{
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, color);
    // Both text roles are set, so the colour holds whichever of them the label paints with.
    palette.setColor(QPalette::Text, color);
    widget.setPalette(palette);
}

QLabel* label(const QString& text, const QFont& font, QWidget* parent)
{
    auto* made = new QLabel(text, parent);
    made->setFont(font);
    // Wrapping lets long sentences grow downward instead of pushing the fixed-size window wider.
    made->setWordWrap(true);
    return made;
}

// The rounded box behind the notes: the text background of the system
// with a faint outline.
class NotesBox final : public QWidget {
public:
    explicit NotesBox(QWidget* parent)
        : QWidget(parent)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset centres the one-pixel outline on whole pixels, so its edge is not
        // clipped by the widget's rect.
        QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(box, 6, 6);
        painter.fillPath(path, palette().color(QPalette::Base));
        QColor outline = palette().color(QPalette::WindowText);
        outline.setAlphaF(0.15f);
        painter.setPen(QPen(outline, 1));
        painter.drawPath(path);
    }
};

} // namespace

QString updateSubtitle(const MenuBarState& state)
{
    // A missing offered version becomes empty text. The result is "Mirel  is available—you have
    // 0.2.0." with two spaces, not a failure.
    return QString::fromUtf8(sentences::kUpdateSubtitleStart)
        + QString::fromStdString(state.updateVersion.get().value_or(""))
        + QString::fromUtf8(sentences::kUpdateSubtitleMiddle) + QString::fromStdString(state.version.get())
        + QString::fromUtf8(sentences::kUpdateSubtitleEnd);
}

QString updateNotesText(const MenuBarState& state)
{
    const auto& notes = state.updateNotes.get();
    // Only empty notes are replaced by the default sentence; notes made of whitespace pass through
    // unchanged.
    return notes.empty() ? QString::fromUtf8(sentences::kDefaultReleaseNotes) : QString::fromStdString(notes);
}

SoftwareUpdateView::SoftwareUpdateView(MenuBarState& state, QPixmap icon, QWidget* parent)
    : QWidget(parent)
    , state_(state)
{
    // Paints the Window role behind the view, so the dialog's own background never shows between
    // widgets.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 24, 24, 24);
    row->setSpacing(22);

    auto* iconLabel = new QLabel(this);
    iconLabel->setFixedSize(kIconSize, kIconSize);
    iconLabel->setPixmap(icon);
    iconLabel->setScaledContents(true);
    row->addWidget(iconLabel, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(14);
    // Stretch 1 gives the text column all the width left beside the icon.
    row->addLayout(column, 1);

    column->addWidget(label(QString::fromUtf8(sentences::kUpdateHeadline), systemFont(18, QFont::Bold), this));
    subtitle_ = label({}, systemFont(13), this);
    column->addWidget(subtitle_);
    column->addWidget(label(QString::fromUtf8(sentences::kReleaseNotes), systemFont(13, QFont::DemiBold), this));

    auto* box = new NotesBox(this);
    auto* boxLayout = new QVBoxLayout(box);
    // The scroll bar stays clear of the rounded outline.
    boxLayout->setContentsMargins(3, 3, 3, 3);
    auto* scroll = new QScrollArea(box);
    scroll->setFrameShape(QFrame::NoFrame);
    // A resizable widget keeps the notes label as wide as the viewport. With the horizontal bar
    // off, long lines wrap rather than scroll sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Clears the scroll area's and viewport's own fill, so NotesBox's rounded Base background
    // shows through.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    notes_ = label({}, systemFont(13), scroll);
    // Notes from the desktop are shown literally, never read as rich text.
    notes_->setTextFormat(Qt::PlainText);
    notes_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    notes_->setContentsMargins(9, 9, 9, 9); // with the box's own margin, 12
    notes_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    scroll->setWidget(notes_);
    boxLayout->addWidget(scroll);
    // The box takes the column's left-over height, so long notes scroll inside it while the window
    // stays 590 by 390.
    column->addWidget(box, 1);

    busyRow_ = new QWidget(this);
    auto* busyLayout = new QHBoxLayout(busyRow_);
    busyLayout->setContentsMargins(0, 0, 0, 0);
    busyLayout->setSpacing(8);
    spinner_ = new BusySpinner(busyRow_);
    busyLayout->addWidget(spinner_, 0, Qt::AlignVCenter);
    busyLayout->addWidget(label(QString::fromUtf8(sentences::kInstallingUpdate), systemFont(12), busyRow_), 1);
    column->addWidget(busyRow_);

    runtimeBusy_ = label(QString::fromUtf8(sentences::kUpdateRuntimeBusy), systemFont(12), this);
    setTextColor(*runtimeBusy_, secondaryColor(*this));
    column->addWidget(runtimeBusy_);

    error_ = label({}, systemFont(12), this);
    error_->setTextFormat(Qt::PlainText);
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setTextColor(*error_, kFailureRed);
    column->addWidget(error_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    skip_ = new QPushButton(QString::fromUtf8(sentences::kSkipThisVersion), this);
    later_ = new QPushButton(QString::fromUtf8(sentences::kLater), this);
    install_ = new QPushButton(QString::fromUtf8(sentences::kInstallUpdate), this);
    // Return belongs to "Install Update" alone, whichever button has focus.
    skip_->setAutoDefault(false);
    later_->setAutoDefault(false);
    install_->setAutoDefault(false);
    install_->setDefault(true);
    buttons->addWidget(skip_);
    buttons->addStretch(1);
    buttons->addWidget(later_);
    buttons->addWidget(install_);
    column->addLayout(buttons);

    auto* footnote = label(QString::fromUtf8(sentences::kRestartAfterInstall), systemFont(11), this);
    setTextColor(*footnote, secondaryColor(*this));
    column->addWidget(footnote);

    // Clicks change nothing in the view directly. The view follows only when the state reports a
    // change and refresh runs.
    QObject::connect(skip_, &QPushButton::clicked, this, [this] { state_.skipSoftwareUpdate(); });
    QObject::connect(later_, &QPushButton::clicked, this, [this] { state_.dismissSoftwareUpdate(); });
    QObject::connect(install_, &QPushButton::clicked, this, [this] { state_.installSoftwareUpdate(); });

    state_.changed.connect([this] { refresh(); });
    // Fills every label before any change arrives, so a window made after an offer already shows
    // it.
    refresh();
}

void SoftwareUpdateView::refresh()
{
    // Installing outranks busy. While installing, all three buttons are off and the runtime-busy
    // line is hidden. When only busy, Skip and Later stay on and only Install is off.
    bool installing = state_.installingUpdate;
    bool busy = state_.runtimeBusy;
    subtitle_->setText(updateSubtitle(state_));
    notes_->setText(updateNotesText(state_));
    busyRow_->setVisible(installing);
    runtimeBusy_->setVisible(!installing && busy);
    error_->setText(QString::fromStdString(state_.updateError.get()));
    // The failure line shows exactly when updateError is non-empty, whether or not an install is
    // running.
    error_->setVisible(!state_.updateError.get().empty());
    skip_->setEnabled(!installing);
    later_->setEnabled(!installing);
    install_->setEnabled(!installing && !busy);
}

} // namespace mirel::notch
