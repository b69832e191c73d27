/*
 * Lays out the two icon buttons under a message and keeps them in step with it. The constructor
 * builds the copy and read-aloud buttons, and `setMessage` stores the text that both click
 * handlers use and restyles the read-aloud button. Until the first `setMessage` the stored text is
 * empty, so a copy click then puts an empty string on the clipboard.
 */
#include "native/notch/view/MessageActions.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>

#include "common/text/utf8.h"
#include "native/notch/Sentences.h"
#include "native/notch/view/IconButton.h"
#include "native/notch/view/MediaControls.h"
#include "native/notch/view/Metrics.h"

namespace mirel::notch {
namespace {

constexpr double kButtonFrame = ControlMetrics::buttonFrame;
constexpr IconButton::Look kSpeakerLook{
    .icon = LineIcon::Speaker, .frame = kButtonFrame, .iconSize = 15, .roundedSquare = true};
// The stop icon is smaller (12 against 15) inside the same frame, so switching looks in
// `setMessage` never changes the button's size.
constexpr IconButton::Look kStopLook{
    .icon = LineIcon::StopSquare, .frame = kButtonFrame, .iconSize = 12, .roundedSquare = true};

} // namespace

MessageActions::MessageActions(
    const Theme& theme, std::function<void(const std::string&)> readAloud, bool trailing, QWidget* parent)
    : QWidget(parent)
    , readAloud_(std::move(readAloud))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* copy = new IconButton(
        {.icon = LineIcon::Copy, .frame = kButtonFrame, .iconSize = 15, .roundedSquare = true}, theme);
    copy->setObjectName(QStringLiteral("copyMessage"));
    copy->setAccessibleName(QString::fromUtf8(sentences::kCopyMessage));
    copy->setToolTip(QString::fromUtf8(sentences::kCopyMessage));
    // What the message shows: a model's reply often starts with a space
    // or ends with a line break, which its lines drop when shown and a
    // selection of them never holds.
    connect(copy, &QAbstractButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(QString::fromStdString(std::string(trimUnicodeWhiteSpace(text_))));
    });
    speak_ = new IconButton(kSpeakerLook, theme);
    speak_->setObjectName(QStringLiteral("readAloud"));
    connect(speak_, &QAbstractButton::clicked, this, [this] {
        // An empty `readAloud` callback makes the click do nothing.
        if (readAloud_)
            readAloud_(text_);
    });
    for (auto* button : {copy, speak_})
        button->setColor(theme.secondary);
    // With `trailing`, the stretch comes before the buttons and pushes them to the right edge;
    // otherwise it comes after them and holds them at the left.
    if (trailing)
        row->addStretch(1);
    row->addWidget(copy);
    row->addWidget(speak_);
    if (!trailing)
        row->addStretch(1);
}

void MessageActions::setMessage(const std::string& text, const std::optional<std::string>& readingText,
    const std::string& speechModel, bool computerRunning)
{
    text_ = text;
    // The look, the enabled state and the label all come from `readAloudButton`'s result, so the
    // button shows stop only when it reports `reading`.
    auto button = readAloudButton(text, readingText, speechModel, computerRunning);
    speak_->setLook(button.reading ? kStopLook : kSpeakerLook);
    speak_->setEnabled(button.enabled);
    speak_->setAccessibleName(QString::fromStdString(button.label));
    speak_->setToolTip(QString::fromStdString(button.label));
}

} // namespace mirel::notch
