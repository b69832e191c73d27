#pragma once
// One attached file above the prompt field: its icon, its name shortened
// in the middle within 160 points (the full path as tooltip) and its
// remove button. Clicking the name opens the file in its default
// application; dragging the chip offers the file to other applications.

#include <filesystem>
#include <functional>
#include <string>

#include <QWidget>

#include "native/notch/view/Theme.h"

namespace mirel::notch {

struct AttachmentChipActions {
    // Opens the file with its default application; false when it cannot.
    std::function<bool(const std::string&)> open;
    // Shows a notice in the widget.
    std::function<void(const std::string&)> notice;
    std::function<void()> remove;
};

class AttachmentChip final : public QWidget {
public:
    AttachmentChip(const std::filesystem::path& file, const Theme& theme, AttachmentChipActions actions);
    const std::filesystem::path& file() const { return file_; }
    // What a click on the name does: open the file, or give the notice.
    void open();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::filesystem::path file_;
    const Theme& theme_;
    AttachmentChipActions actions_;
};

// The name as the chip shows it: the whole name when it fits `width`
// points, else its start and end around an ellipsis.
QString chipName(const std::filesystem::path& file, const QFontMetrics& metrics, int width = 160);

} // namespace mirel::notch
