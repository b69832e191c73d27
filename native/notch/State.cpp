/*
 * Implements the widget model's operations: sending prompts, starting voice and routing its
 * transcripts and replies, closing and switching tabs, review decisions, dropped files, and
 * geometry derived from the published values. Every tab edit goes through editChats, which asserts
 * the owning thread and then notifies `changed`. Callbacks handed to the voice capture a weak
 * pointer to `alive_`, so they do nothing once the State is gone. After the selected tab or its
 * agent changes, coupleVoice passes that agent's voice configuration to the voice. Outbound
 * messages leave as JSON through `emit_`.
 */
#include "native/notch/State.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "common/crypto/random.h"
#include "common/text/utf8.h"
#include "native/notch/Sentences.h"

namespace mirel::notch {

State::State(Emit emit, const mirel::Clock& clock, VoiceControl& voice, bool accessibilityTrusted)
    : accessibilityAllowed(changed, accessibilityTrusted)
    , emit_(std::move(emit))
    , clock_(clock)
    , voice_(voice)
{
    // Views that show voice status through the model are refreshed too.
    std::weak_ptr<bool> alive = alive_;
    // `alive_` is released with the State, so the expired check keeps this callback from touching
    // a destroyed object.
    voice_.state().changed.connect([this, alive] {
        if (!alive.expired())
            changed.notify();
    });
}

void State::setDraft(std::string text)
{
    // Going through editChats rather than writing the draft directly is what makes views see the
    // new text.
    editChats([&](ChatTabs& chats) { chats.current().draft = std::move(text); });
}

// Null when the tab has no agent or when the latest agent list no longer holds its id.
const WidgetAgent* State::selectedAgent() const
{
    const auto& agentId = chats_.current().agentId;
    if (!agentId)
        return nullptr;
    for (const auto& agent : agents.get()) {
        if (agent.id == *agentId)
            return &agent;
    }
    return nullptr;
}

bool State::knowsAgent(const std::string& agentId) const
{
    const auto& known = agents.get();
    return std::any_of(known.begin(), known.end(), [&](const WidgetAgent& agent) { return agent.id == agentId; });
}

bool State::anyPending() const
{
    return std::any_of(chats_.items.begin(), chats_.items.end(), [](const ChatTab& tab) { return tab.pending; });
}

double State::collapsedWidth() const
{
    return notch::collapsedWidth(notchWidth, voice_.state().active() || computerRunning);
}

// Worked example: collapsed 120, content 372, surface width 246 gives distance 126, span 252,
// progress 0.5. A span under 1 would divide by almost zero, so the raw distance is used instead.
// Negative or NaN results clamp to 0 and anything above 1 clamps to 1.
double State::expansionProgress() const
{
    double collapsed = collapsedWidth();
    double distance = surfaceSize.get().width - collapsed;
    double span = contentWidth - collapsed;
    double progress = span >= 1 ? distance / span : distance;
    double clamped = (progress < 0 || std::isnan(progress)) ? 0 : std::min(progress, 1.0);
    // Smoothstep 3t² − 2t³ eases both ends: 0.5 stays 0.5, while 0.25 becomes 0.15625.
    return clamped * clamped * (3 - 2 * clamped);
}

double State::topInset() const
{
    // Expanded with topHeight 2 gives max(10, 12) = 12.
    if (expanded)
        return std::max(topHeight + 8, 12.0);
    return notchWidth != 0 ? 0 : 8;
}

void State::send()
{
    thread_.assertOwner();
    if (voice_.state().conversation && voice_.state().recording)
        return; // the spoken turn sends itself when it ends
    // Dictation outside a conversation is stopped even if one of the guards below then refuses to
    // send.
    if (!voice_.state().conversation && voice_.state().active())
        voice_.stop();

    std::string text(mirel::trimUnicodeWhiteSpace(draft()));
    // `anyPending` spans every tab, so a pending prompt anywhere blocks the send. A refused send
    // leaves the draft untouched.
    if (review.get() || text.empty() || anyPending() || capturingScreen)
        return;
    const WidgetAgent* agent = selectedAgent();
    if (!agent)
        return;

    // This id is stored as the tab's request and later matches the reply, the voice reply and a
    // computer-cancel.
    std::string id = mirel::randomUuidText();
    nlohmann::json attachments = nlohmann::json::array();
    bool computer = false;
    bool takeScreen = false;
    editChats([&](ChatTabs& chats) {
        auto& tab = chats.current();
        for (const auto& file : tab.files)
            attachments.push_back(file.string());
        tab.sentFiles = tab.files;
        tab.files.clear();
        tab.sentMessage = text;
        tab.draft.clear();
        tab.pending = true;
        tab.response.clear();
        tab.media.clear();
        tab.request = id;
        computer = tab.computerMode;
        // Computer mode wins over screen context, and a screenshot also needs capture to be
        // allowed.
        takeScreen = tab.screenContext && screenCaptureAllowed && !tab.computerMode;
    });
    nlohmann::json prompt = {{"type", "prompt"}, {"id", id}, {"text", text}, {"tabId", chats_.selected},
        {"agentId", agent->id}, {"attachments", std::move(attachments)}, {"computer", computer}};
    // Without a `captureAndSend` handler, the prompt goes out at once with no screenshot.
    if (takeScreen && captureAndSend) {
        captureAndSend(std::move(prompt));
        return;
    }
    emit_(prompt);
}

void State::startVoice(bool chat)
{
    thread_.assertOwner();
    if (!selectedAgent() || anyPending())
        return;
    // The tab is recorded so that transcripts arriving after the user switches tabs are dropped in
    // onTranscript.
    voiceTab_ = chats_.selected;
    std::weak_ptr<bool> alive = alive_;
    voice_.start(chat, [this, alive](const std::string& text, bool sendIt) {
        if (!alive.expired())
            onTranscript(text, sendIt);
    });
}

void State::onTranscript(const std::string& text, bool sendIt)
{
    if (!voiceTab_ || *voiceTab_ != chats_.selected)
        return; // the user moved to another tab
    std::string next = draft();
    if (!next.empty())
        next += " ";
    // The transcript is appended after a space to any text already typed.
    next += text;
    setDraft(std::move(next));
    if (sendIt) {
        send();
        // Read after send, so voiceReply can match the reply to this request.
        voiceRequest_ = chats_.current().request;
    }
}

void State::voiceReply(const std::string& id, const std::string& tabId, const std::string& text, bool failed)
{
    // Only the reply to the request the voice itself sent, in the voice's tab, reaches the voice.
    if (voiceTab_ == tabId && voiceRequest_ == id)
        voice_.reply(text, failed);
}

void State::emitCloseTab(const std::string& tabId)
{
    // The set is only ever inserted into, so closedHere stays true for that id.
    closedTabs_.insert(tabId);
    emit_({{"type", "close-tab"}, {"tabId", tabId}});
}

void State::endConversation()
{
    thread_.assertOwner();
    // Copied before the tabs are replaced so the fresh tab keeps the same agent.
    auto agentId = chats_.current().agentId;
    for (const auto& tab : chats_.items)
        emitCloseTab(tab.id);
    voiceTab_.reset();
    voiceRequest_.reset();
    voice_.stop();
    voice_.state().setError("");
    fileNotice.set("");
    review.set(std::nullopt);
    reviewWaiting.set(false);
    reviewError.set("");
    editChats([&](ChatTabs& chats) {
        chats = ChatTabs();
        chats.current().agentId = agentId;
    });
    coupleVoice();
}

void State::closeTab(const std::string& tabId)
{
    thread_.assertOwner();
    if (const ChatTab* tab = chats_.find(tabId); tab && tab->pending && tab->computerMode && tab->request)
        emit_({{"type", "computer-cancel"}, {"requestId", *tab->request}});
    if (voiceTab_ == tabId) {
        voice_.stop();
        voiceTab_.reset();
    }
    // An unknown id leaves the tabs unchanged, yet close-tab is still emitted below.
    editChats([&](ChatTabs& chats) { chats.close(tabId); });
    coupleVoice();
    emitCloseTab(tabId);
}

void State::chooseAgent(const std::string& agentId)
{
    thread_.assertOwner();
    editChats([&](ChatTabs& chats) {
        // A newly chosen agent always starts without computer mode.
        chats.current().computerMode = false;
        chats.current().agentId = agentId;
    });
    coupleVoice();
    // The counter changes on every choice, so observers can react even when the agent is the same.
    focusRequest.set(focusRequest + 1);
}

void State::selectTab(const std::string& tabId)
{
    thread_.assertOwner();
    // Voice stops on every selection, even reselecting the current tab.
    voice_.stop();
    voiceTab_.reset();
    editChats([&](ChatTabs& chats) { chats.selected = tabId; });
    coupleVoice();
}

void State::resetChatHistory(const std::string& agentId)
{
    thread_.assertOwner();
    // Voice is torn down only when the reset affects the visible tab's agent or the voice runs in
    // the visible tab.
    if (chats_.current().agentId == agentId || (voiceTab_ && *voiceTab_ == chats_.selected)) {
        voiceTab_.reset();
        voiceRequest_.reset();
        voice_.stop();
        voice_.state().setError("");
        fileNotice.set("");
    }
    editChats([&](ChatTabs& chats) { chats.reset(agentId); });
}

void State::syncVoice()
{
    coupleVoice();
}

void State::coupleVoice()
{
    const WidgetAgent* agent = selectedAgent();
    voice_.useAgent(agent ? agent->voiceConfiguration : AgentVoiceConfiguration{});
}

void State::decideReview(bool approve)
{
    thread_.assertOwner();
    const auto& pendingReview = review.get();
    // While a decision is in flight, `reviewWaiting` suppresses duplicates until it is cleared.
    if (!pendingReview || reviewWaiting)
        return;
    double now = std::chrono::duration<double>(clock_.wallNow().time_since_epoch()).count();
    // Both sides are seconds since the epoch. Written as !(expires > now), it also refuses a NaN
    // expiry.
    if (approve && !(pendingReview->expires > now))
        return; // an expired change can no longer be approved; declining still goes out
    reviewWaiting.set(true);
    emit_({{"type", "agent-review-decision"}, {"id", pendingReview->id}, {"approve", approve}});
}

bool State::acceptFiles(const std::vector<std::string>& urls)
{
    thread_.assertOwner();
    if (review.get())
        return false;
    std::vector<std::filesystem::path> kept;
    for (const auto& url : urls) {
        auto path = filePathOfUrl(url);
        std::error_code error;
        // The error_code overload reports failure instead of throwing.
        if (path && std::filesystem::exists(*path, error))
            kept.push_back(path->lexically_normal());
    }
    if (kept.empty()) {
        fileNotice.set(sentences::kFilesNoLongerAvailable);
        return false;
    }
    editChats([&](ChatTabs& chats) {
        auto& files = chats.current().files;
        for (auto& path : kept) {
            if (std::find(files.begin(), files.end(), path) == files.end())
                files.push_back(std::move(path));
        }
    });
    // Keeping at least one file clears any earlier notice, even if other URLs were dropped.
    fileNotice.set("");
    return true;
}

std::optional<std::filesystem::path> filePathOfUrl(const std::string& url)
{
    constexpr std::string_view scheme = "file://";
    if (url.size() < scheme.size() || !std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
            return a == std::tolower(static_cast<unsigned char>(b));
        }))
        return std::nullopt;
    std::string_view rest(url);
    rest.remove_prefix(scheme.size());
    if (rest.starts_with("localhost/"))
        rest.remove_prefix(std::string_view("localhost").size());
    if (!rest.starts_with("/"))
        return std::nullopt;
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        if (c == '?' || c == '#')
            break;
        // An escape is decoded only when two hex digits follow: "/a%20b" gives "/a b", while a
        // trailing "%2" stays literal.
        if (c == '%' && i + 2 < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[i + 1]))
            && std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
            path.push_back(static_cast<char>(std::stoi(std::string(rest.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
            continue;
        }
        path.push_back(c);
    }
    return std::filesystem::path(path);
}

} // namespace mirel::notch
