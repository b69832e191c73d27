// scripts/shortcut.sh against the desktops' real settings stores, each on a
// session bus of the test's own with its services (dconf for GNOME's
// GSettings, xfconfd and xfsettingsd on a display of the test's for Xfce):
// `on` writes a shortcut that runs mirel-desktop of the installation
// Mirel's launcher starts (the checkout's release installation when no
// launcher names another) to open the chat, wherever it lies, as GLib's
// command-line launcher runs it and as Xfce's daemon does, on the keys
// asked for; a shortcut of
// the user's or the desktop's on those keys stays and is named, with keys
// that are free there; `off` takes away Mirel's own and nothing else;
// keys that are no keys, and an Xfce without the daemon that carries its
// shortcuts out, set nothing; elsewhere a sentence says what to bind.
// Xfce's daemon carries the shortcut out here; whether GNOME does is the
// nested GNOME Shell test's (open_from_wayland_test.cpp).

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

#include "common/fs/files.h"
#include "common/process/process.h"
#include "tests/support/child_harness.h"
#include "tests/support/process_tree.h"
#include "tests/support/program_run.h"
#include "tests/support/wait_for.h"
#include "tests/support/xvfb.h"

namespace mirel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildHarness;
using testing::TempDir;
using testing::waitFor;

using testing::finish;
using testing::Ran;

constexpr const char* kMedia = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* kMirelPath = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/mirel/";
constexpr const char* kUsersPaths = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom";

// A stand-in for mirel-desktop at `program`, which notes each run (the
// program as it was started and its arguments, a line).
void placeStandInDesktop(const fs::path& program)
{
    fs::create_directories(program.parent_path());
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$0 $*\" >>\"$MIREL_TEST_RUNS\"\n";
    fs::permissions(program, fs::perms::owner_all);
}

// `text` as GSettings' text of a string value, as GLib writes it.
std::string gvariantText(const std::string& text)
{
    GVariant* value = g_variant_ref_sink(g_variant_new_string(text.c_str()));
    gchar* printed = g_variant_print(value, FALSE);
    std::string written = printed;
    g_free(printed);
    g_variant_unref(value);
    return written;
}

// What the script says when it leaves a shortcut on the keys asked for,
// naming keys that are free, or none.
std::string taken(const std::string& holder, const std::string& keys, const std::optional<std::string>& free)
{
    return holder + " already uses " + keys + ": it stays, and Mirel’s shortcut is not set. "
        + (free ? "Name keys that are free here: bash scripts/shortcut.sh on " + *free
                : std::string("Name other keys: bash scripts/shortcut.sh on KEYS"))
        + "\n";
}

