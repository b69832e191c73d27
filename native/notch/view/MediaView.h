#pragma once
// A generated image or video under a reply: the picture (an image scaled
// to fit, at most 230 points high; a video as a 200-point panel that opens
// in the user's player), then "Save" and "Show in Folder", then the error
// of the last failure. The save panel and the file viewer take the user's
// attention, so both are wrapped in `externalAction` true ... false.

#include <functional>
#include <optional>
#include <string>

#include <QImage>
#include <QLabel>
#include <QWidget>

#include "native/notch/WidgetRecords.h"
#include "native/notch/view/Theme.h"

namespace mirel::notch {

struct MediaActions {
    std::function<void(bool)> externalAction;
    // Asks where to save: (title, proposed name) -> the chosen path, none
    // when the user cancels.
    std::function<std::optional<std::string>(const std::string&, const std::string&)> chooseDestination;
    // Opens a file or folder in the user's default application.
    std::function<bool(const std::string&)> openWithSystem;
    // A picture's thumbnail, decoded off the GUI thread, is in (or failed):
    // the view's height changed.
    std::function<void()> thumbnailShown;
};

// The save panel of the desktop, starting in the user's Downloads folder.
std::optional<std::string> chooseSaveDestination(const std::string& title, const std::string& name);
// xdg-open, started detached; false when it could not be started.
bool openPathWithSystem(const std::string& path);

class MediaView final : public QWidget {
public:
    MediaView(GeneratedMedia media, const Theme& theme, MediaActions actions, QWidget* parent = nullptr);

    const GeneratedMedia& media() const { return media_; }
    // The picture at its natural size, none for a video or an unreadable
    // file, and none while it is being decoded.
    const std::optional<QImage>& thumbnail() const { return thumbnail_; }
    bool thumbnailPending() const { return thumbnailPending_; }
    QString errorText() const { return error_->isVisible() ? error_->text() : QString(); }

    void save();
    void showInFolder();

private:
    void setError(const std::optional<std::string>& error);

    GeneratedMedia media_;
    MediaActions actions_;
    std::optional<QImage> thumbnail_;
    bool thumbnailPending_ = false;
    QLabel* error_;
};

// The first image of the file with its orientation applied, at most 1024
// pixels on its longer side; none when the file is not a regular file, not
// a readable image, or a picture of more pixels than attachments may have
// (refused from its header, before decoding). Safe on any thread.
std::optional<QImage> mediaThumbnail(const std::string& path);

} // namespace mirel::notch
