#pragma once
// The speech glyph of the agent form, 22 by 22: the bundle's "Speech.svg"
// fitted to the frame in the foreground colour, or, without it, the
// symbol "person.wave.2" at its natural size. The file is looked up at
// every paint, as the glyph is small and a missing file must not stick.

#include <QWidget>

namespace mirel::notch {

class SpeechIcon final : public QWidget {
public:
    explicit SpeechIcon(QWidget* parent = nullptr);

    // Whether the bundle's file loads now.
    static bool resourceLoads();

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace mirel::notch
