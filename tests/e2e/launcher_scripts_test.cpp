// Mirel's launcher and its start at login, as the desktop finds them:
// scripts/install-launcher.sh puts the desktop entry and the icon files the
// build drew where desktops look for them, and scripts/autostart.sh turns
// the XDG autostart entry on and off. Each entry passes Debian's
// desktop-file-validate, says that Mirel has one window and, launched as
// GNOME launches one (`gio launch`, and GLib's launch of an entry's
// action), runs its installation's mirel-desktop, wherever that lies, its
// actions with their option; the start at login runs the installation the
// launcher the desktop finds names. A file of the user's of the same name is never replaced or
// removed, and what stands in the way (a file where a folder belongs, a
// full disk, a read-only icon folder) is said in a sentence, with nothing
// half written left behind and the rest installed.

#include <gtest/gtest.h>

#include <gio/gdesktopappinfo.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/process/process.h"
#include "tests/support/child_harness.h"
#include "tests/support/program_run.h"
#include "tests/support/shell_command.h"
#include "tests/support/wait_for.h"

namespace mirel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempDir;

constexpr const char* kAppId = "com.mirel.Mirel";

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

using testing::Ran;

// The icon files the build drew, in the icon theme's layout.
fs::path builtIcons()
{
    return testing::buildDirectory() / "bundle/resources/icons/hicolor";
}

// A stand-in for mirel-desktop at `program`, which notes that it ran, with
// what.
void placeStandInDesktop(const fs::path& program)
{
    fs::create_directories(program.parent_path());
    std::ofstream(program) << "#!/bin/sh\necho \"$0\" \"$@\" >>\"$STARTED\"\n";
    fs::permissions(program, fs::perms::owner_all);
}

// A checkout of Mirel's scripts in a folder of its own (`name`, which may
// hold any character a folder's name may), with the build's icons and a
// stand-in for mirel-desktop in its release installation, and the folders
// of a user of its own.
class Checkout {
public:
    explicit Checkout(const std::string& name = "mirel")
        : top_(folder_ / name)
    {
        fs::create_directories(top_ / "scripts");
        for (const char* script : {"install-launcher.sh", "autostart.sh", "desktop-entry.sh", "mirel-folders.sh"})
            fs::copy_file(testing::sourceDirectory() / "scripts" / script, top_ / "scripts" / script);
        placeStandInDesktop(bundle() / "mirel-desktop");
        fs::create_directories(bundle() / "resources/icons");
        fs::copy(builtIcons(), bundle() / "resources/icons/hicolor", fs::copy_options::recursive);
    }

    const fs::path& top() const { return top_; }
    fs::path bundle() const { return top_ / "build-release/bundle"; }
    fs::path dataHome() const { return home_ / "data"; }
    fs::path configHome() const { return home_ / "config"; }
    fs::path launcher() const { return dataHome() / "applications" / (std::string(kAppId) + ".desktop"); }
    fs::path autostart() const { return configHome() / "autostart" / (std::string(kAppId) + ".desktop"); }
    fs::path icon(const std::string& size) const
    {
        return dataHome() / "icons/hicolor" / size / "apps" / (std::string(kAppId) + ".png");
    }
    fs::path started() const { return home_ / "started"; }
    // The folders of the system's entries (XDG_DATA_DIRS): none of Mirel's
    // unless a test puts one there.
    fs::path systemData() const { return home_ / "system"; }
    std::vector<std::pair<std::string, std::string>> environment() const
    {
        return {{"HOME", home_.path().string()}, {"XDG_DATA_HOME", dataHome().string()},
            {"XDG_CONFIG_HOME", configHome().string()}, {"XDG_DATA_DIRS", systemData().string()},
            {"STARTED", started().string()}};
    }

