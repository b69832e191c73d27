// scripts/shortcut.sh against the desktops' real settings stores, each on a
// session bus of the test's own with its services (dconf for GNOME's
// GSettings, xfconfd for Xfce): `on` writes a shortcut that runs
// mirel-desktop of the installation Mirel's launcher starts (the
// checkout's release installation when no launcher names another) to open
// the chat, wherever it lies, on the keys asked for, run by GNOME's daemon
// as GLib's command-line launcher runs it; a shortcut of the user's on
// those keys stays and is named; `off` takes away Mirel's own and nothing
// else; elsewhere a sentence says what to bind. Whether GNOME carries the
// shortcut out is the nested GNOME Shell test's (open_from_wayland_test.cpp).

#include <gtest/gtest.h>

#include <gio/gio.h>
#include <glib.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/process/process.h"
#include "tests/e2e/program_run.h"
#include "common/fs/files.h"
#include "tests/support/child_harness.h"
#include "tests/support/process_tree.h"
#include "tests/support/wait_for.h"

namespace mirel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildHarness;
using testing::TempDir;

using testing::finish;
using testing::Ran;

constexpr const char* kMedia = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* kMirelPath = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/mirel/";

// A stand-in for mirel-desktop at `program`, which notes that it ran, with
// what, in $STARTED.
void placeStandInDesktop(const fs::path& program)
{
    fs::create_directories(program.parent_path());
    std::ofstream(program) << "#!/bin/sh\necho \"$0\" \"$@\" >>\"$STARTED\"\n";
    fs::permissions(program, fs::perms::owner_all);
}

