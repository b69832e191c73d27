#pragma once
// The download bar of the models page: a 4-high capsule track in the
// primary colour at 0.18 with a white capsule from the leading edge for the
// completed share.

#include <optional>

#include <QWidget>

namespace mirel::notch {

class DownloadBar final : public QWidget {
public:
    explicit DownloadBar(QWidget* parent = nullptr);

    void setFraction(std::optional<double> fraction);
    // The white part's width at the bar's width now.
    double filledWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<double> fraction_;
};

} // namespace mirel::notch
