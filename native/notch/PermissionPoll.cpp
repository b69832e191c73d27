#include "native/notch/PermissionPoll.h"

#include <algorithm>
#include <chrono>

#include "native/notch/MessageFields.h"

namespace mirel::notch {

using namespace std::chrono_literals;

namespace {

// The desktop is asked when more than 2 s have passed since the last time:
// 2 s and one 60 Hz frame after it.
constexpr std::chrono::milliseconds kScreenAskedEvery = 2s + 17ms;
// The voice reads the microphone's permission at most once a second; asked
// one 60 Hz frame past that, it reads it every time it is asked.
constexpr std::chrono::milliseconds kMicrophoneReadEvery = 1s + 17ms;

} // namespace

PermissionPoll::PermissionPoll(State& state, Voice& voice, PermissionPeers peers)
    : state_(state)
    , voice_(voice)
    , peers_(std::move(peers))
    , later_(*peers_.scheduler)
{
}

void PermissionPoll::start()
{
    later_.after(0ms, [this] { askForScreen(); });
    later_.after(0ms, [this] { readMicrophone(); });
}

void PermissionPoll::askForScreen()
{
    peers_.emit({{"type", "screen-permission-status"}});
    later_.after(kScreenAskedEvery, [this] { askForScreen(); });
}

void PermissionPoll::readMicrophone()
{
    voice_.refreshPermission();
    later_.after(kMicrophoneReadEvery, [this] { readMicrophone(); });
}

void PermissionPoll::addRoutes(InboundRoutes& routes)
{
    routes.add("screen-permission-status", [this](const nlohmann::json& message) { screenPermissionStatus(message); });
}

void PermissionPoll::screenPermissionStatus(const nlohmann::json& message)
{
    bool allowed = boolField(message, "allowed").value_or(false);
    state_.screenPermissionGranted = allowed;
    state_.screenCaptureAllowed.set(state_.globalScreenEnabled && allowed);
    state_.accessibilityAllowed.set(peers_.accessibilityTrusted ? peers_.accessibilityTrusted() : false);
    bool computerAllowed = state_.screenCaptureAllowed && state_.accessibilityAllowed;
    bool screenAllowed = state_.screenCaptureAllowed;
    if (computerAllowed && screenAllowed)
        return;
    const auto& items = state_.chats().items;
    bool changes = std::any_of(items.begin(), items.end(), [&](const ChatTab& tab) {
        return (!computerAllowed && tab.computerMode) || (!screenAllowed && tab.screenContext);
    });
    if (!changes)
        return; // answered every 2 s: an idle widget writes nothing
    state_.editChats([&](ChatTabs& chats) {
        for (auto& tab : chats.items) {
            if (!computerAllowed)
                tab.computerMode = false;
            if (!screenAllowed)
                tab.screenContext = false;
        }
    });
}

} // namespace mirel::notch
