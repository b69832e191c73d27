/*
 * Shows one generated image or video under a reply: a rounded picture or play panel, Save and Show
 * in Folder buttons, and an error line that starts hidden. An image's thumbnail comes from
 * mediaThumbnail through runInBackground. mediaThumbnail opens only regular files and checks the
 * header size before it decodes. The result later fills a picture that starts empty and hidden.
 * Saving and opening go through the MediaActions callbacks, each bracketed by externalAction(true)
 * and externalAction(false); chooseSaveDestination and openPathWithSystem are free functions such
 * callbacks can use.
 */
#include "native/notch/view/MediaView.h"

#include <algorithm>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "native/notch/Sentences.h"
#include "native/notch/view/Background.h"
#include "native/notch/view/IconShapes.h"
#include "native/notch/view/MediaControls.h"
#include "native/notch/view/PaintBasics.h"
#include "native/notch/view/PlainLabel.h"

namespace mirel::notch {
namespace {

// Upper bound on a drawn picture's height; drawnSize fits the image inside the given width and
// this height.
constexpr int kImageMaxHeight = 230;
// The pixel limit of attached pictures: far above any real picture
// (7680 x 4320 is 33 million); decoding beyond it takes gigabytes.
constexpr std::int64_t kMaxThumbnailSourcePixels = 100'000'000;
// Fixed height of the video panel at any width.
constexpr int kVideoHeight = 200;
constexpr double kMediaRadius = 12;

// The picture clipped to its rounded corners, scaled to fit the width.
class Picture final : public QWidget {
public:
    Picture(std::optional<QImage> image, bool video, const Theme& theme)
        : image_(std::move(image))
        , video_(video)
        , theme_(theme)
    {
        // As tall as the picture is at the width it gets.
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        if (video_)
            setCursor(Qt::PointingHandCursor);
    }
    bool hasHeightForWidth() const override { return true; }
    // Layouts call this with the width they give. A 2000x1000 image at width 280 fits 280x230 by
    // aspect as 280x140, so the row is 140 tall.
    int heightForWidth(int width) const override { return drawnSize(width).height(); }
    void setImage(std::optional<QImage> image)
    {
        image_ = std::move(image);
        // The new image changes the height for a width, so the layout must ask heightForWidth
        // again; update then repaints.
        updateGeometry();
        update();
    }
    // Before the widget has a width, the hint is measured at 280.
    QSize sizeHint() const override { return drawnSize(width() > 0 ? width() : 280); }
    std::function<void()> clicked;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Painting uses the fitted size, not the widget's rect, so any extra width stays blank to
        // the right and the rounded clip follows the picture's own corners.
        QRectF frame(QPointF(0, 0), QSizeF(drawnSize(width())));
        QPainterPath clip;
        clip.addRoundedRect(frame, kMediaRadius, kMediaRadius);
        painter.setClipPath(clip);
        if (video_) {
            painter.fillRect(frame, theme_.videoShade);
            // A play mark: the video plays in the user's own player.
            QPointF c = frame.center();
            painter.setPen(Qt::NoPen);
            painter.setBrush(theme_.playDisc);
            // Disc of radius 24 on the centre; the triangle below spans x from -7 to 12 and y from
            // -11 to 11 around the same point.
            painter.drawEllipse(c, 24, 24);
            QPainterPath play;
            play.moveTo(c + QPointF(-7, -11)), play.lineTo(c + QPointF(12, 0)), play.lineTo(c + QPointF(-7, 11));
            play.closeSubpath();
            painter.setBrush(theme_.primary);
            painter.drawPath(play);
        } else if (image_) {
            painter.drawImage(frame, *image_);
        }
    }
    // Any release calls clicked when it is set; only the video case in MediaView sets it.
    void mouseReleaseEvent(QMouseEvent*) override
    {
        if (clicked)
            clicked();
    }

private:
    QSize drawnSize(int width) const
    {
        if (video_)
            return {width, kVideoHeight};
        // A missing or null image gives 0x0, so heightForWidth is 0 and the widget takes no
        // height.
        if (!image_ || image_->isNull())
            return {0, 0};
        QSizeF natural = image_->size();
        // For a 1000x2000 image at width 280 the height bound wins: 115x230.
        QSizeF fit = natural.scaled(QSizeF(width, kImageMaxHeight), Qt::KeepAspectRatio);
        return fit.toSize();
    }

