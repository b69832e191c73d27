#pragma once
// The two buttons under a message: "Copy message" puts its text on the
// clipboard; the read-aloud toggle reads it, and while the voice reads
// this very text it shows a stop square and reads "Stop reading".

#include <functional>
#include <optional>
#include <string>

#include <QWidget>

#include "native/notch/view/Theme.h"

namespace mirel::notch {

class IconButton;

class MessageActions final : public QWidget {
public:
    // `readAloud` toggles: the same text again stops the reading.
    // `trailing`: the buttons sit at the right edge, under the user's own message.
    MessageActions(const Theme& theme, std::function<void(const std::string&)> readAloud, bool trailing = false,
        QWidget* parent = nullptr);

    // `readingText`: what the voice reads now, none when it reads nothing.
    void setMessage(const std::string& text, const std::optional<std::string>& readingText, const std::string& speechModel,
        bool computerRunning);
    IconButton* speakButton() const { return speak_; }

private:
    std::string text_;
    std::function<void(const std::string&)> readAloud_;
    IconButton* speak_;
};

} // namespace mirel::notch
