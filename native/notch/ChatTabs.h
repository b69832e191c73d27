#pragma once
// The widget's conversations: one tab per conversation with one agent. A tab
// keeps only its last exchange; the earlier turns live in the session of
// the page (controller/), not in the widget's `Controller`. A tab's id is
// also the conversation id the desktop uses.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "native/notch/WidgetRecords.h"

namespace mirel::notch {

struct ChatTab {
    std::string id;
    std::optional<std::string> agentId;
    std::optional<std::int64_t> contextTokens;
    std::optional<std::string> contextModel;
    bool computerMode = false;
    bool screenContext = false;
    std::string draft;
    std::vector<std::filesystem::path> files; // attachments of the next prompt
    std::vector<std::filesystem::path> sentFiles; // attachments of the last prompt sent
    std::string response;
    std::vector<GeneratedMedia> media;
    std::string sentMessage;
    bool pending = false;
    std::optional<std::string> request; // id of the last prompt sent from this tab

    ChatTab(std::string tabId, std::optional<std::string> agent)
        : id(std::move(tabId))
        , agentId(std::move(agent))
    {
    }
    bool operator==(const ChatTab&) const = default;
};

class ChatTabs {
public:
    // One fresh tab without an agent, selected.
    ChatTabs();

    std::vector<ChatTab> items; // never empty
    std::string selected;

    // Position of the selected tab; 0 when no tab has the selected id.
    std::size_t index() const;
    const ChatTab& current() const { return items[index()]; }
    ChatTab& current() { return items[index()]; }

    ChatTab* find(const std::string& tabId);
    const ChatTab* find(const std::string& tabId) const;

    // Appends a fresh tab for the agent and selects it.
    void add(std::optional<std::string> agentId);
    // Removes the tab; a fresh one replaces the last tab, and a closed
    // selected tab passes the selection to its neighbour.
    void close(const std::string& tabId);
    // Every tab of the agent starts afresh under its old id.
    void reset(const std::string& agentId);
    // Ends the wait of the tab whose id is `tabId` and whose request is `id`;
    // a reply for any other tab or an older prompt is dropped.
    void reply(const std::string& id, const std::string& tabId, const std::string& text,
        std::vector<GeneratedMedia> media, bool failed);
    // Before the reply to a prompt this widget never saw: one sent by a
    // widget that ended while it was answered. The tab waits for `id` again
    // as that widget's did, showing the prompt when the desktop kept it, so
    // that `reply` then ends its wait as in a widget that never ended. A
    // tab this widget never had comes back under its id (so the
    // conversation goes on) with the prompt's agent, else the selected
    // tab's; it takes the selected tab's place and the selection when that
    // tab is untouched, as in a widget that has just started, else it is
    // added after the others. A tab waiting for a prompt of its own is left
    // as it is.
    void adopt(const std::string& id, const std::string& tabId, std::optional<SentPrompt> prompt);

    bool operator==(const ChatTabs&) const = default;
};

} // namespace mirel::notch
