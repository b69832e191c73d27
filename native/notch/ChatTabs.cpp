/*
 * Keeps the widget's tab list and matches desktop replies to the tab that waits for them. `items`
 * is never left empty: the constructor creates one tab and `close` refills an emptied list, so
 * `current()` always has a tab to return. A reply reaches a tab only through `request`. Local
 * prompts set it elsewhere; for a prompt this widget never sent, `adopt` sets it first, creating
 * or reusing the tab. Only then can `reply` end that tab's wait.
 */
#include "native/notch/ChatTabs.h"

#include <algorithm>

#include "common/crypto/random.h"

namespace mirel::notch {

// The single tab gets a fresh random UUID id and no agent, and is selected.
ChatTabs::ChatTabs()
{
    items.emplace_back(mirel::randomUuidText(), std::nullopt);
    selected = items.front().id;
}

// Linear scan by id. Falling back to 0 when the selection names no tab keeps `current()` valid,
// since `items` is never empty.
std::size_t ChatTabs::index() const
{
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].id == selected)
            return i;
    }
    return 0;
}

ChatTab* ChatTabs::find(const std::string& tabId)
{
    auto found = std::find_if(items.begin(), items.end(), [&](const ChatTab& tab) { return tab.id == tabId; });
    return found == items.end() ? nullptr : &*found;
}

const ChatTab* ChatTabs::find(const std::string& tabId) const
{
    // Reuses the mutable lookup; that lookup changes nothing, so casting away const here does not
    // modify the object.
    return const_cast<ChatTabs*>(this)->find(tabId);
}

void ChatTabs::add(std::optional<std::string> agentId)
{
    items.emplace_back(mirel::randomUuidText(), std::move(agentId));
    selected = items.back().id;
}

void ChatTabs::close(const std::string& tabId)
{
    auto found = std::find_if(items.begin(), items.end(), [&](const ChatTab& tab) { return tab.id == tabId; });
    if (found == items.end())
        return;
    // The position is taken before erasing, so afterwards `items[position]` is the closed tab's
    // right-hand neighbour. The `min` clamps to the new last tab. With A,B,C: closing selected B
    // gives position 1, so C; closing selected C gives min(2,1)=1, so B.
    auto position = static_cast<std::size_t>(found - items.begin());
    bool wasSelected = found->id == selected;
    items.erase(found);
    // Refilling before the selection is fixed means closing the only tab selects the fresh one at
    // index 0.
    if (items.empty())
        items.emplace_back(mirel::randomUuidText(), std::nullopt);
    if (wasSelected)
        selected = items[std::min(position, items.size() - 1)].id;
}

void ChatTabs::reset(const std::string& agentId)
{
    for (auto& tab : items) {
        if (tab.agentId == agentId)
            tab = ChatTab(tab.id, agentId);
    }
}

void ChatTabs::reply(const std::string& id, const std::string& tabId, const std::string& text,
    std::vector<GeneratedMedia> media, bool failed)
{
    // Both the tab id and the remembered request must match. A reply for another tab, or for an
    // earlier prompt of the same tab, finds nothing.
    auto found = std::find_if(items.begin(), items.end(),
        [&](const ChatTab& tab) { return tab.id == tabId && tab.request && *tab.request == id; });
    if (found == items.end())
        return;
    // A failed prompt hands its attachments back for sending again, unless the user has already
    // attached new ones.
    if (failed && found->files.empty())
        found->files = found->sentFiles;
    // `pending` is not required to be set, so a second reply for the same prompt overwrites
    // response and media again.
    found->pending = false;
    found->response = text;
    found->media = std::move(media);
}

void ChatTabs::adopt(const std::string& id, const std::string& tabId, std::optional<SentPrompt> prompt)
{
    ChatTab* tab = find(tabId);
    // A tab waiting for any prompt of its own is left alone, so a reply for `id` will not match it
    // later.
    if (tab && tab->pending)
        return;
    if (!tab) {
        // The lost tab starts with the selected tab's agent; a prompt carrying its own agent
        // replaces it below.
        ChatTab lost(tabId, current().agentId);
        ChatTab& shown = current();
        // "Untouched" means equal to a fresh tab with the same id and agent. Any draft, files,
        // response, context or pending request counts as touched.
        if (shown == ChatTab(shown.id, shown.agentId)) {
            shown = std::move(lost);
            selected = tabId;
            tab = &shown;
        } else {
            // Appended after the others; the selection stays where it was.
            tab = &items.emplace_back(std::move(lost));
        }
    }
    // From here the tab waits exactly as if it had sent `id`, so the following `reply` ends the
    // wait.
    tab->request = id;
    tab->pending = true;
    tab->response.clear();
    tab->media.clear();
    // Without a kept prompt, the question and its attachments are shown empty.
    tab->sentMessage = prompt ? std::move(prompt->text) : std::string();
    tab->sentFiles = prompt ? std::move(prompt->files) : std::vector<std::filesystem::path>();
    if (prompt && prompt->agentId)
        tab->agentId = std::move(prompt->agentId);
}

} // namespace mirel::notch
