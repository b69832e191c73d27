#pragma once
// The card that shows a change the agent proposes, with "Cancel" and the
// approve button. It redraws its expiry once a second from the clock it is
// given; its decision goes to the model's decideReview.

#include <functional>

#include <QLabel>
#include <QTimer>
#include <QWidget>

#include "native/notch/State.h"
#include "native/notch/view/Theme.h"

class QVBoxLayout;

namespace mirel::notch {

class ReviewButton;

class ReviewCardView final : public QWidget {
public:
    // `now` answers seconds since 1970.
    ReviewCardView(State& state, const Theme& theme, std::function<double()> now, QWidget* parent = nullptr);
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    State& state_;
    const Theme& theme_;
    std::function<double()> now_;
    QTimer expiry_;
    QLabel* heading_;
    QWidget* rows_;
    QVBoxLayout* rowsLayout_;
    QLabel* error_;
    QLabel* status_;
    ReviewButton* cancel_;
    ReviewButton* approve_;
    std::string shownReview_;
};

} // namespace mirel::notch