// A checkout holding the script, in a folder whose name holds what a
// command line's quoting reserves, and a user whose settings live on a
// session bus of the test's, its services started as the session starts
// them.
class ShortcutScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!findExecutable("dbus-daemon") || !findExecutable("gsettings") || !findExecutable("xfconf-query"))
            GTEST_SKIP() << "dbus-daemon, gsettings or xfconf-query is not installed";
        fs::create_directories(checkout_ / "scripts");
        for (const char* script : {"shortcut.sh", "mirel-folders.sh", "desktop-entry.sh"})
            fs::copy_file(testing::sourceDirectory() / "scripts" / script, checkout_ / "scripts" / script);
        placeStandInDesktop(program());
        bus_.emplace(ChildHarness::Options{.executable = "/usr/bin/dbus-daemon",
            .arguments = {"--session", "--nofork", "--print-address=1"},
            .environment = user()});
        auto address = bus_->readLine(30s);
        ASSERT_TRUE(address) << "no session bus";
        address_ = *address;
    }
    void TearDown() override
    {
        // The bus and the services it started carry the user's home.
        for (pid_t pid : testing::processesWithEnvironment("HOME=" + home_.path().string()))
            ::kill(pid, SIGKILL);
    }

    std::vector<std::pair<std::string, std::string>> user() const
    {
        return {{"HOME", home_.path().string()}, {"XDG_CONFIG_HOME", (home_ / "config").string()},
            {"XDG_DATA_HOME", (home_ / "data").string()},
            {"XDG_DATA_DIRS", (home_ / "system").string() + ":/usr/local/share:/usr/share"},
            {"XDG_RUNTIME_DIR", home_.path().string()}, {"GSETTINGS_BACKEND", "dconf"},
            {"STARTED", (home_ / "started").string()}};
    }
    std::vector<std::pair<std::string, std::string>> session(const std::string& desktop) const
    {
        auto environment = user();
        environment.push_back({"DBUS_SESSION_BUS_ADDRESS", address_});
        environment.push_back({"XDG_CURRENT_DESKTOP", desktop});
        return environment;
    }

    Ran shortcut(const std::string& desktop, std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), (checkout_ / "scripts/shortcut.sh").string());
        ChildHarness script({.executable = "/bin/bash",
            .arguments = arguments,
            .environment = session(desktop),
            .captureStandardError = true});
        return finish(script);
    }
    // A tool of the desktop's settings, run in the session; its first line.
    std::string tool(const std::string& program, const std::vector<std::string>& arguments)
    {
        ChildHarness run({.executable = *findExecutable(program),
            .arguments = arguments,
            .environment = session("GNOME"),
            .captureStandardError = true});
        Ran ran = finish(run);
        EXPECT_EQ(ran.status, 0) << program << ": " << ran.errors;
        return ran.output.substr(0, ran.output.find('\n'));
    }
    std::string gsettings(const std::string& schema, const std::string& key)
    {
        return tool("gsettings", {"get", schema, key});
    }
    void gsettingsSet(const std::string& schema, const std::string& key, const std::string& value)
    {
        tool("gsettings", {"set", schema, key, value});
    }
    std::string custom(const std::string& path, const std::string& key)
    {
        return gsettings(std::string(kMedia) + ".custom-keybinding:" + path, key);
    }
    // The shortcuts of Xfce's channel, "property value" a line.
    std::string xfce()
    {
        ChildHarness run({.executable = *findExecutable("xfconf-query"),
            .arguments = {"-c", "xfce4-keyboard-shortcuts", "-l", "-v"},
            .environment = session("XFCE"),
            .captureStandardError = true});
        return finish(run).output;
    }
    // The value of one property of Xfce's channel.
    std::string xfceValue(const std::string& property)
    {
        ChildHarness run({.executable = *findExecutable("xfconf-query"),
            .arguments = {"-c", "xfce4-keyboard-shortcuts", "-p", property},
            .environment = session("XFCE"),
            .captureStandardError = true});
        std::string value = finish(run).output;
        if (value.ends_with("\n"))
            value.pop_back();
        return value;
    }
    void xfceSet(const std::string& property, const std::string& value)
    {
        tool("xfconf-query", {"-c", "xfce4-keyboard-shortcuts", "-p", property, "-n", "-t", "string", "-s", value});
    }
    // The checkout's own installation's program.
    fs::path program() const { return checkout_ / "build-release/bundle/mirel-desktop"; }
    // What the stand-in program noted once a command ran it, within a
    // minute.
    std::string started() const
    {
        testing::waitFor([&] { return readWholeFile(home_ / "started").value_or("").ends_with("\n"); }, 60s);
        return readWholeFile(home_ / "started").value_or("");
    }
    // Runs `line` as xfsettingsd runs a command shortcut (and as another
    // desktop's shortcut settings do): its words as the shell's quoting
    // reads them (g_shell_parse_argv); the program it started and its
    // arguments, as that program noted them.
    std::string runAsXfceDoes(const std::string& line) const
    {
        fs::remove(home_ / "started");
        gchar** words = nullptr;
        if (!g_shell_parse_argv(line.c_str(), nullptr, &words, nullptr))
            return "(not a command line)";
        std::vector<std::string> environment;
        for (const auto& [name, value] : user())
            environment.push_back(name + "=" + value);
        environment.push_back("PATH=/usr/bin:/bin");
        std::vector<gchar*> envp;
        for (auto& setting : environment)
            envp.push_back(setting.data());
        envp.push_back(nullptr);
        const bool ran = g_spawn_sync(nullptr, words, envp.data(), G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr);
        g_strfreev(words);
        return ran ? started() : "(not started)";
    }
    // Runs `line` as gnome-settings-daemon runs a custom shortcut's command
    // (through GLib's command-line launcher, which reads field codes); the
    // program it started and its arguments, as that program noted them.
    std::string runAsGnomeDoes(const std::string& line) const
    {
        fs::remove(home_ / "started");
        GAppInfo* command = g_app_info_create_from_commandline(line.c_str(), nullptr, G_APP_INFO_CREATE_NONE, nullptr);
        if (!command)
            return "(not a command line)";
        GAppLaunchContext* context = g_app_launch_context_new();
        for (const auto& [name, value] : user())
            g_app_launch_context_setenv(context, name.c_str(), value.c_str());
        const bool launched = g_app_info_launch(command, nullptr, context, nullptr);
        g_object_unref(context);
        g_object_unref(command);
        return launched ? started() : "(not launched)";
    }

    TempDir top_;
    TempDir home_;
    fs::path checkout_ = top_ / "Mirel's \"odd\" $HOME `x` 100% \\ here";
    std::optional<ChildHarness> bus_;
    std::string address_;
};

