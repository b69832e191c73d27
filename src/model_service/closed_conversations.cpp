/*
 * Holds a bounded queue of closed conversation ids behind one mutex and finds ids by linear
 * search.
 */
#include "src/model_service/closed_conversations.h"

#include <algorithm>

namespace mirel_desktop_lib {

void ClosedConversations::close(std::string_view id)
{
    std::lock_guard lock(mutex_);
    // Returning early on a duplicate keeps the id at its first position and pushes no older id
    // out.
    if (std::find(ids_.begin(), ids_.end(), id) != ids_.end())
        return;
    ids_.emplace_back(id);
    while (ids_.size() > kLimit)
        ids_.pop_front();
}

bool ClosedConversations::contains(std::string_view id) const
{
    std::lock_guard lock(mutex_);
    return std::find(ids_.begin(), ids_.end(), id) != ids_.end();
}

std::vector<std::string> ClosedConversations::snapshot() const
{
    std::lock_guard lock(mutex_);
    // Copies under the lock, so the caller gets one consistent list, oldest first.
    return {ids_.begin(), ids_.end()};
}

} // namespace mirel_desktop_lib