// A checkout holding the script, in a folder whose name holds what a
// command line's quoting reserves (a percent sign among it), with a
// stand-in for mirel-desktop in its release installation, and a user whose
// settings live on a session bus of the test's, its services started as the
// session starts them.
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
            {"MIREL_TEST_RUNS", runs().string()}};
    }
    std::vector<std::pair<std::string, std::string>> session(const std::string& desktop) const
    {
        auto environment = user();
        environment.push_back({"DBUS_SESSION_BUS_ADDRESS", address_});
        environment.push_back({"XDG_CURRENT_DESKTOP", desktop});
        if (display_)
            environment.push_back({"DISPLAY", display_->display()});
        return environment;
    }

    Ran shortcut(const std::string& desktop, std::vector<std::string> arguments,
        std::vector<std::pair<std::string, std::string>> more = {})
    {
        arguments.insert(arguments.begin(), (checkout_ / "scripts/shortcut.sh").string());
        auto environment = session(desktop);
        environment.insert(environment.end(), more.begin(), more.end());
        ChildHarness script({.executable = "/bin/bash",
            .arguments = arguments,
            .environment = environment,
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
    // The user's own custom shortcuts, names and keys as GNOME's settings
    // write them, in place of those there were.
    void usersGnomeShortcuts(const std::vector<std::pair<std::string, std::string>>& shortcuts)
    {
        std::string list;
        for (std::size_t n = 0; n < shortcuts.size(); ++n) {
            const std::string path = kUsersPaths + std::to_string(n) + "/";
            gsettingsSet(std::string(kMedia) + ".custom-keybinding:" + path, "name", gvariantText(shortcuts[n].first));
            gsettingsSet(std::string(kMedia) + ".custom-keybinding:" + path, "binding", gvariantText(shortcuts[n].second));
            list += (list.empty() ? "'" : ", '") + path + "'";
        }
        gsettingsSet(kMedia, "custom-keybindings", "[" + list + "]");
    }
    // The shortcuts of Xfce's channel, "property value" a line, with the
    // padding between them as one space.
    std::string xfce()
    {
        ChildHarness run({.executable = *findExecutable("xfconf-query"),
            .arguments = {"-c", "xfce4-keyboard-shortcuts", "-l", "-v"},
            .environment = session("XFCE"),
            .captureStandardError = true});
        std::string listed;
        std::istringstream lines(finish(run).output);
        for (std::string line; std::getline(lines, line);) {
            auto gap = line.find(' ');
            auto value = line.find_first_not_of(' ', gap);
            listed += line.substr(0, gap) + " " + (value == std::string::npos ? "" : line.substr(value)) + "\n";
        }
        return listed;
    }
    void xfceSet(const std::string& property, const std::string& value)
    {
        tool("xfconf-query", {"-c", "xfce4-keyboard-shortcuts", "-p", property, "-n", "-t", "string", "-s", value});
    }
    // Xfce's settings daemon, which carries out its keyboard shortcuts, on a
    // display of the test's, as an Xfce session starts it; once it has
    // taken over the channel (at its first start it writes Xfce's own
    // shortcuts there, as the user's to change).
    void startXfceSettingsDaemon()
    {
        auto daemon = findExecutable("xfsettingsd");
        if (!daemon)
            GTEST_SKIP() << "xfsettingsd (xfce4-settings) is not installed";
        display_ = testing::XvfbServer::start({{800, 600}});
        ASSERT_TRUE(display_) << "no X server";
        xfsettingsd_.emplace(ChildHarness::Options{.executable = *daemon,
            .arguments = {"--no-daemon"},
            .environment = session("XFCE"),
            .captureStandardError = true});
        ASSERT_TRUE(waitFor([&] { return xfce().find("/commands/custom/override true\n") != std::string::npos; }, 60s))
            << "xfsettingsd did not take over the shortcuts:\n" << xfsettingsd_->standardError();
    }
    // Keys pressed on the test's display as a keyboard presses them.
    void press(const std::string& keys)
    {
        ChildHarness run({.executable = *findExecutable("xdotool"),
            .arguments = {"key", keys},
            .environment = {{"DISPLAY", display_->display()}},
            .captureStandardError = true});
        EXPECT_EQ(finish(run).status, 0);
    }
    // The runs of the stand-in programs so far.
    std::vector<std::string> started() const
    {
        std::vector<std::string> lines;
        std::ifstream in(runs());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // The checkout's own installation's program, and its run to open the
    // chat as a stand-in notes it.
    fs::path program() const { return checkout_ / "build-release/bundle/mirel-desktop"; }
    std::string openChat() const { return program().string() + " --open-chat"; }
    // The one run of a stand-in that `run` brought about (a command run as
    // a desktop runs it), within a minute.
    template <typename Run>
    std::string ranBy(Run run) const
    {
        fs::remove(runs());
        if (!run())
            return "(not started)";
        waitFor([&] { return !started().empty(); }, 60s);
        auto lines = started();
        return lines.size() == 1 ? lines[0] : "(" + std::to_string(lines.size()) + " runs)";
    }
    // Runs `line` as gnome-settings-daemon's custom shortcuts may: through
    // GLib's command-line launcher, which reads a percent sign as the start
    // of a field code.
    std::string runAsGLibDoes(const std::string& line) const
    {
        return ranBy([&] {
            GAppInfo* command
                = g_app_info_create_from_commandline(line.c_str(), nullptr, G_APP_INFO_CREATE_NONE, nullptr);
            if (!command)
                return false;
            GAppLaunchContext* context = g_app_launch_context_new();
            for (const auto& [name, value] : user())
                g_app_launch_context_setenv(context, name.c_str(), value.c_str());
            const bool launched = g_app_info_launch(command, nullptr, context, nullptr);
            g_object_unref(context);
            g_object_unref(command);
            return launched;
        });
    }
    // Runs `line` as a shortcut daemon that takes it as the shell's quoting
    // reads it (g_shell_parse_argv) does: GNOME 43's, Xfce's.
    std::string runAsWords(const std::string& line) const
    {
        return ranBy([&] {
            gchar** words = nullptr;
            if (!g_shell_parse_argv(line.c_str(), nullptr, &words, nullptr))
                return false;
            std::vector<std::string> environment;
            for (const auto& [name, value] : user())
                environment.push_back(name + "=" + value);
            environment.push_back("PATH=/usr/bin:/bin");
            std::vector<gchar*> envp;
            for (auto& setting : environment)
                envp.push_back(setting.data());
            envp.push_back(nullptr);
            const bool ran = g_spawn_sync(nullptr, words, envp.data(), G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                nullptr, nullptr, nullptr, nullptr);
            g_strfreev(words);
            return ran;
        });
    }
    fs::path runs() const { return home_ / "runs"; }

    TempDir top_;
    TempDir home_;
    fs::path checkout_ = top_ / "Mirel's \"odd\" $HOME `x` 100% \\ here";
    std::optional<ChildHarness> bus_;
    std::string address_;
    std::unique_ptr<testing::XvfbServer> display_;
    std::optional<ChildHarness> xfsettingsd_;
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
    const std::string theirs = std::string(kUsersPaths) + "0/";
    usersGnomeShortcuts({{"Terminal", "<Super>t"}});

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
        // The other keys the documents name, free on GNOME as it comes.
        {"on again, other keys", {"on", "Ctrl+Alt+M"},
            "Ctrl+Alt+M opens Mirel’s chat (GNOME’s custom shortcut “Open Mirel chat”).\n", both,
            "'<Control><Alt>m'"},
        {"on again, keys with Super and Shift", {"on", "Super+Shift+M"},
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
            // Read as GLib's launcher reads a command line and as GNOME 43's
            // daemon does: the installation's program, whose path holds a
            // percent sign.
            EXPECT_EQ(runAsGLibDoes(*written), openChat()) << *written;
            EXPECT_EQ(runAsWords(*written), openChat()) << *written;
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
    Ran written = finish(entry);
    ASSERT_EQ(written.status, 0);
    fs::create_directories(home_ / "system/applications");
    std::ofstream(home_ / "system/applications/com.mirel.Mirel.desktop") << written.output;

    Ran ran = shortcut("GNOME", {"on"});
    EXPECT_EQ(ran.status, 0) << ran.errors;
    auto bound = stringIn(custom(kMirelPath, "command"));
    ASSERT_TRUE(bound);
    EXPECT_EQ(runAsGLibDoes(*bound), (installation / "mirel-desktop").string() + " --open-chat") << *bound;
}

// A shortcut already on the keys, the user's own or one of GNOME's (as it
// comes, or as the user set it), stays, is named as the user named it, and
// Mirel's is not set; the keys the sentence names instead are free: `on`
// takes them.
TEST_F(ShortcutScript, GnomeKeysInUseStayAndAreNamedWithKeysThatAreFree)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> users; // name and keys of each
        std::optional<std::string> gnomes;                     // switch-input-source, as the user set it
        std::string keys;
        std::string holder;
        std::optional<std::string> free;
    };
    const std::vector<Case> cases = {
        {"a custom shortcut of the user's", {{"Notes", "<Alt><Primary>Space"}}, std::nullopt, "Ctrl+Alt+Space",
            "Your custom shortcut “Notes”", "Ctrl+Alt+M"},
        {"one of GNOME's, set by the user", {}, "['<Control><Alt>space']", "Ctrl+Alt+Space",
            "GNOME’s shortcut switch-input-source (org.gnome.desktop.wm.keybindings)", "Ctrl+Alt+M"},
        {"one of GNOME's as it comes", {}, std::nullopt, "Super+M",
            "GNOME’s shortcut toggle-message-tray (org.gnome.shell.keybindings)", "Ctrl+Alt+Space"},
        {"one of GNOME's media keys as it comes", {}, std::nullopt, "Super+O",
            "GNOME’s shortcut rotate-video-lock-static (org.gnome.settings-daemon.plugins.media-keys)",
            "Ctrl+Alt+Space"},
        {"a name with a single quote", {{"Term's", "<Super>t"}}, std::nullopt, "Super+T",
            "Your custom shortcut “Term's”", "Ctrl+Alt+Space"},
        {"a name with both quotes, a backslash and a line break",
            {{"Joe's \"notes\" \\ n\nmore", "<Super>j"}}, std::nullopt, "Super+J",
            "Your custom shortcut “Joe's \"notes\" \\ n\nmore”", "Ctrl+Alt+Space"},
        {"the first keys it would name taken too",
            {{"Notes", "<Primary><Alt>space"}, {"Mail", "<Control><Alt>M"}}, std::nullopt, "Ctrl+Alt+Space",
            "Your custom shortcut “Notes”", "Super+Shift+M"},
        {"every key it would name taken",
            {{"Notes", "<Primary><Alt>space"}, {"Mail", "<Control><Alt>m"}, {"Music", "<Shift><Super>m"},
                {"Maps", "<Super><Control>m"}, {"Files", "<Control><Shift>F12"}},
            std::nullopt, "Ctrl+Alt+Space", "Your custom shortcut “Notes”", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tool("gsettings", {"reset", "org.gnome.desktop.wm.keybindings", "switch-input-source"});
        usersGnomeShortcuts(c.users);
        if (c.gnomes)
            gsettingsSet("org.gnome.desktop.wm.keybindings", "switch-input-source", *c.gnomes);
        const std::string list = gsettings(kMedia, "custom-keybindings");
        Ran ran = shortcut("GNOME", c.keys == "Ctrl+Alt+Space" ? std::vector<std::string>{"on"}
                                                               : std::vector<std::string>{"on", c.keys});
        EXPECT_EQ(ran.status, 1);
        EXPECT_EQ(ran.output, "");
        EXPECT_EQ(ran.errors, taken(c.holder, c.keys, c.free));
        EXPECT_EQ(gsettings(kMedia, "custom-keybindings"), list);
        EXPECT_EQ(custom(kMirelPath, "binding"), "''");
        if (c.free) {
            ran = shortcut("GNOME", {"on", *c.free});
            EXPECT_EQ(ran.status, 0) << ran.errors;
            EXPECT_EQ(shortcut("GNOME", {"off"}).status, 0);
        }
    }
}

// Under Xfce's settings daemon: `on` binds the chat, which the keys then
// open, each time they are pressed; a shortcut on the keys, the user's or
// one of Xfce's own (those the daemon took over, and the window manager's
// that wait for it), stays and is named with keys that are free there;
// `off` takes away Mirel's alone.
TEST_F(ShortcutScript, XfceOnBindsTheChatWhichTheKeysOpenAndOffTakesAwayMirelsAlone)
{
    ASSERT_NO_FATAL_FAILURE(startXfceSettingsDaemon());
    if (IsSkipped())
        return;
    xfceSet("/commands/custom/<Super>t", "xfce4-terminal");
    struct Step {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::string said;
        std::string errors;
        std::vector<std::string> present; // Mirel's properties
        std::vector<std::string> absent;
        std::string pressed; // the keys that open the chat now, as xdotool names them
    };
    const std::string ours = "/commands/custom/<Primary><Alt>space";
    const std::string documents = "/commands/custom/<Primary><Alt>m";
    const std::vector<Step> steps = {
        {"on", {"on"}, 0, "Ctrl+Alt+Space opens Mirel’s chat (an Xfce keyboard shortcut).\n", "",
            {ours}, {}, "ctrl+alt+space"},
        // The other keys the documents name, free on Xfce as it comes.
        {"on other keys", {"on", "Ctrl+Alt+M"}, 0, "Ctrl+Alt+M opens Mirel’s chat (an Xfce keyboard shortcut).\n",
            "", {documents}, {ours}, "ctrl+alt+m"},
        {"on keys the user's have", {"on", "Super+T"}, 1, "",
            taken("Your shortcut <Super>t (xfce4-terminal)", "Super+T", "Ctrl+Alt+Space"),
            {documents}, {}, "ctrl+alt+m"},
        {"on keys of Xfce's the daemon took over", {"on", "Super+E"}, 1, "",
            taken("Xfce’s shortcut <Super>e (thunar)", "Super+E", "Ctrl+Alt+Space"), {documents},
            {}, "ctrl+alt+m"},
        {"on keys of Xfce's window manager", {"on", "Alt+F4"}, 1, "",
            taken("Xfce’s shortcut <Alt>F4 (close_window_key)", "Alt+F4", "Ctrl+Alt+Space"),
            {documents}, {}, "ctrl+alt+m"},
        {"off", {"off"}, 0, "Mirel’s shortcut is off.\n", "", {}, {documents}, ""},
        {"off again", {"off"}, 0, "Mirel has no shortcut of Xfce’s.\n", "", {}, {}, ""},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        Ran ran = shortcut("XFCE", step.arguments);
        EXPECT_EQ(ran.status, step.status) << ran.errors;
        EXPECT_EQ(ran.output, step.said);
        EXPECT_EQ(ran.errors, step.errors);
        const std::string listed = xfce();
        EXPECT_NE(listed.find("/commands/custom/<Super>t xfce4-terminal\n"), std::string::npos) << listed;
        for (const auto& property : step.present)
            EXPECT_NE(listed.find(property + " "), std::string::npos) << property << "\n" << listed;
        for (const auto& property : step.absent)
            EXPECT_EQ(listed.find(property + " "), std::string::npos) << property << "\n" << listed;
        if (step.pressed.empty())
            continue;
        // The daemon takes a new shortcut a moment after it is set: pressed
        // again until it has; then each press opens the chat once.
        const std::size_t before = started().size();
        ASSERT_TRUE(waitFor(
            [&] {
                press(step.pressed);
                return waitFor([&] { return started().size() > before; }, 3s);
            },
            60s))
            << "the keys never ran mirel-desktop";
        int opened = 0;
        for (int round = 0; round < 5; ++round) {
            const std::size_t now = started().size();
            press(step.pressed);
            opened += waitFor([&] { return started().size() > now; }, 60s) ? 1 : 0;
        }
        EXPECT_EQ(opened, 5);
        for (const auto& run : started())
            EXPECT_EQ(run, openChat());
    }
}

// Without Xfce's settings daemon nothing carries a shortcut out, and one
// set then would be lost when the daemon first starts (it writes Xfce's own
// in place of the channel's): the sentence says what is missing, and
// nothing is set.
TEST_F(ShortcutScript, XfceWithoutItsSettingsDaemonSetsNothingAndSaysWhatIsMissing)
{
    // A PATH that holds every program of this machine's but the daemon.
    const fs::path programs = home_ / "programs";
    fs::create_directories(programs);
    for (const auto& entry : fs::directory_iterator("/usr/bin")) {
        if (entry.path().filename() != "xfsettingsd")
            fs::create_symlink(entry.path(), programs / entry.path().filename());
    }
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> environment;
        std::string errors;
        bool installed;
    };
    const std::vector<Case> cases = {
        {"installed, not running", {},
            "Xfce’s keyboard shortcuts are carried out by xfsettingsd, which does not run in this session: Mirel’s "
            "shortcut is not set. Log in to Xfce again (or start xfsettingsd), then run this script again.\n",
            true},
        {"not installed", {{"PATH", programs.string()}},
            "Xfce’s keyboard shortcuts are carried out by xfsettingsd, which is not installed: Mirel’s shortcut is not "
            "set. Install it (Debian’s package xfce4-settings: sudo apt-get install xfce4-settings), log in to Xfce "
            "again, then run this script again.\n",
            false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.installed && !findExecutable("xfsettingsd"))
            continue;
        Ran ran = shortcut("XFCE", {"on"}, c.environment);
        EXPECT_EQ(ran.status, 1);
        EXPECT_EQ(ran.output, "");
        EXPECT_EQ(ran.errors, c.errors);
        EXPECT_EQ(xfce().find("start.sh"), std::string::npos) << xfce();
    }
}

// Elsewhere, and asked wrongly, a sentence; keys that are no keys set
// nothing, on either desktop.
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
    auto noKeys = [](const std::string& shown) {
        return shown
            + " names no keys: write modifiers (Ctrl, Alt, Shift, Super) and one key, joined by +, such as "
              "Ctrl+Alt+Space.\n";
    };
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
        {"GNOME", {"on", "Ctrl+Hyper+X"}, 2, "", noKeys("Ctrl+Hyper+X")},
        {"GNOME", {"on", "Ctrl+'"}, 2, "", noKeys("Ctrl+'")},
        {"GNOME", {"on", "Ctrl+Alt+"}, 2, "", noKeys("Ctrl+Alt+")},
        {"XFCE", {"on", "Ctrl+Alt+"}, 2, "", noKeys("Ctrl+Alt+")},
        {"GNOME", {"on", "Ctrl+Alt"}, 2, "", noKeys("Ctrl+Alt")},
        {"GNOME", {"on", "+Space"}, 2, "", noKeys("+Space")},
        {"GNOME", {"on", "Ctrl++Space"}, 2, "", noKeys("Ctrl++Space")},
        {"GNOME", {"on", ""}, 2, "", noKeys("''")},
        {"GNOME", {"on", "Ctrl+Alt+Space\nSuper+T"}, 2, "", noKeys("$'Ctrl+Alt+Space\\nSuper+T'")},
        {"XFCE", {"on", "Ctrl+Alt+Space\nSuper+T"}, 2, "", noKeys("$'Ctrl+Alt+Space\\nSuper+T'")},
        {"XFCE", {"on", "Super+T\n"}, 2, "", noKeys("$'Super+T\\n'")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.desktop) + " " + (c.arguments.empty() ? "" : c.arguments[0])
            + (c.arguments.size() > 1 ? " " + c.arguments[1] : ""));
        Ran ran = shortcut(c.desktop, c.arguments);
        EXPECT_EQ(ran.status, c.status);
        EXPECT_EQ(ran.output, c.said);
        if (c.errors.ends_with(": ")) {
            ASSERT_TRUE(ran.errors.starts_with(c.errors)) << ran.errors;
            std::string command = ran.errors.substr(c.errors.size());
            ASSERT_TRUE(command.ends_with("\n"));
            command.pop_back();
            EXPECT_EQ(runAsWords(command), openChat()) << command;
        } else {
            EXPECT_EQ(ran.errors, c.errors);
        }
    }
    EXPECT_EQ(gsettings(kMedia, "custom-keybindings"), "@as []");
    EXPECT_EQ(xfce().find("/commands/custom/"), std::string::npos) << xfce();
}

} // namespace
} // namespace mirel
