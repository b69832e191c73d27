#pragma once
// Environment variables that whole-program tests use to steer the programs.
// Each is read in one place, through `read`; docs/testing.md lists them
// too. A redirect accepts only loopback targets, and TLS
// verification stays on. A release build (-DMIREL_RELEASE=ON), the one a
// user runs, reads none of them.

#include <cstdlib>

namespace mirel::test_hooks {

// The hook's value, or null when it is unset or empty; always null in a
// release build, so nothing a user's environment holds can steer it.
[[nodiscard]] inline const char* read([[maybe_unused]] const char* name)
{
#ifdef MIREL_RELEASE
    return nullptr;
#else
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
#endif
}

// mirel-llama: a hardware profile in place of the measured one, as JSON:
// {"memoryBytes":N,"gpuBudgetBytes":N,"cores":N,"freeBytes":N,"device":"name" or null}.
// "freeBytes" is optional; without it the volume is measured.
inline constexpr const char* kHardwareProfile = "MIREL_TEST_HARDWARE_PROFILE";

// mirel-llama: "INTERVAL_MS,SILENCE_MS": how often the running inference
// server's health is asked while a request waits on it, and how long it may
// stay silent before it is ended, in place of 1 and 6 seconds.
inline constexpr const char* kServerWatch = "MIREL_TEST_SERVER_WATCH";

// mirel-desktop: "INTERVAL_MS,SILENCE_MS": how often the running model
// service's state is looked at while a request waits on it, and how long it
// may stay stopped before it is ended, in place of 1 and 6 seconds.
inline constexpr const char* kServiceWatch = "MIREL_TEST_SERVICE_WATCH";

// mirel-desktop: "INTERVAL_MS,SILENCE_MS": how often the controller page is
// asked a question while a prompt waits on it, and how long it may stay
// silent before its renderer is killed, in place of 1 and 10 seconds.
inline constexpr const char* kPageWatch = "MIREL_TEST_PAGE_WATCH";

// mirel-desktop: the resource folder in place of "resources" beside the
// executable. Not a test hook: a release build honours it too.
inline constexpr const char* kResourceDir = "MIREL_RESOURCE_DIR";

// The hooks that replace whom the programs trust (the update key and
// address, the TLS peer and its CA) exist only in test builds: a release
// build (-DMIREL_RELEASE=ON) does not have these names at all, so no code
// of a release build can read them.
#ifndef MIREL_RELEASE
// Every program that speaks HTTPS: libcurl connect-to entries
// ("HOST:PORT:127.0.0.1:PORT", comma separated) that send the product's real
// addresses to a loopback fake; entries aimed anywhere else are ignored.
inline constexpr const char* kConnectTo = "MIREL_TEST_CONNECT_TO";
// With kConnectTo: the CA certificate that verifies the loopback fake.
inline constexpr const char* kCaFile = "MIREL_TEST_CA_FILE";

// mirel-desktop: the update manifest address and the update public key in
// place of the compiled-in ones (the address is still reached through
// kConnectTo, and must be https).
inline constexpr const char* kUpdateEndpoint = "MIREL_TEST_UPDATE_ENDPOINT";
inline constexpr const char* kUpdatePublicKey = "MIREL_TEST_UPDATE_PUBKEY";
#endif

// mirel-desktop: the program that shows a folder, in place of xdg-open.
inline constexpr const char* kFolderOpener = "MIREL_TEST_FOLDER_OPENER";

// mirel-desktop: a folder that answers the file panels in place of the
// user: its file "answer" holds the chosen path, or "cancel" (no such file
// cancels too); each panel appends its settings to "panels.jsonl" there as
// one JSON line ({"kind","title","filters","defaultName"}).
inline constexpr const char* kFilePanel = "MIREL_TEST_FILE_PANEL";

// mirel-desktop: the screenshot program in place of mirel-screencapture
// beside the executable.
inline constexpr const char* kScreenCaptureProgram = "MIREL_TEST_SCREEN_CAPTURE_PROGRAM";

// mirel-desktop: the pause, in milliseconds, before a widget that keeps
// ending is started again, in place of 30 seconds.
inline constexpr const char* kWidgetRestartPause = "MIREL_TEST_WIDGET_RESTART_PAUSE_MS";

// mirel-desktop: "denied" makes the screen-capture access check fail even
// when a display connection opens.
inline constexpr const char* kScreenAccess = "MIREL_TEST_SCREEN_ACCESS";

// mirel-notch: a notch on the primary screen, as "INSET,LEFT,RIGHT" in
// points: the top safe-area inset and the widths of the auxiliary areas
// left and right of the notch. PC screens have none, so only tests set one.
inline constexpr const char* kNotch = "MIREL_TEST_NOTCH";

// mirel-notch: a file to which the widget appends its own times on the main
// road, one JSON line each: {"measure":"returnToPrompt"|"replyToPaint","ms":x}.
inline constexpr const char* kWidgetTimings = "MIREL_TEST_WIDGET_TIMINGS";

// mirel-notch: a WAV file (16-bit PCM or 32-bit float, any rate and channel
// count) heard in place of the microphone: played in real time, then
// silence for as long as capture runs.
inline constexpr const char* kAudioInput = "MIREL_TEST_AUDIO_INPUT";

// mirel-notch: a folder that receives spoken audio in place of the sound
// server: "streams.jsonl" gets one line per playback stream
// ({"channels","format","rate","stream"}) and "stream-N.f32" its samples
// (32-bit float, little-endian), played back in real time.
inline constexpr const char* kAudioOutput = "MIREL_TEST_AUDIO_OUTPUT";

} // namespace mirel::test_hooks