// The string that GSettings' text of a value (as `gsettings get` prints
// it) holds, read by GLib as GSettings reads it; none for another value.
std::optional<std::string> stringIn(const std::string& text)
{
    GVariant* value = g_variant_parse(G_VARIANT_TYPE_STRING, text.c_str(), nullptr, nullptr, nullptr);
    if (!value)
        return std::nullopt;
    std::string string = g_variant_get_string(value, nullptr);
    g_variant_unref(value);
    return string;
}

TEST_F(ShortcutScript, GnomeOnBindsTheChatAndOffTakesAwayMirelsAloneAndTheUsersStay)
{
    // The user has a custom shortcut of their own.
    const std::string theirs = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/";
    gsettingsSet(std::string(kMedia) + ".custom-keybinding:" + theirs, "name", "'Terminal'");
    gsettingsSet(std::string(kMedia) + ".custom-keybinding:" + theirs, "binding", "'<Super>t'");
    gsettingsSet(kMedia, "custom-keybindings", "['" + theirs + "']");

    struct Step {
        const char* name;
        std::vector<std::string> arguments;
        std::string said;
        std::string list;
        std::optional<std::string> binding; // Mirel's, none when it has none
    };
    const std::string both = "['" + theirs + "', '" + kMirelPath + "']";
    const std::vector<Step> steps = {
        {"on", {"on"}, "Ctrl+Alt+Space opens Mirel’s chat (GNOME’s custom shortcut “Open Mirel chat”).\n", both,
            "'<Control><Alt>space'"},
        {"on again, other keys", {"on", "Super+Shift+M"},
            "Super+Shift+M opens Mirel’s chat (GNOME’s custom shortcut “Open Mirel chat”).\n", both,
            "'<Super><Shift>m'"},
        {"off", {"off"}, "Mirel’s shortcut is off.\n", "['" + theirs + "']", std::nullopt},
        {"off again", {"off"}, "Mirel has no shortcut of GNOME’s.\n", "['" + theirs + "']", std::nullopt},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        Ran ran = shortcut("ubuntu:GNOME", step.arguments);
        EXPECT_EQ(ran.status, 0) << ran.errors;
        EXPECT_EQ(ran.output, step.said);
        EXPECT_EQ(ran.errors, "");
        EXPECT_EQ(gsettings(kMedia, "custom-keybindings"), step.list);
        EXPECT_EQ(custom(theirs, "binding"), "'<Super>t'");
        if (step.binding) {
            EXPECT_EQ(custom(kMirelPath, "binding"), *step.binding);
            auto written = stringIn(custom(kMirelPath, "command"));
            ASSERT_TRUE(written);
            // As GLib's launcher runs it, which reads a percent sign as the
            // start of a field code, and as GNOME 43's daemon does, which
            // does not: the installation's program, whose path holds one.
            EXPECT_EQ(runAsGnomeDoes(*written), program().string() + " --open-chat\n") << *written;
            EXPECT_EQ(runAsXfceDoes(*written), program().string() + " --open-chat\n") << *written;
            EXPECT_EQ(custom(kMirelPath, "name"), "'Open Mirel chat'");
        } else {
            EXPECT_EQ(custom(kMirelPath, "binding"), "''");
        }
    }
}

