// `cmake --install` of this build into a prefix of the test's: a whole
// installation that stands without the checkout. Under the prefix, the
// installation folder as the build lays it out (lib/mirel), bin/mirel-desktop
// a relative link into it, the launcher in share/applications (Debian's
// desktop-file-validate accepts it) whose commands run the installed
// program, and the icon at each size in share/icons/hicolor; staged under
// DESTDIR, the commands still name the prefix. A copy of the prefix, with
// the checkout (source and build) out of reach, starts and runs Mirel: its
// programs, its web host and its log writer all from the copy; the
// launcher's Quit Mirel, launched as GNOME launches an action, ends it.

#include <gtest/gtest.h>

#include <gio/gdesktopappinfo.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/fs/files.h"
#include "common/process/process.h"
#include "tests/support/child_harness.h"
#include "tests/support/process_tree.h"
#include "tests/support/program_run.h"
#include "tests/support/shell_command.h"
#include "tests/support/wait_for.h"
#include "tests/support/xvfb.h"

namespace mirel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildHarness;
using testing::Ran;
using testing::TempDir;

constexpr const char* kAppId = "com.mirel.Mirel";

// The value of `key` in the group `group` of the entry `text`.
std::optional<std::string> keyOf(const std::string& text, const std::string& group, const std::string& key)
{
    std::istringstream lines(text);
    bool inGroup = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("["))
            inGroup = line == "[" + group + "]";
        else if (inGroup && line.starts_with(key + "="))
            return line.substr(key.size() + 1);
    }
    return std::nullopt;
}

// `cmake --install` of the test build into `prefix`, staged under `destdir`
// when given.
Ran install(const fs::path& prefix, const std::optional<fs::path>& destdir = std::nullopt)
{
    std::vector<std::pair<std::string, std::string>> environment;
    if (destdir)
        environment.push_back({"DESTDIR", destdir->string()});
    ChildHarness cmake({.executable = *findExecutable("cmake"),
        .arguments = {"--install", testing::buildDirectory().string(), "--prefix", prefix.string()},
        .environment = environment,
        .captureStandardError = true});
    return testing::finish(cmake);
}

// The entry's command as it is written: the program in double quotes, a
// percent sign doubled and the characters the quotes reserve escaped, then
// escaped as any string value is.
std::string execOf(const fs::path& program)
{
    std::string quoted;
    for (char c : program.string()) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
        if (c == '%')
            quoted += '%';
    }
    std::string escaped;
    for (char c : "\"" + quoted + "\"")
        escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return escaped;
}

TEST(Installation, LaysDownAWholeInstallationUnderThePrefix)
{
    const fs::path icons = testing::buildDirectory() / "bundle/resources/icons/hicolor";
    ASSERT_TRUE(fs::is_directory(icons)) << "the build drew no icons";
    struct Case {
        const char* name;
        std::string prefix; // below the test's folder
        bool staged;        // under DESTDIR
    };
    const std::vector<Case> cases = {
        {"a prefix with characters the entry quotes", "Mirel's 100% \"odd\" $HOME `x`", false},
        {"staged for a package under DESTDIR", "opt/mirel", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir top;
        const fs::path prefix = top / c.prefix;
        const fs::path staged = c.staged ? top / "stage" / prefix.relative_path() : prefix;
        Ran ran = install(prefix, c.staged ? std::optional<fs::path>(top / "stage") : std::nullopt);
        ASSERT_EQ(ran.status, 0) << ran.output << ran.errors;

        const fs::path installation = staged / "lib/mirel";
        for (const char* program : {"mirel-desktop", "mirel-notch", "mirel-llama", "mirel-log", "mirel-screencapture",
                 "mirel-gguf-check"}) {
            EXPECT_EQ(::access((installation / program).c_str(), X_OK), 0) << program;
        }
        EXPECT_TRUE(fs::is_regular_file(installation / "mirel-web-host.so"));
        EXPECT_TRUE(fs::is_regular_file(installation / "resources/runtime/catalog.json"));
        EXPECT_TRUE(
            fs::is_regular_file(installation / ("resources/icons/hicolor/48x48/apps/" + std::string(kAppId) + ".png")));

        // bin/: a link relative to itself, so that a copy of the prefix holds.
        const fs::path link = staged / "bin/mirel-desktop";
        ASSERT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), "../lib/mirel/mirel-desktop");
        EXPECT_TRUE(fs::equivalent(link, installation / "mirel-desktop"));

        // The launcher runs the installed program where it will run.
        const fs::path entryFile = staged / "share/applications" / (std::string(kAppId) + ".desktop");
        const std::string entry = readWholeFile(entryFile).value_or("");
        // (env runs a program whose path holds a percent sign, which GLib
        // would not find itself.)
        const fs::path program = prefix / "lib/mirel/mirel-desktop";
        const std::string exec
            = (program.string().find('%') != std::string::npos ? "env " : "") + execOf(program);
        EXPECT_EQ(keyOf(entry, "Desktop Entry", "Exec"), exec) << entry;
        EXPECT_EQ(keyOf(entry, "Desktop Action open-chat", "Exec"), exec + " --open-chat") << entry;
        EXPECT_EQ(keyOf(entry, "Desktop Action quit", "Exec"), exec + " --quit") << entry;
        EXPECT_EQ(keyOf(entry, "Desktop Entry", "Icon"), kAppId);
        EXPECT_EQ(keyOf(entry, "Desktop Entry", "X-GNOME-SingleWindow"), "true");
        EXPECT_EQ(entry.find(testing::sourceDirectory().string()), std::string::npos) << "it names the checkout";
        // GLib reads it, as GNOME does, where the program is there.
        if (!c.staged) {
            GDesktopAppInfo* read = g_desktop_app_info_new_from_filename(entryFile.c_str());
            ASSERT_TRUE(read) << entry;
            g_object_unref(read);
        }
        ChildHarness validate({.executable = "/usr/bin/desktop-file-validate",
            .arguments = {entryFile.string()},
            .captureStandardError = true});
        Ran validation = testing::finish(validate);
        EXPECT_EQ(validation.status, 0);
        EXPECT_EQ(validation.output + validation.errors, "") << entry;

        int sizes = 0;
        for (const auto& size : fs::directory_iterator(icons)) {
            const fs::path icon = fs::path("apps") / (std::string(kAppId) + ".png");
            ++sizes;
            EXPECT_EQ(readWholeFile(staged / "share/icons/hicolor" / size.path().filename() / icon).value_or(""),
                readWholeFile(size.path() / icon).value_or(""))
                << size.path().filename();
        }
        EXPECT_GE(sizes, 4);
    }
}

