/*
 * Holds inbound messages under one mutex between the reader thread and the GUI thread. A
 * "progress" line is folded into the queued message just before it when both are progress lines
 * with the same id and tabId.
 */
#include "native/notch/InboundQueue.h"

namespace mirel::notch {
namespace {

bool isProgress(const nlohmann::json& message)
{
    auto type = message.find("type");
    return type != message.end() && *type == "progress";
}

// Two "progress" lines for the same prompt of the same tab.
bool sameProgress(const nlohmann::json& earlier, const nlohmann::json& later)
{
    // An absent id or tabId reads as null, so two progress lines that both lack it count as the
    // same prompt.
    return isProgress(earlier) && isProgress(later) && earlier.value("id", nlohmann::json()) == later.value("id", nlohmann::json())
        && earlier.value("tabId", nlohmann::json()) == later.value("tabId", nlohmann::json());
}

} // namespace

bool InboundQueue::push(InboundMessage message)
{
    std::lock_guard lock(mutex_);
    // Only the newest queued message is compared, so a progress line after a reply is queued on
    // its own and the order holds.
    if (!messages_.empty() && sameProgress(messages_.back().message, message.message)) {
        // The replacement also takes the later message's readAt.
        messages_.back() = std::move(message);
        return false;
    }
    messages_.push_back(std::move(message));
    // True only when the queue goes from empty to one message. A replaced message returns false,
    // since a drain has already been asked for.
    return messages_.size() == 1;
}

std::optional<InboundMessage> InboundQueue::take()
{
    std::lock_guard lock(mutex_);
    if (messages_.empty())
        return std::nullopt;
    InboundMessage first = std::move(messages_.front());
    messages_.pop_front();
    return first;
}

} // namespace mirel::notch
