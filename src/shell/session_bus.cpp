#include "src/shell/session_bus.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/fs/files.h"
#include "common/json/json_lines.h"
#include "common/text/utf8.h"
#include "src/sentences.h"
#include "src/shell/x_display.h"

namespace mirel_desktop_lib::shell {

namespace {

// The bus says its address once it listens; a start slower than this is
// taken for a failed one.
constexpr std::chrono::seconds kBusStartLimit{10};
// The display answered a moment ago; this only bounds a display that went
// silent since.
constexpr std::chrono::seconds kSelectionAnswerLimit{2};

void note(std::string_view message)
{
    (void)mirel::writeAll(STDERR_FILENO, mirel::replaceInvalidUtf8(message) + "\n");
}

// A socket of this user's: what the libraries take for the user bus.
bool is_own_socket(const std::filesystem::path& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode) && status.st_uid == ::getuid();
}

// The machine's id, where the bus libraries read it.
std::optional<std::string> machine_id()
{
    for (const char* file : {"/var/lib/dbus/machine-id", "/etc/machine-id"}) {
        auto text = mirel::readWholeFile(file);
        if (!text)
            continue;
        auto id = text->substr(0, text->find_first_of(" \t\r\n"));
        if (id.size() == 32)
            return id;
    }
    return std::nullopt;
}

std::optional<std::string> user_name()
{
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return std::string(found->pw_name);
}

} // namespace

bool session_bus_would_autolaunch(const std::function<const char*(const char*)>& variable,
    const std::function<bool(const std::filesystem::path&)>& is_user_bus)
{
    auto set = [&variable](const char* name) {
        const char* value = variable(name);
        return value && *value;
    };
    if (set("DBUS_SESSION_BUS_ADDRESS"))
        return false;
    if (set("XDG_RUNTIME_DIR") && is_user_bus(std::filesystem::path(variable("XDG_RUNTIME_DIR")) / "bus"))
        return false;
    return set("DISPLAY");
}

std::string autolaunch_selection(std::string_view user, std::string_view machine_id)
{
    return "_DBUS_SESSION_BUS_SELECTION_" + std::string(user) + "_" + std::string(machine_id);
}

std::optional<OwnSessionBus> OwnSessionBus::start_if_missing()
{
    if (!session_bus_would_autolaunch([](const char* name) { return std::getenv(name); }, is_own_socket))
        return std::nullopt;
    // Without a machine id or a user name the libraries cannot autolaunch.
    auto id = machine_id();
    auto user = user_name();
    if (!id || !user)
        return std::nullopt;
    // A bus autolaunched for this display by another program: the libraries
    // find it and use it.
    if (x_selection_owned(std::getenv("DISPLAY"), autolaunch_selection(*user, *id), kSelectionAnswerLimit)
            .value_or(false))
        return std::nullopt;
    // Without the daemon there would be no autolaunch either.
    if (!mirel::findExecutable("dbus-daemon"))
        return std::nullopt;

    // The daemon says its address on a descriptor of its own (3, our pipe),
    // which it never writes again; its standard output, which the services
    // it starts share, goes to our standard error with the rest of the log.
    // The services it starts leave it at once (they are not its children),
    // and some outlive a bus that ended (the desktop portal's back end):
    // the bus runs in a process group of its own, with them, under a shell
    // that ends that group when its standard input ends. Only this process
    // holds the other end, so the group ends with it however it ends, a
    // SIGKILL included.
    mirel::SpawnOptions spawn;
    spawn.executable = "/bin/sh";
    spawn.arguments = {"-c",
        "\"$0\" --session --nofork --print-address=3 3>&1 1>&2 </dev/null &\n"
        "exec 1>&2\n"
        "read -r _\n"
        "kill -TERM 0",
        "dbus-daemon"};
    spawn.standardInput = mirel::StdioMode::Pipe;
    spawn.standardOutput = mirel::StdioMode::Pipe;
    spawn.newProcessGroup = true;
    auto daemon = mirel::Process::spawn(spawn);
    if (!daemon) {
        note(sentences::session_bus_not_started(daemon.error()));
        return std::nullopt;
    }
    mirel::LineReader reader(daemon->standardOutput());
    auto address = reader.next({.deadline = std::chrono::steady_clock::now() + kBusStartLimit});
    daemon->closeStandardOutput();
    if (address.kind != mirel::LineReader::Kind::Line || address.text.empty()) {
        daemon->signalGroup(SIGKILL);
        (void)daemon->kill();
        note(sentences::session_bus_not_started(
            address.kind == mirel::LineReader::Kind::TimedOut ? "it did not say its address in time" : "it ended"));
        return std::nullopt;
    }
    // Kept across this program's restart by exec (after an update), which
    // goes on with the same bus; no child of ours gets it, since each gets
    // its standard streams alone.
    const int life = daemon->standardInput();
    ::fcntl(life, F_SETFD, ::fcntl(life, F_GETFD) & ~FD_CLOEXEC);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.text.c_str(), 1);
    return OwnSessionBus(std::move(*daemon));
}

void OwnSessionBus::end()
{
    daemon_.signalGroup(SIGTERM);
}

} // namespace mirel_desktop_lib::shell
