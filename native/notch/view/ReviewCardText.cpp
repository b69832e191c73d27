/*
 * Builds the review card's texts and flags from one ActionReview, the current time and whether an
 * answer is awaited: a heading, labelled rows for only the fields that are set, the body, a status
 * line, and the approve button's title, icon and enabled state.
 */
#include "native/notch/view/ReviewCardText.h"

#include "native/notch/Sentences.h"

namespace mirel::notch {

ReviewCardText reviewCardText(const ActionReview& review, double now, bool waiting)
{
    namespace s = sentences;
    const auto& change = review.change;
    bool mail = review.service == "gmail";
    // The review counts as expired at the exact moment too: expires 100 and now 100 gives expired.
    bool expired = review.expires <= now;

    ReviewCardText card;
    card.heading = mail ? s::kReviewEmail : s::kReviewChange;
    card.rows.push_back({s::kRowAccount, review.email});
    if (!review.target.empty())
        card.rows.push_back({s::kRowTarget, review.target});
    if (!change.recipient.empty())
        card.rows.push_back({s::kRowTo, change.recipient});
    if (!change.title.empty())
        card.rows.push_back({change.operation == "send" ? s::kRowSubject : s::kRowAction, change.title});
    if (!change.start.empty())
        card.rows.push_back({s::kRowWhen, change.start + " → " + change.end});
    card.body = change.body.empty() ? s::kEmptyText : change.body;
    card.status = expired ? s::kRequestExpired : s::kApprovalRequired;
    // mark_read is checked before the service, so a gmail mark_read still reads as marking read,
    // not sending.
    if (change.operation == "mark_read")
        card.approveTitle = s::kMarkAsRead;
    else if (mail)
        card.approveTitle = s::kSendEmail;
    else
        card.approveTitle = s::kConfirmChange;
    card.approveIcon = change.operation == "send" ? ReviewIcon::Paperplane : ReviewIcon::Checkmark;
    // Approve is off once expired or while waiting; cancel is off only while waiting, so an
    // expired request can still be dismissed.
    card.approveEnabled = !expired && !waiting;
    card.cancelEnabled = !waiting;
    return card;
}

} // namespace mirel::notch