    // One of the checkout's scripts with `arguments`, started, through
    // `wrapper` (a shell command line that ends by running "$@") when given.
    std::unique_ptr<testing::ChildHarness> start(
        const std::string& script, std::vector<std::string> arguments, const std::string& wrapper = "") const
    {
        std::vector<std::string> command{"/bin/bash", (top_ / "scripts" / script).string()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        if (!wrapper.empty())
            command.insert(command.begin(), {"/bin/bash", "-c", wrapper, "wrapper"});
        return std::make_unique<testing::ChildHarness>(testing::ChildHarness::Options{.executable = command.front(),
            .arguments = std::vector<std::string>(command.begin() + 1, command.end()),
            .environment = environment(),
            .captureStandardError = true});
    }
    // What a script started so did, once it has ended.
    static Ran finish(testing::ChildHarness& child) { return testing::finish(child); }
    Ran run(const std::string& script, std::vector<std::string> arguments, const std::string& wrapper = "") const
    {
        return finish(*start(script, std::move(arguments), wrapper));
    }

    // Launches the entry `file` as GNOME launches one; true once the
    // stand-in mirel-desktop at `program` (this checkout's) ran.
    bool launches(const fs::path& file, const std::optional<fs::path>& program = std::nullopt) const
    {
        fs::remove(started());
        testing::ChildHarness gio({.executable = "/usr/bin/gio",
            .arguments = {"launch", file.string()},
            .environment = environment(),
            .captureStandardError = true});
        return ranWith("", program);
    }
    // Launches the action `action` of the entry `file` as GLib launches an
    // entry's action (GNOME's dash on a right click); true once the stand-in
    // mirel-desktop ran with `option`.
    bool launchesAction(const fs::path& file, const std::string& action, const std::string& option) const
    {
        fs::remove(started());
        GDesktopAppInfo* entry = g_desktop_app_info_new_from_filename(file.c_str());
        if (!entry)
            return false;
        GAppLaunchContext* context = g_app_launch_context_new();
        for (const auto& [name, value] : environment())
            g_app_launch_context_setenv(context, name.c_str(), value.c_str());
        g_desktop_app_info_launch_action(entry, action.c_str(), context);
        g_object_unref(context);
        g_object_unref(entry);
        return ranWith(" " + option);
    }
    // Whether the stand-in mirel-desktop at `program` (this checkout's) ran,
    // with `arguments`.
    bool ranWith(const std::string& arguments, const std::optional<fs::path>& program = std::nullopt) const
    {
        const std::string expected = program.value_or(bundle() / "mirel-desktop").string() + arguments + "\n";
        return testing::waitFor([&] { return readFile(started()) == expected; }, 30s);
    }

private:
    TempDir folder_;
    TempDir home_;
    fs::path top_;
};

// What Debian's desktop-file-validate says of the entry `file`: nothing,
// and success, for one it accepts.
Ran validated(const fs::path& file)
{
    testing::ChildHarness validate({.executable = "/usr/bin/desktop-file-validate",
        .arguments = {file.string()},
        .captureStandardError = true});
    return Checkout::finish(validate);
}

// The value of `key` in the entry `text`, none when it has no such line.
std::optional<std::string> keyOf(const std::string& text, const std::string& key)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(key + "="))
            return line.substr(key.size() + 1);
    }
    return std::nullopt;
}