// A copy of an installed prefix starts Mirel with the checkout out of reach
// (an empty file system over its folders, in a mount namespace of the
// program's own): every part comes from the copy, and the log writer takes
// the desktop's standard error. The launcher's Quit Mirel ends it.
TEST(Installation, ACopyOfThePrefixRunsMirelWithoutTheCheckout)
{
    if (!testing::runShell("unshare -m true", std::nullopt, true))
        GTEST_SKIP() << "no file system can be mounted here, so the checkout cannot be put out of reach";
    auto server = testing::XvfbServer::start({{1280, 800}});
    if (!server)
        GTEST_SKIP() << "Xvfb is not available";
    TempDir top;
    Ran ran = install(top / "prefix");
    ASSERT_EQ(ran.status, 0) << ran.output << ran.errors;
    const fs::path copy = top / "copy";
    ASSERT_TRUE(testing::runShell("cp -a '" + (top / "prefix").string() + "' '" + copy.string() + "'"));
    const fs::path installation = copy / "lib/mirel";

    TempDir home;
    const std::vector<std::pair<std::string, std::string>> user = {{"HOME", home.path().string()},
        {"XDG_DATA_HOME", (home / "data").string()}, {"XDG_CACHE_HOME", (home / "cache").string()},
        {"XDG_CONFIG_HOME", (home / "config").string()}, {"XDG_STATE_HOME", (home / "state").string()}};
    auto environment = user;
    environment.insert(environment.end(), {{"DISPLAY", server->display()}, {"QT_QPA_PLATFORM", "xcb"},
                                              // Without a session bus the engine's libraries would launch one
                                              // that outlives the test.
                                              {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}});
    const std::string hide = "mount -t tmpfs tmpfs \"$0\" && mount -t tmpfs tmpfs \"$1\" && shift && exec \"$@\"";
    ChildHarness desktop({.executable = "/usr/bin/unshare",
        .arguments = {"-m", "/bin/sh", "-c", hide, testing::buildDirectory().string(),
            testing::sourceDirectory().string(), (copy / "bin/mirel-desktop").string()},
        .environment = environment,
        .captureStandardError = true});
    ASSERT_TRUE(desktop.started());

    // The widget starts with the page's first message.
    pid_t widget = -1;
    ASSERT_TRUE(testing::waitFor(
        [&] {
            for (pid_t child : testing::childrenOf(desktop.pid())) {
                if (testing::processName(child) == "mirel-notch")
                    widget = child;
            }
            return widget > 0;
        },
        120s))
        << "the widget never started:\n" << desktop.standardError();
    EXPECT_EQ(testing::executableOf(desktop.pid()), installation / "mirel-desktop");
    EXPECT_EQ(testing::executableOf(widget), installation / "mirel-notch");
    EXPECT_TRUE(testing::mappedFiles(desktop.pid()).contains((installation / "mirel-web-host.so").string()));
    pid_t writer = -1;
    for (pid_t child : testing::childrenOf(desktop.pid())) {
        if (testing::processName(child) == "mirel-log")
            writer = child;
    }
    ASSERT_GT(writer, 0) << "no log writer";
    EXPECT_EQ(testing::executableOf(writer), installation / "mirel-log");
    const auto pipe = [](pid_t pid, int fd) {
        std::error_code error;
        return fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error).string();
    };
    EXPECT_TRUE(pipe(desktop.pid(), 2).starts_with("pipe:")) << pipe(desktop.pid(), 2);
    EXPECT_EQ(pipe(desktop.pid(), 2), pipe(writer, 0));
    EXPECT_EQ(pipe(widget, 2), pipe(writer, 0));
    const fs::path log = home / "state/com.mirel.desktop/mirel.log";
    EXPECT_EQ(fs::status(log).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // Quit Mirel, from the installed launcher, as GNOME's dash launches it.
    const fs::path entryFile = top / "prefix/share/applications" / (std::string(kAppId) + ".desktop");
    GDesktopAppInfo* entry = g_desktop_app_info_new_from_filename(entryFile.c_str());
    ASSERT_TRUE(entry);
    GAppLaunchContext* context = g_app_launch_context_new();
    for (const auto& [name, value] : user)
        g_app_launch_context_setenv(context, name.c_str(), value.c_str());
    g_desktop_app_info_launch_action(entry, "quit", context);
    g_object_unref(context);
    g_object_unref(entry);
    auto ended = desktop.waitExit(60s);
    ASSERT_TRUE(ended) << "Quit Mirel did not end Mirel";
    EXPECT_TRUE(ended->exitedWith(0));
    EXPECT_EQ(desktop.standardError(), "");
}

} // namespace
} // namespace mirel
