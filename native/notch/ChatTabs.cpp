#include "native/notch/ChatTabs.h"

#include <algorithm>

#include "common/crypto/random.h"

namespace mirel::notch {

ChatTabs::ChatTabs()
{
    items.emplace_back(mirel::randomUuidText(), std::nullopt);
    selected = items.front().id;
}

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
    auto position = static_cast<std::size_t>(found - items.begin());
    bool wasSelected = found->id == selected;
    items.erase(found);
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
    auto found = std::find_if(items.begin(), items.end(),
        [&](const ChatTab& tab) { return tab.id == tabId && tab.request && *tab.request == id; });
    if (found == items.end())
        return;
    if (failed && found->files.empty())
        found->files = found->sentFiles;
    found->pending = false;
    found->response = text;
    found->media = std::move(media);
}

void ChatTabs::adopt(
    const std::string& id, const std::string& tabId, const std::string& text, std::vector<GeneratedMedia> media)
{
    ChatTab tab(tabId, current().agentId);
    tab.request = id;
    tab.response = text;
    tab.media = std::move(media);
    ChatTab& shown = current();
    if (shown == ChatTab(shown.id, shown.agentId)) {
        shown = std::move(tab);
        selected = tabId;
        return;
    }
    items.push_back(std::move(tab));
}

} // namespace mirel::notch
