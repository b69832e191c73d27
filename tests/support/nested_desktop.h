#pragma once
// Wayland compositors for tests: KDE's kwin_wayland, GNOME's gnome-shell or
// Weston, with Xwayland, nested as a window in a private X server whose
// keyboard and mouse they take (typed into it with XTest), each on a session
// bus of its own. Everything the session starts carries its private runtime
// folder in its environment, and is ended by it when the session goes.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_harness.h"

namespace mirel::testing {

class NestedDesktop {
public:
    enum class Kind { Kwin, GnomeShell, Weston };
    struct Size {
        int width;
        int height;
    };

    // Starts the compositor on `outerDisplay` with one output of `size`;
    // none when it is not installed (see `missing`) or does not come up
    // (its log in the failure).
    static std::unique_ptr<NestedDesktop> start(
        Kind kind, const std::string& outerDisplay, Size size, std::string& failure);
    // The programs the compositor needs that are not installed, empty when
    // every one is.
    static std::string missing(Kind kind);
    static const char* name(Kind kind);
    ~NestedDesktop();
    NestedDesktop(const NestedDesktop&) = delete;
    NestedDesktop& operator=(const NestedDesktop&) = delete;

    const std::string& xwaylandDisplay() const { return xwaylandDisplay_; }
    const std::string& waylandDisplay() const { return waylandDisplay_; }
    const std::string& sessionBus() const { return sessionBus_; }
    const std::filesystem::path& runtimeDirectory() const { return runtime_; }
    // Where the session's desktop finds applications and icons
    // ($XDG_DATA_HOME of the compositor and its shell).
    std::filesystem::path dataHome() const { return home_.path() / "data"; }
    // What a client of the session finds in its environment: the displays
    // (and Xwayland's authority file), the runtime folder, the session bus
    // and the session's type and desktop.
    std::vector<std::pair<std::string, std::string>> clientEnvironment() const;
    // What the compositor wrote so far.
    std::string log() const;
    // GNOME Shell only: what its JavaScript `script` evaluates to, as the
    // shell's Eval method answers (the value as JSON text, quoted as a
    // D-Bus string); none elsewhere or when the script fails.
    std::optional<std::string> evaluateInShell(const std::string& script) const;

private:
    NestedDesktop() = default;
    // One try at `start`; `xwaylandSilent` when the compositor came up but
    // its Xwayland answers no client.
    static std::unique_ptr<NestedDesktop> startOnce(
        Kind kind, const std::string& outerDisplay, Size size, std::string& failure, bool& xwaylandSilent);
    TempDir home_;
    std::filesystem::path runtime_;
    Kind kind_ = Kind::Kwin;
    std::unique_ptr<ChildHarness> starter_;
    std::string xwaylandDisplay_;
    std::string waylandDisplay_;
    std::string xauthority_;
    std::string sessionBus_;
};

} // namespace mirel::testing