// Where Mirel's launcher names another installation (here the system's
// launcher, as an installation for all users puts it), the shortcut runs
// that installation's program, as the launcher does.
TEST_F(ShortcutScript, TheShortcutRunsWhatTheLauncherRuns)
{
    const fs::path installation = top_ / "for all users 50%";
    placeStandInDesktop(installation / "mirel-desktop");
    ChildHarness entry({.executable = "/bin/bash",
        .arguments = {"-c", "source \"$0\" && desktop_entry \"$1\"", (checkout_ / "scripts/desktop-entry.sh").string(),
            installation.string()}});
    testing::Ran written = finish(entry);
    ASSERT_EQ(written.status, 0);
    fs::create_directories(home_ / "system/applications");
    std::ofstream(home_ / "system/applications/com.mirel.Mirel.desktop") << written.output;

    Ran ran = shortcut("GNOME", {"on"});
    EXPECT_EQ(ran.status, 0) << ran.errors;
    auto bound = stringIn(custom(kMirelPath, "command"));
    ASSERT_TRUE(bound);
    EXPECT_EQ(runAsGnomeDoes(*bound), (installation / "mirel-desktop").string() + " --open-chat\n") << *bound;
    ran = shortcut("XFCE", {"on"});
    EXPECT_EQ(ran.status, 0) << ran.errors;
    EXPECT_EQ(runAsXfceDoes(xfceValue("/commands/custom/<Primary><Alt>space")),
        (installation / "mirel-desktop").string() + " --open-chat\n");
}

// A shortcut already on the keys, the user's own or one of GNOME's that
// the user set there, stays, is named, and Mirel's is not set.
TEST_F(ShortcutScript, GnomeKeysInUseStayAndAreNamed)
{
    const std::string theirs = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom3/";
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string taken; // who has the keys
    };
    const std::vector<Case> cases = {
        {"a custom shortcut of the user's",
            [&] {
                gsettingsSet(std::string(kMedia) + ".custom-keybinding:" + theirs, "name", "'Notes'");
                gsettingsSet(std::string(kMedia) + ".custom-keybinding:" + theirs, "binding", "'<Alt><Primary>Space'");
                gsettingsSet(kMedia, "custom-keybindings", "['" + theirs + "']");
            },
            "Your custom shortcut “Notes”"},
        {"one of GNOME's, set by the user",
            [&] { gsettingsSet("org.gnome.desktop.wm.keybindings", "switch-input-source", "['<Control><Alt>space']"); },
            "GNOME’s shortcut switch-input-source (org.gnome.desktop.wm.keybindings)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tool("gsettings", {"reset", kMedia, "custom-keybindings"});
        tool("gsettings", {"reset", "org.gnome.desktop.wm.keybindings", "switch-input-source"});
        c.arrange();
        const std::string list = gsettings(kMedia, "custom-keybindings");
        Ran ran = shortcut("GNOME", {"on"});
        EXPECT_EQ(ran.status, 1);
        EXPECT_EQ(ran.output, "");
        EXPECT_EQ(ran.errors,
            c.taken
                + " already uses Ctrl+Alt+Space: it stays, and Mirel’s shortcut is not set. Name other keys: bash "
                  "scripts/shortcut.sh on Super+M\n");
        EXPECT_EQ(gsettings(kMedia, "custom-keybindings"), list);
        EXPECT_EQ(custom(kMirelPath, "binding"), "''");
    }
}