    std::optional<QImage> image_;
    bool video_;
    // Held by reference, so the Theme must outlive this widget; the same holds for MediaButton.
    const Theme& theme_;
};

// A text button with an icon, on a rounded plate that lights while hovered
// or pressed.
class MediaButton final : public QAbstractButton {
    // The size it asks for and where it paints its icon and title.
    static constexpr int kPadding = 10;
    static constexpr int kPaddingVertical = 7;
    static constexpr int kIcon = 14;
    static constexpr int kIconGap = 6;
    // The title starts after padding, icon and gap: 10 + 14 + 6 = 30.
    static constexpr int kTitleLeft = kPadding + kIcon + kIconGap;

public:
    MediaButton(LineIcon icon, const QString& title, const Theme& theme)
        : icon_(icon)
        , theme_(theme)
    {
        setText(title);
        setFont(theme.font(theme.calloutSize));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        // Hover enter and leave now repaint the widget, so the underMouse() check in paintEvent
        // takes effect.
        setAttribute(Qt::WA_Hover);
        // The size is fixed from the text and font set above, so both must be set before this
        // line.
        setFixedSize(sizeHint());
    }
    QSize sizeHint() const override
    {
        int label = QFontMetrics(font()).horizontalAdvance(text());
        // A 40-pixel title in a font 17 pixels high gives 30 + 40 + 10 = 80 wide and 7 + 17 + 7 =
        // 31 tall; the icon's 14 is the floor for the middle.
        return {kTitleLeft + label + kPadding,
            kPaddingVertical + std::max(kIcon, QFontMetrics(font()).height()) + kPaddingVertical};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Plate opacity is 0.2 while pressed, else 0.12 while hovered, else none.
        double plate = isDown() ? 0.2 : (underMouse() ? 0.12 : 0);
        if (plate > 0) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(withOpacity(theme_.plate, plate));
            painter.drawRoundedRect(QRectF(rect()), 8, 8);
        }
        // Centred vertically: at height 31 the icon's top is at 8.5.
        QRectF iconRect(kPadding, (height() - kIcon) / 2.0, kIcon, kIcon);
        painter.setPen(QPen(theme_.primary, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(lineIconPath(icon_, iconRect));
        painter.setFont(font());
        painter.drawText(
            QRectF(kTitleLeft, 0, width() - kTitleLeft, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    LineIcon icon_;
    const Theme& theme_;
};

} // namespace

std::optional<QImage> mediaThumbnail(const std::string& path)
{
    // Opened without waiting and read only when it is a regular file: a
    // named pipe or a device at the path would hold the reader for good.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    // The type is checked on the open descriptor, so it is the very file that will be read; a
    // FIFO, /dev/zero or a directory fails S_ISREG.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    QFile file;
    // With AutoCloseHandle the QFile closes fd when it is destroyed, so fd is closed here by hand
    // only when this open fails.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    QImageReader reader(&file);
    // The picture's stored orientation is applied when it is read.
    reader.setAutoTransform(true);
    // The size comes from the header; a picture whose size is unknown or
    // beyond the limit is never decoded.
    QSize size = reader.size();
    // The product is taken in 64 bits because 60000 x 60000 is 3.6 billion, past int's range.
    // 10000 x 10001 is 100,010,000 and is refused; 4000 x 4000 passes.
    if (!size.isValid() || size.isEmpty() || std::int64_t(size.width()) * size.height() > kMaxThumbnailSourcePixels)
        return std::nullopt;
    // Only pictures with a side over 1024 are scaled while decoding: 4000x2000 decodes straight to
    // 1024x512.
    if (std::max(size.width(), size.height()) > 1024)
        reader.setScaledSize(size.scaled(1024, 1024, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

std::optional<std::string> chooseSaveDestination(const std::string& title, const std::string& name)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // The panel opens in the download folder with the suggested name filled in.
    QString chosen = QFileDialog::getSaveFileName(nullptr, QString::fromStdString(title),
        folder + QLatin1Char('/') + QString::fromStdString(name));
    // A cancelled panel gives an empty string, returned as none.
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen.toStdString();
}

bool openPathWithSystem(const std::string& path)
{
    // True means only that xdg-open started, not that it opened the path.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromStdString(path)});
}

MediaView::MediaView(GeneratedMedia media, const Theme& theme, MediaActions actions, QWidget* parent)
    : QWidget(parent)
    , media_(std::move(media))
    , actions_(std::move(actions))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // A video shows its play panel at once; an image's picture stays hidden until its thumbnail
    // arrives.
    bool video = mediaIsVideo(media_);
    auto* picture = new Picture(std::nullopt, video, theme);
    if (video) {
        // Only a video is clickable, and a click hands the file's own path to openWithSystem.
        picture->clicked = [this] {
            if (actions_.openWithSystem)
                actions_.openWithSystem(media_.path);
        };
    }
    column->addWidget(picture);
    picture->setVisible(video);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto* save = new MediaButton(LineIcon::SaveDown, QString::fromUtf8(sentences::kSave), theme);
    save->setToolTip(QString::fromStdString(mediaSaveTitle(media_)));
    save->setObjectName(QStringLiteral("saveMedia"));
    connect(save, &QAbstractButton::clicked, this, [this] { this->save(); });
    auto* show = new MediaButton(LineIcon::Folder, QString::fromUtf8(sentences::kShowInFolder), theme);
    show->setObjectName(QStringLiteral("showMedia"));
    connect(show, &QAbstractButton::clicked, this, [this] { showInFolder(); });
    buttons->addWidget(save);
    buttons->addWidget(show);
    buttons->addStretch(1);
    column->addLayout(buttons);

    error_ = plainLabel(theme.font(theme.captionSize), theme.secondary);
    column->addWidget(error_);
    // Starts the error line empty and hidden.
    setError(std::nullopt);
    // A video never shows the image error, even when its file is missing.
    if (video)
        return;
    // Stays true until the background result is handled below.
    thumbnailPending_ = true;
    // The work captures only a copy of the path; the result handler captures this and the picture.
    runInBackground(
        this, [path = media_.path] { return mediaThumbnail(path); },
        [this, picture](std::optional<QImage> thumbnail) {
            thumbnailPending_ = false;
            thumbnail_ = std::move(thumbnail);
            picture->setImage(thumbnail_);
            picture->setVisible(thumbnail_.has_value());
            // None, from a missing, non-regular, oversized or undecodable file, hides the picture
            // and shows the no-longer-available sentence instead.
            setError(thumbnail_ ? std::nullopt : std::optional<std::string>(sentences::kImageNoLongerAvailable));
            // Called for both outcomes, after the picture and error line are updated.
            if (actions_.thumbnailShown)
                actions_.thumbnailShown();
        });
}

void MediaView::setError(const std::optional<std::string>& error)
{
    // The empty text only applies while the label is hidden.
    error_->setText(QString::fromStdString(error.value_or("")));
    error_->setVisible(error.has_value());
}

void MediaView::save()
{
    // externalAction(true) and externalAction(false) bracket the whole save, panel included, and
    // both run on every path, cancel included.
    if (actions_.externalAction)
        actions_.externalAction(true);
    std::optional<std::string> destination;
    // Without chooseDestination nothing is saved.
    if (actions_.chooseDestination)
        destination = actions_.chooseDestination(mediaSaveTitle(media_), mediaSaveName(media_));
    // A cancelled panel changes nothing.
    if (destination)
        setError(saveMediaCopy(media_, *destination));
    if (actions_.externalAction)
        actions_.externalAction(false);
}

void MediaView::showInFolder()
{
    if (actions_.externalAction)
        actions_.externalAction(true);
    // Opens the folder holding the file, not the file; a path with no folder part gives "/".
    if (actions_.openWithSystem)
        actions_.openWithSystem(mediaFolder(media_));
    if (actions_.externalAction)
        actions_.externalAction(false);
}

} // namespace mirel::notch