// The launcher names this installation and its icon, files its windows by
// their class, says that Mirel has one window, and carries each size of the
// icon the build drew; it starts the installation's program itself, also in
// a folder whose name holds every character the entry's quoting reserves.
TEST(Launcher, StartsItsInstallationAndCarriesItsIconWhereverItLies)
{
    ASSERT_TRUE(fs::is_directory(builtIcons())) << "the build drew no icons";
    for (const std::string name : {"mirel", "Mirel's \"odd\" $HOME `x` 100% \\ tab\there"}) {
        SCOPED_TRACE(name);
        Checkout checkout(name);
        Ran ran = checkout.run("install-launcher.sh", {checkout.bundle().string()});
        ASSERT_EQ(ran.status, 0) << ran.errors;
        EXPECT_EQ(ran.errors, "Mirel’s launcher: " + checkout.launcher().string() + "\n");

        const std::string entry = readFile(checkout.launcher());
        EXPECT_EQ(keyOf(entry, "Type"), "Application");
        EXPECT_EQ(keyOf(entry, "Name"), "Mirel");
        EXPECT_EQ(keyOf(entry, "Icon"), kAppId);
        EXPECT_EQ(keyOf(entry, "StartupWMClass"), "Mirel");
        EXPECT_EQ(keyOf(entry, "X-GNOME-SingleWindow"), "true");
        EXPECT_TRUE(keyOf(entry, "X-Mirel-Installation")) << entry;
        int sizes = 0;
        for (const auto& size : fs::directory_iterator(builtIcons())) {
            const std::string side = size.path().filename().string();
            SCOPED_TRACE(side);
            ++sizes;
            EXPECT_EQ(readFile(checkout.icon(side)), readFile(size.path() / "apps" / (std::string(kAppId) + ".png")));
        }
        EXPECT_GE(sizes, 4);
        Ran validation = validated(checkout.launcher());
        EXPECT_EQ(validation.status, 0) << validation.output << validation.errors;
        EXPECT_EQ(validation.output + validation.errors, "") << entry;
        EXPECT_TRUE(checkout.launches(checkout.launcher())) << entry;
        // Its actions, offered on a right click, start it with their option.
        EXPECT_EQ(keyOf(entry, "Actions"), "open-chat;quit;");
        EXPECT_TRUE(checkout.launchesAction(checkout.launcher(), "open-chat", "--open-chat")) << entry;
        EXPECT_TRUE(checkout.launchesAction(checkout.launcher(), "quit", "--quit")) << entry;

        // Again: nothing changes, and nothing is said.
        const auto written = fs::last_write_time(checkout.launcher());
        ran = checkout.run("install-launcher.sh", {checkout.bundle().string()});
        EXPECT_EQ(ran.status, 0);
        EXPECT_EQ(ran.errors, "");
        EXPECT_EQ(fs::last_write_time(checkout.launcher()), written);
    }
}

// `on` writes the autostart entry, which starts the installation's
// mirel-desktop as the launcher does; `off` removes it; each says where
// Mirel stands, and says it again when asked twice.
TEST(Autostart, OnAndOffByOneCommand)
{
    Checkout checkout("Mirel's \"odd\" $HOME 100%");
    Ran ran = checkout.run("autostart.sh", {"on"});
    ASSERT_EQ(ran.status, 0) << ran.errors;
    EXPECT_EQ(ran.output, "Mirel starts at login: " + checkout.autostart().string() + "\n");
    EXPECT_EQ(keyOf(readFile(checkout.autostart()), "StartupWMClass"), "Mirel");
    Ran validation = validated(checkout.autostart());
    EXPECT_EQ(validation.status, 0) << validation.output << validation.errors;
    EXPECT_EQ(validation.output + validation.errors, "");
    EXPECT_TRUE(checkout.launches(checkout.autostart()));
    ran = checkout.run("autostart.sh", {"on"});
    EXPECT_EQ(ran.status, 0) << ran.errors;

    ran = checkout.run("autostart.sh", {"off"});
    EXPECT_EQ(ran.status, 0) << ran.errors;
    EXPECT_EQ(ran.output, "Mirel no longer starts at login.\n");
    EXPECT_FALSE(fs::exists(checkout.autostart()));
    ran = checkout.run("autostart.sh", {"off"});
    EXPECT_EQ(ran.status, 0) << ran.errors;
    EXPECT_EQ(ran.output, "Mirel does not start at login.\n");

    for (const std::vector<std::string>& wrong : {std::vector<std::string>{}, {"yes"}, {"on", "off"}}) {
        ran = checkout.run("autostart.sh", wrong);
        EXPECT_EQ(ran.status, 2);
        EXPECT_EQ(ran.errors, "Usage: bash scripts/autostart.sh on|off (start Mirel at login, or no longer)\n");
    }
}

