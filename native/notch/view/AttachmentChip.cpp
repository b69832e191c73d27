/*
 * Builds the attached-file chip: a row holding the file's icon, a clickable and draggable name,
 * and a remove button, drawn on a frosted pill-shaped background. The name widget only tracks the
 * mouse, starting a drag or calling back into AttachmentChip::open. That method checks that the
 * file still exists before calling the open action, and falls back to the notice action when
 * opening fails. Removal is handed straight to the remove action.
 */
#include "native/notch/view/AttachmentChip.h"

#include <QApplication>
#include <QDrag>
#include <QHBoxLayout>
#include <QIcon>
#include <QMimeData>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

#include "native/notch/Sentences.h"
#include "native/notch/view/GlassSurfaces.h"
#include "native/notch/view/FileActionButton.h"
#include "native/notch/view/IconShapes.h"
#include "native/notch/view/PlainLabel.h"

namespace mirel::notch {
namespace {

// The file's icon from the desktop's icon theme for its type; our own line
// drawing of a page where the theme has none.
class FileIcon final : public QWidget {
public:
    FileIcon(const std::filesystem::path& file, const Theme& theme)
        : color_(theme.secondary)
    {
        QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromStdString(file.string()));
        // The type's own icon comes first and its generic family's icon is the fallback; when both
        // are missing the icon stays null and paintEvent draws the line page instead.
        icon_ = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
        setFixedSize(16, 16);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (!icon_.isNull()) {
            icon_.paint(&painter, rect());
            return;
        }
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(color_, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(lineIconPath(LineIcon::File, QRectF(rect())));
    }

private:
    QIcon icon_;
    QColor color_;
};

// The name: a click opens the file, a drag carries it out.
class ChipName final : public QLabel {
public:
    ChipName(const std::filesystem::path& file, std::function<void()> open)
        : file_(file)
        , open_(std::move(open))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // Only a left press arms a click or a drag; the event is accepted so the press does not
        // pass on to the chip or the tray beneath.
        if (event->button() == Qt::LeftButton)
            pressedAt_ = event->position();
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // Movement shorter than the platform's drag distance, or movement without an armed press,
        // still leaves a possible click.
        if (!pressedAt_ || (event->position() - *pressedAt_).manhattanLength() < QApplication::startDragDistance())
            return;
        // Disarming here means the release that ends the drag is not taken as a click that opens
        // the file.
        pressedAt_.reset();
        auto* mime = new QMimeData;
        mime->setUrls({QUrl::fromLocalFile(QString::fromStdString(file_.string()))});
        auto* drag = new QDrag(this);
        drag->setMimeData(mime);
        // The drag carries only the file's local URL and offers only a copy action.
        drag->exec(Qt::CopyAction);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A click needs an armed left press and a release still inside the name, so releasing
        // after sliding off the label cancels it.
        bool click = pressedAt_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
        pressedAt_.reset();
        if (click && open_)
            open_();
    }

private:
    std::filesystem::path file_;
    std::function<void()> open_;
    std::optional<QPointF> pressedAt_;
};

} // namespace

QString chipName(const std::filesystem::path& file, const QFontMetrics& metrics, int width)
{
    // Only the file name is shown, never the folders; a name narrower than the width comes back
    // whole.
    return metrics.elidedText(QString::fromStdString(file.filename().string()), Qt::ElideMiddle, width);
}

AttachmentChip::AttachmentChip(const std::filesystem::path& file, const Theme& theme, AttachmentChipActions actions)
    : file_(file)
    , theme_(theme)
    , actions_(std::move(actions))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); // never squeezed: the tray scrolls
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 7, 8, 7);
    layout->setSpacing(6);
    layout->addWidget(new FileIcon(file, theme));
    auto* name = new ChipName(file, [this] { open(); });
    name->setTextFormat(Qt::PlainText);
    name->setFont(theme.font(theme.footnoteSize));
    QPalette palette = name->palette();
    palette.setColor(QPalette::WindowText, theme.primary);
    name->setPalette(palette);
    // The name is shortened with the label's own font so the measured width matches what is drawn;
    // the default width of 160 points applies.
    name->setText(chipName(file, QFontMetrics(name->font())));
    name->setToolTip(QString::fromStdString(file.string()));
    name->setObjectName(QStringLiteral("chipName"));
    layout->addWidget(name);
    auto* close = new FileActionButton(LineIcon::Close, QString::fromUtf8(sentences::kRemoveAttachment), theme);
    close->setObjectName(QStringLiteral("removeAttachment"));
    QObject::connect(close, &QAbstractButton::clicked, this, [this] {
        // Removing rebuilds the tray, which deletes this chip and its
        // actions: the call runs on a copy.
        if (auto remove = actions_.remove)
            remove();
    });
    layout->addWidget(close);
}

void AttachmentChip::open()
{
    // The error_code form keeps exists from throwing, and an error counts as a missing file; a
    // missing open action also counts as a failure.
    std::error_code error;
    // A file that moved since it was attached cannot be opened; the
    // launcher would only fail later, where the widget cannot see it.
    bool opened = std::filesystem::exists(file_, error) && actions_.open && actions_.open(file_.string());
    // Any failure, including an open action that returns false, gives the notice when a notice
    // action is set.
    if (!opened && actions_.notice)
        actions_.notice(sentences::kFileCouldNotOpen);
}

void AttachmentChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // A corner radius of half the height rounds both ends into a pill.
    paintFrostedGlass(painter, QRectF(rect()), height() / 2.0, theme_);
}

} // namespace mirel::notch