TEST_F(ShortcutScript, XfceOnBindsTheChatAndOffTakesAwayMirelsAlone)
{
    xfceSet("/commands/custom/<Super>t", "xfce4-terminal");
    struct Step {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::string said;
        std::string errors;
        std::vector<std::string> present; // Mirel's properties, whose command opens its chat
        std::vector<std::string> absent;
    };
    const std::string ours = "/commands/custom/<Primary><Alt>space";
    const std::vector<Step> steps = {
        {"on", {"on"}, 0, "Ctrl+Alt+Space opens Mirel’s chat (an Xfce keyboard shortcut).\n", "", {ours}, {}},
        {"on other keys", {"on", "Ctrl+Shift+F12"}, 0,
            "Ctrl+Shift+F12 opens Mirel’s chat (an Xfce keyboard shortcut).\n", "",
            {"/commands/custom/<Primary><Shift>F12"}, {ours}},
        {"on keys the user's have", {"on", "Super+T"}, 1, "",
            "Your shortcut <Super>t (xfce4-terminal) already uses Super+T: it stays, and Mirel’s shortcut is not set. "
            "Name other keys: bash scripts/shortcut.sh on Super+M\n",
            {"/commands/custom/<Primary><Shift>F12"}, {}},
        {"off", {"off"}, 0, "Mirel’s shortcut is off.\n", "", {}, {"/commands/custom/<Primary><Shift>F12"}},
        {"off again", {"off"}, 0, "Mirel has no shortcut of Xfce’s.\n", "", {}, {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        Ran ran = shortcut("XFCE", step.arguments);
        EXPECT_EQ(ran.status, step.status) << ran.errors;
        EXPECT_EQ(ran.output, step.said);
        EXPECT_EQ(ran.errors, step.errors);
        // Property and value, with the padding between them as one space.
        std::string listed;
        std::istringstream lines(xfce());
        for (std::string line; std::getline(lines, line);) {
            auto gap = line.find(' ');
            auto value = line.find_first_not_of(' ', gap);
            listed += line.substr(0, gap) + " " + (value == std::string::npos ? "" : line.substr(value)) + "\n";
        }
        EXPECT_NE(listed.find("/commands/custom/<Super>t xfce4-terminal\n"), std::string::npos) << listed;
        for (const auto& property : step.present)
            EXPECT_EQ(runAsXfceDoes(xfceValue(property)), program().string() + " --open-chat\n") << property;
        for (const auto& property : step.absent)
            EXPECT_EQ(listed.find(property + " "), std::string::npos) << property << "\n" << listed;
    }
}

// Elsewhere, and asked wrongly, a sentence.
TEST_F(ShortcutScript, ElsewhereAndAskedWronglyASentence)
{
    struct Case {
        const char* desktop;
        std::vector<std::string> arguments;
        int status;
        std::string said;
        std::string errors;
    };
    const std::string usage
        = "Usage: bash scripts/shortcut.sh on [KEYS] | off (KEYS like Ctrl+Alt+Space, the default)\n";
    const std::vector<Case> cases = {
        // (followed by the command, which runs the program)
        {"LXQt", {"on"}, 1, "",
            "This desktop (LXQt) has no shortcut settings this script knows. Bind this command to a key in its own "
            "keyboard settings: "},
        {"KDE", {"on"}, 0,
            "KDE Plasma has Mirel’s shortcut through its global shortcuts portal: while Mirel runs, “Open Mirel "
            "chat” (Ctrl+Alt+Space unless Plasma chose other keys) is in System Settings, Shortcuts, where it can be "
            "changed.\n",
            ""},
        {"GNOME", {}, 2, "", usage},
        {"GNOME", {"off", "Super+M"}, 2, "", usage},
        {"GNOME", {"toggle"}, 2, "", usage},
        {"GNOME", {"on", "Ctrl+Hyper+X"}, 2, "",
            "Ctrl+Hyper+X names no keys: write modifiers (Ctrl, Alt, Shift, Super) and one key, joined by +, such as "
            "Ctrl+Alt+Space.\n"},
        {"GNOME", {"on", "Ctrl+'"}, 2, "",
            "Ctrl+' names no keys: write modifiers (Ctrl, Alt, Shift, Super) and one key, joined by +, such as "
            "Ctrl+Alt+Space.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.desktop) + " " + (c.arguments.empty() ? "" : c.arguments[0]));
        Ran ran = shortcut(c.desktop, c.arguments);
        EXPECT_EQ(ran.status, c.status);
        EXPECT_EQ(ran.output, c.said);
        if (c.errors.ends_with(": ")) {
            ASSERT_TRUE(ran.errors.starts_with(c.errors)) << ran.errors;
            std::string command = ran.errors.substr(c.errors.size());
            ASSERT_TRUE(command.ends_with("\n"));
            command.pop_back();
            EXPECT_EQ(runAsXfceDoes(command), program().string() + " --open-chat\n") << command;
        } else {
            EXPECT_EQ(ran.errors, c.errors);
        }
    }
    EXPECT_EQ(gsettings(kMedia, "custom-keybindings"), "@as []");
}

} // namespace
} // namespace mirel