// The start at login runs what Mirel's launcher runs: the installation the
// launcher the desktop finds names (the user's own first, then the
// system's, as an installation for all users puts it), when its program is
// there; else the checkout's own release installation.
TEST(Autostart, RunsTheInstallationTheLauncherNames)
{
    struct Case {
        const char* name;
        // Where the entry found names an installation, and whether the user's
        // launcher or the system's does; whether the installation's program
        // is there; an entry of the user's own (not Mirel's) in front.
        bool userLauncher;
        bool systemLauncher;
        bool programThere;
        bool usersOwnEntry;
        bool checkoutsOwn; // the start runs the checkout's installation
    };
    const std::vector<Case> cases = {
        {"no launcher", false, false, true, false, true},
        {"the user's launcher", true, false, true, false, false},
        {"the system's launcher", false, true, true, false, false},
        {"the system's launcher, its program gone", false, true, false, false, true},
        {"an entry of the user's own before the system's launcher", false, true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Checkout checkout;
        TempDir other;
        const fs::path installation = other / "Mirel for \"all\" \\ 100%\tusers";
        fs::create_directories(installation / "resources/icons");
        fs::copy(builtIcons(), installation / "resources/icons/hicolor", fs::copy_options::recursive);
        if (c.programThere)
            placeStandInDesktop(installation / "mirel-desktop");
        const std::string toTheSystem = "XDG_DATA_HOME=" + checkout.systemData().string() + " exec \"$@\"";
        if (c.userLauncher) {
            ASSERT_EQ(checkout.run("install-launcher.sh", {installation.string()}).status, 0);
        }
        if (c.systemLauncher) {
            ASSERT_EQ(checkout.run("install-launcher.sh", {installation.string()}, toTheSystem).status, 0);
        }
        if (c.usersOwnEntry) {
            fs::create_directories(checkout.launcher().parent_path());
            std::ofstream(checkout.launcher()) << "[Desktop Entry]\nType=Application\nName=Mine\nExec=true\n";
        }
        Ran ran = checkout.run("autostart.sh", {"on"});
        ASSERT_EQ(ran.status, 0) << ran.errors;
        EXPECT_TRUE(checkout.launches(checkout.autostart(),
            c.checkoutsOwn ? checkout.bundle() / "mirel-desktop" : installation / "mirel-desktop"))
            << readFile(checkout.autostart());
    }
}

// A file of the user's where one of Mirel's belongs stays as it was, the
// same for a link (never followed), a folder and a special file; the
// scripts say so, and install what else they can.
TEST(Launcher, AUsersOwnFileOfTheSameNameStays)
{
    struct Case {
        const char* name;
        // Puts the user's thing at `at`; `elsewhere` is a folder of the user's.
        std::function<void(const fs::path& at, const fs::path& elsewhere)> arrange;
        const char* said; // after the file's name
    };
    const std::vector<Case> cases = {
        {"a file of the user's",
            [](const fs::path& at, const fs::path&) { std::ofstream(at) << "[Desktop Entry]\nName=My own\n"; },
            " was not written by Mirel: left as it is."},
        {"a link to a file of the user's",
            [](const fs::path& at, const fs::path& elsewhere) {
                std::ofstream(elsewhere / "mine") << "mine\n";
                fs::create_symlink(elsewhere / "mine", at);
            },
            " is a symbolic link, not Mirel’s file: left as it is."},
        {"a folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); },
            " is a folder, not Mirel’s file: left as it is."},
        {"a named pipe", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
            " is a special file, not Mirel’s file: left as it is."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Checkout checkout;
        TempDir elsewhere;
        auto snapshot = [&](const fs::path& at) {
            return fs::is_regular_file(at) ? readFile(at) : std::string(fs::is_symlink(at) ? "link" : "other");
        };

        // The launcher, its 48 pixel icon, and the autostart entry.
        for (const fs::path& at : {checkout.launcher(), checkout.icon("48x48"), checkout.autostart()}) {
            fs::create_directories(at.parent_path());
            c.arrange(at, elsewhere.path());
        }
        const std::string launcher = snapshot(checkout.launcher());
        const std::string icon = snapshot(checkout.icon("48x48"));
        Ran ran = checkout.run("install-launcher.sh", {checkout.bundle().string()});
        EXPECT_EQ(ran.status, 1);
        EXPECT_NE(ran.errors.find(checkout.launcher().string() + c.said), std::string::npos) << ran.errors;
        EXPECT_NE(ran.errors.find(checkout.icon("48x48").string() + c.said), std::string::npos) << ran.errors;
        EXPECT_EQ(snapshot(checkout.launcher()), launcher);
        EXPECT_EQ(snapshot(checkout.icon("48x48")), icon);
        EXPECT_TRUE(fs::is_regular_file(checkout.icon("32x32"))) << "the other sizes were not installed";
        if (fs::is_symlink(checkout.launcher())) {
            EXPECT_EQ(readFile(elsewhere / "mine"), "mine\n");
        }

        for (const char* turn : {"on", "off"}) {
            SCOPED_TRACE(turn);
            const std::string autostart = snapshot(checkout.autostart());
            ran = checkout.run("autostart.sh", {turn});
            EXPECT_EQ(ran.status, 1);
            EXPECT_EQ(ran.errors, checkout.autostart().string() + c.said + "\n");
            EXPECT_EQ(snapshot(checkout.autostart()), autostart);
        }
    }
}

// Starts that install the launcher at once (two terminals, a login's start
// beside the user's) each end with Mirel's files in place, say nothing of
// each other's, and leave nothing of theirs behind.
TEST(Launcher, ManyAtOnceEachEndWithMirelsFilesAndNothingElse)
{
    Checkout checkout;
    std::vector<std::unique_ptr<testing::ChildHarness>> runs;
    for (int n = 0; n < 6; ++n)
        runs.push_back(checkout.start("install-launcher.sh", {checkout.bundle().string()}));
    for (auto& run : runs) {
        Ran ran = Checkout::finish(*run);
        EXPECT_EQ(ran.status, 0) << ran.errors;
        EXPECT_TRUE(ran.errors.empty() || ran.errors == "Mirel’s launcher: " + checkout.launcher().string() + "\n")
            << ran.errors;
    }
    EXPECT_TRUE(checkout.launches(checkout.launcher()));
    for (const fs::path& folder : {checkout.launcher().parent_path(), checkout.icon("48x48").parent_path()}) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names.size(), 1u) << folder;
    }
}

