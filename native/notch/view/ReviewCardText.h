#pragma once
// The texts and flags of the review card, chosen from the review, the
// clock and the wait for the desktop's answer.

#include <string>
#include <vector>

#include "native/notch/ActionReview.h"

namespace mirel::notch {

enum class ReviewIcon { None, Paperplane, Checkmark };

struct ReviewRow {
    std::string label;
    std::string value;
    bool operator==(const ReviewRow&) const = default;
};

struct ReviewCardText {
    std::string heading;
    std::vector<ReviewRow> rows;
    std::string body;
    std::string status;
    std::string approveTitle;
    ReviewIcon approveIcon = ReviewIcon::Checkmark;
    bool approveEnabled = true;
    bool cancelEnabled = true;
};

// `now` in seconds since 1970; the review has expired once `expires` is
// not later than it.
ReviewCardText reviewCardText(const ActionReview& review, double now, bool waiting);

} // namespace mirel::notch
