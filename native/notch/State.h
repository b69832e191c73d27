#pragma once
// The widget's one model: the chat tabs and agents, the change waiting for
// review, the screen flags, the inputs of the widget's geometry, the drag
// and hover flags and the file notice, with the operations that the user's
// gestures and the controller's messages trigger. It writes "prompt",
// "close-tab", "agent-review-decision" and "computer-cancel".
//
// Plain C++ on the GUI thread: views observe `changed`, which also repeats
// every change of the chat voice's state; the voice itself is driven only
// through its `VoiceControl`.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/time/clock.h"
#include "native/notch/ActionReview.h"
#include "native/notch/ChatTabs.h"
#include "native/notch/Emit.h"
#include "native/notch/Geometry.h"
#include "native/notch/Published.h"
#include "native/notch/ThreadCheck.h"
#include "native/notch/voice/VoiceControl.h"
#include "native/notch/WidgetRecords.h"

namespace mirel::notch {

class State {
public:
    State(Emit emit, const mirel::Clock& clock, VoiceControl& voice, bool accessibilityTrusted);
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    ChangeSignal changed;

    // Written by the inbound messages.
    bool globalScreenEnabled = false;
    bool screenPermissionGranted = false;
    Published<bool> screenCaptureAllowed{changed, false};
    Published<bool> accessibilityAllowed;
    Published<bool> capturingScreen{changed, false};
    Published<bool> computerRunning{changed, false};
    Published<std::optional<ActionReview>> review{changed, std::nullopt};
    Published<bool> reviewWaiting{changed, false};
    Published<std::string> reviewError{changed, ""};
    // Geometry published by the controller's placement.
    Published<double> reviewHeight{changed, 500};
    Published<bool> expanded{changed, false};
    Published<double> contentWidth{changed, 372};
    Published<Size> surfaceSize{changed, Size{250, 34}};
    Published<std::int64_t> focusRequest{changed, 0};
    Published<double> notchWidth{changed, 0};
    Published<double> displayScale{changed, 2};
    Published<double> topHeight{changed, 34};
    Published<std::vector<WidgetAgent>> agents{changed, {}};
    Published<bool> draggingWidget{changed, false};
    Published<bool> widgetHovered{changed, false};
    Published<bool> inputActive{changed, false};
    Published<bool> fileDragActive{changed, false};
    Published<std::string> fileNotice{changed, ""};

    // Set once by the controller: holds a prompt back until its screenshot
    // is attached.
    std::function<void(nlohmann::json prompt)> captureAndSend;

    const ChatTabs& chats() const { return chats_; }
    // Changes the tabs in place and announces it.
    template <typename Edit>
    void editChats(Edit edit)
    {
        thread_.assertOwner();
        edit(chats_);
        changed.notify();
    }
    // The current tab's draft and attachments.
    const std::string& draft() const { return chats_.current().draft; }
    void setDraft(std::string text);
    const std::vector<std::filesystem::path>& files() const { return chats_.current().files; }

    const WidgetAgent* selectedAgent() const;
    // Whether the last configuration holds an agent of this id.
    bool knowsAgent(const std::string& agentId) const;
    bool anyPending() const;
    double collapsedWidth() const;
    double expansionProgress() const;
    double topInset() const;
    const std::optional<std::string>& voiceTab() const { return voiceTab_; }
    const std::optional<std::string>& voiceRequest() const { return voiceRequest_; }
    VoiceControl& voice() { return voice_; }
    const VoiceState& voiceState() const { return voice_.state(); }

    // Sends the current tab's draft as a prompt, or hands it to
    // `captureAndSend` when it takes screen context. One prompt at a time
    // in the whole widget.
    void send();
    void startVoice(bool chat);
    // Tells the desktop that every tab's conversation is over and starts one
    // fresh tab with the current agent.
    void endConversation();
    void closeTab(const std::string& tabId);
    void chooseAgent(const std::string& agentId);
    void selectTab(const std::string& tabId);
    void resetChatHistory(const std::string& agentId);
    void syncVoice();
    void voiceReply(const std::string& id, const std::string& tabId, const std::string& text, bool failed);
    // Whether this widget closed the tab (and told the page so): a late
    // reply for it is dropped, never shown in a tab again.
    bool closedHere(const std::string& tabId) const { return closedTabs_.contains(tabId); }
    void decideReview(bool approve);
    // Adds dropped files (URL texts) to the current tab's attachments;
    // false when none of them exists any more or a review is shown.
    bool acceptFiles(const std::vector<std::string>& urls);

private:
    void coupleVoice();
    void onTranscript(const std::string& text, bool send);
    void emitCloseTab(const std::string& tabId);

    Emit emit_;
    const mirel::Clock& clock_;
    VoiceControl& voice_;
    ThreadCheck thread_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::optional<std::string> voiceTab_;
    std::optional<std::string> voiceRequest_;
    ChatTabs chats_;
    std::set<std::string> closedTabs_;
};

// The path of a "file:" URL text (percent escapes decoded, "localhost" as
// host allowed); none for other URLs and relative paths.
std::optional<std::filesystem::path> filePathOfUrl(const std::string& url);

} // namespace mirel::notch