// What stands in the way is said, nothing half written is left, and what
// can be installed is: a file where the applications folder belongs costs
// the entry alone; an icon folder that cannot be made (a file in its place,
// a read-only folder) costs the icons alone, and the entry is installed; a
// disk too full for the entry is said.
TEST(Launcher, WhatStandsInTheWayIsSaidAndNothingIsLeftHalfWritten)
{
    const bool mountable = testing::runShell("unshare -m true", std::nullopt, true);
    struct Case {
        const char* name;
        std::function<void(const Checkout&)> arrange;
        // A shell command line that ends by running "$@", when given.
        std::string wrapper;
        std::function<fs::path(const Checkout&)> said; // the folder the sentence names
        const char* sentence;
        bool entry;
        bool icons;
    };
    const std::vector<Case> cases = {
        {"a file where the applications folder belongs",
            [](const Checkout& checkout) {
                fs::create_directories(checkout.dataHome());
                std::ofstream(checkout.dataHome() / "applications") << "not a folder\n";
            },
            "", [](const Checkout& checkout) { return checkout.dataHome() / "applications"; },
            " is a file where Mirel needs a folder. Move it away, then start Mirel again.", false, true},
        {"a file where the icons folder belongs",
            [](const Checkout& checkout) {
                fs::create_directories(checkout.dataHome());
                std::ofstream(checkout.dataHome() / "icons") << "not a folder\n";
            },
            "", [](const Checkout& checkout) { return checkout.dataHome() / "icons"; },
            " is a file where Mirel needs a folder. Move it away, then start Mirel again.", true, false},
        {"a read-only icons folder",
            [](const Checkout& checkout) { fs::create_directories(checkout.dataHome() / "icons"); },
            "exec unshare -m bash -c 'mount --bind \"$XDG_DATA_HOME/icons\" \"$XDG_DATA_HOME/icons\" "
            "&& mount -o remount,bind,ro \"$XDG_DATA_HOME/icons\" && exec \"$@\"' _ \"$@\"",
            [](const Checkout& checkout) {
                // The first size the script comes to: they go in byte order.
                std::string first;
                for (const auto& size : fs::directory_iterator(builtIcons())) {
                    const std::string name = size.path().filename().string();
                    if (first.empty() || name < first)
                        first = name;
                }
                return checkout.icon(first).parent_path();
            },
            ". Check that you may write there, then start Mirel again.", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.wrapper.empty() && !mountable)
            continue; // where nothing can be mounted, nothing is read-only either

        Checkout checkout;
        c.arrange(checkout);
        Ran ran = checkout.run("install-launcher.sh", {checkout.bundle().string()}, c.wrapper);
        EXPECT_EQ(ran.status, 1);
        const std::string folder = c.said(checkout).string();
        const std::string sentence
            = c.wrapper.empty() ? folder + c.sentence : "Could not make the folder " + folder + c.sentence;
        EXPECT_NE(ran.errors.find(sentence), std::string::npos) << ran.errors;
        EXPECT_EQ(fs::is_regular_file(checkout.launcher()), c.entry);
        EXPECT_EQ(fs::is_regular_file(checkout.icon("48x48")), c.icons);
        if (c.entry) {
            EXPECT_NE(ran.errors.find("Mirel’s launcher, without its icon: " + checkout.launcher().string() + "\n"),
                std::string::npos)
                << ran.errors;
            EXPECT_TRUE(checkout.launches(checkout.launcher()));
        }
        // Said once, not once for each size.
        EXPECT_EQ(ran.errors.find(sentence), ran.errors.rfind(sentence)) << ran.errors;
    }
    {
        SCOPED_TRACE("a full disk");
        Checkout checkout;
        // The data folder is a small file system of the script's own, full
        // but for a few bytes (where no file system can be mounted, the
        // test has nothing to fill).
        const std::string mount = "mount -t tmpfs -o size=16k tmpfs \"$XDG_DATA_HOME\" "
                                  "&& (head -c 1000000 /dev/zero >\"$XDG_DATA_HOME/filler\" || true)";
        fs::create_directories(checkout.dataHome());
        if (!testing::runShell("unshare -m sh -c 'mount -t tmpfs -o size=16k tmpfs \"$0\"' "
                    + checkout.dataHome().string(),
                std::nullopt, true))
            GTEST_SKIP() << "no file system can be mounted here";
        Ran ran = checkout.run("install-launcher.sh", {checkout.bundle().string()},
            "exec unshare -m bash -c '" + mount + " && \"$@\"; status=$?; ls -A \"$XDG_DATA_HOME/applications\" "
                "\"$XDG_DATA_HOME\"/icons/hicolor/*/apps 2>/dev/null | grep -F .com.mirel; exit $status' _ \"$@\"");
        EXPECT_EQ(ran.status, 1);
        EXPECT_NE(ran.errors.find("Check that the disk has room, then start Mirel again."), std::string::npos)
            << ran.errors;
        EXPECT_EQ(ran.output, "") << "temporary files were left";
    }
}

} // namespace
} // namespace mirel
