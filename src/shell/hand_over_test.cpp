// The hand-over between a second start and the running Mirel over a real
// socket in a real folder: requests arrive whole, with their startup id;
// what is not a request gets a sentence; a second start that says nothing,
// or a Mirel that never answers, holds nobody for good; and nothing of
// another user's is spoken to, whichever side it is on.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "common/process/file_descriptor.h"
#include "src/shell/hand_over.h"
#include "src/shell/hand_over_client.h"
#include "src/shell/hand_over_listener.h"
#include "src/shell/instance_socket.h"
#include "tests/support/child_harness.h"
#include "tests/support/wait_for.h"

namespace mirel_desktop_lib::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using mirel::testing::TempDir;

// A user id no account of the machine's has.
constexpr uid_t kStranger = 54321;

// A listener whose requests are kept, in order.
class Listening {
public:
    explicit Listening(const fs::path& folder, std::chrono::milliseconds lineLimit = kHandOverLimit)
    {
        auto started = HandOverListener::start(
            folder,
            [this](const HandOverRequest& request) {
                std::lock_guard lock(mutex_);
                taken_.push_back(request);
            },
            lineLimit);
        EXPECT_TRUE(started) << (started ? "" : started.error());
        if (started)
            listener_ = std::move(*started);
    }
    bool ok() const { return listener_ != nullptr; }
    std::vector<HandOverRequest> taken()
    {
        std::lock_guard lock(mutex_);
        return taken_;
    }

private:
    std::mutex mutex_;
    std::vector<HandOverRequest> taken_;
    std::unique_ptr<HandOverListener> listener_;
};

// A raw connection to the socket in `folder`, for lines no second start
// would send.
int connectTo(const fs::path& folder)
{
    mirel::FileDescriptor opened(open_instance_folder(folder));
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = socket_address_in(opened.get(), kInstanceSocketName);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What the running side answers to `bytes` (then the end of input when
// `end`), up to the end of its answer.
std::string answerTo(const fs::path& folder, const std::string& bytes, bool end = true)
{
    mirel::FileDescriptor fd(connectTo(folder));
    EXPECT_GE(fd.get(), 0);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t wrote = ::send(fd.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (wrote <= 0)
            break; // answered and closed before all of it went
        sent += std::size_t(wrote);
    }
    if (end)
        ::shutdown(fd.get(), SHUT_WR);
    std::string answer;
    char buffer[256];
    for (ssize_t got; (got = ::read(fd.get(), buffer, sizeof buffer)) > 0;)
        answer.append(buffer, std::size_t(got));
    return answer;
}

TEST(HandOver, RequestsReachTheRunningMirelWithTheirStartupId)
{
    TempDir folder;
    Listening listening(folder.path());
    ASSERT_TRUE(listening.ok());
    const std::vector<HandOverRequest> requests = {
        {HandOverAction::OpenChat, std::nullopt},
        {HandOverAction::OpenChat, "gnome-shell/Mirel shown/2417-3-host_TIME123456"},
        {HandOverAction::Quit, std::nullopt},
    };
    for (const auto& request : requests) {
        auto handed = hand_over(folder.path(), request);
        EXPECT_TRUE(handed) << handed.error();
    }
    EXPECT_TRUE(mirel::testing::waitFor([&] { return listening.taken().size() == requests.size(); }));
    EXPECT_EQ(listening.taken(), requests);
    // Only its owner may use the socket.
    EXPECT_EQ(fs::status(folder / kInstanceSocketName).permissions() & fs::perms::all,
        fs::perms::owner_read | fs::perms::owner_write);
}

TEST(HandOver, TheStartupIdTakenIsOneThatCanTravel)
{
    struct Case {
        const char* desktopStartupId;
        const char* activationToken;
        std::optional<std::string> taken;
    };
    const std::string tooLong(256, 'x');
    const std::vector<Case> cases = {
        {"launcher-1_TIME42", "token-2", "launcher-1_TIME42"},
        {"gnome-shell/Mirel shown/2417-0-host_TIME42", nullptr, "gnome-shell/Mirel shown/2417-0-host_TIME42"},
        {"kickoff/Mir\xC3\xA9l/1_TIME42", nullptr, "kickoff/Mir\xC3\xA9l/1_TIME42"},
        {nullptr, "token-2", "token-2"},
        {"", "token-2", "token-2"},
        {"tab\there", "token-2", "token-2"},
        {"line\nend", nullptr, std::nullopt},
        {"not \xFF UTF-8", nullptr, std::nullopt},
        {tooLong.c_str(), nullptr, std::nullopt},
        {nullptr, nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desktopStartupId ? c.desktopStartupId : "(none)");
        auto read = [&](const char* name) {
            return std::string_view(name) == "DESKTOP_STARTUP_ID" ? c.desktopStartupId : c.activationToken;
        };
        EXPECT_EQ(handed_startup_id(read), c.taken);
    }
}

// Every line that is not a request is answered with why, and nothing is
// handed on; the request after them is served as usual.
TEST(HandOver, WhatIsNoRequestIsAnsweredWithASentence)
{
    TempDir folder;
    Listening listening(folder.path());
    ASSERT_TRUE(listening.ok());
    const std::string prefix = "Mirel could not read the request: ";
    const std::string kBadId = "\"startupId\" is not a startup id (1 to 255 bytes of text without control "
                               "characters, with \"open-chat\" only).";
    struct Case {
        std::string bytes;
        std::string why;
    };
    const std::vector<Case> cases = {
        {"hello\n", "it is not one JSON object on one line."},
        {"[\"open-chat\"]\n", "it is not one JSON object on one line."},
        {"{\"request\":\"open-chat\"} {}\n", "it is not one JSON object on one line."},
        {"{\"request\":{\"request\":\"quit\"}}\n", "it is not one JSON object on one line."},
        {"{\"request\":\"quit\",\"request\":\"open-chat\"}\n", "it holds a key twice."},
        {"{\"request\":\"restart\"}\n", "\"request\" is neither \"open-chat\" nor \"quit\"."},
        {"{}\n", "\"request\" is neither \"open-chat\" nor \"quit\"."},
        {"{\"request\":\"open-chat\",\"startupId\":\"a\\u0007b\"}\n", kBadId},
        {"{\"request\":\"open-chat\",\"startupId\":\"\"}\n", kBadId},
        {"{\"request\":\"open-chat\",\"startupId\":7}\n", kBadId},
        {"{\"request\":\"quit\",\"startupId\":\"id-1\"}\n", kBadId},
        {"{\"request\":\"open-chat\",\"startupId\":\"" + std::string(8000, 'x') + "\"}\n",
            "it is longer than a request can be."},
        {std::string(100000, '{'), "it is longer than a request can be."},
        {"{\"request\":\"open-chat\"", "it is not one JSON object on one line."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 60));
        std::string answer = answerTo(folder.path(), c.bytes);
        ASSERT_TRUE(answer.ends_with("\n")) << answer;
        auto read = read_hand_over_answer(answer.substr(0, answer.size() - 1));
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), prefix + c.why);
    }
    // A last line without its end counts as the line.
    EXPECT_EQ(answerTo(folder.path(), "{\"request\":\"quit\"}"), "{\"done\":true}\n");
    EXPECT_TRUE(mirel::testing::waitFor([&] { return listening.taken().size() == 1; }));
    EXPECT_EQ(listening.taken(), (std::vector<HandOverRequest>{{HandOverAction::Quit, std::nullopt}}));
}

// A second start that connects and says nothing does not hold up the
// others, and many at once are each served.
TEST(HandOver, ManyAtOnceAreServedAndASilentOneHoldsNobody)
{
    TempDir folder;
    Listening listening(folder.path(), 1h);
    ASSERT_TRUE(listening.ok());
    mirel::FileDescriptor silent(connectTo(folder.path()));
    ASSERT_GE(silent.get(), 0);
    std::vector<std::future<tl::expected<void, std::string>>> starts;
    for (int n = 0; n < 24; ++n)
        starts.push_back(std::async(std::launch::async, [&] {
            return hand_over(folder.path(), {HandOverAction::OpenChat, std::nullopt}, 1min);
        }));
    for (auto& start : starts) {
        auto handed = start.get();
        EXPECT_TRUE(handed) << handed.error();
    }
    EXPECT_TRUE(mirel::testing::waitFor([&] { return listening.taken().size() == 24; }));
}

// Many connections of the user's own that each hold half a line, for
// longer than any second start waits, keep no second start out: it is
// answered at once, and then the connections held longest are let go.
TEST(HandOver, AFloodOfHalfLinesKeepsNoSecondStartOut)
{
    TempDir folder;
    Listening listening(folder.path(), 1h);
    ASSERT_TRUE(listening.ok());
    std::deque<mirel::FileDescriptor> flood; // made in place: a descriptor is neither copied nor moved
    for (int n = 0; n < 200; ++n) {
        flood.emplace_back(connectTo(folder.path()));
        ASSERT_GE(flood.back().get(), 0);
        ASSERT_EQ(::send(flood.back().get(), "{\"request\":\"open", 16, MSG_NOSIGNAL), 16);
    }
    for (int start = 0; start < 3; ++start) {
        auto handed = hand_over(folder.path(), {HandOverAction::OpenChat, std::nullopt}, 1min);
        EXPECT_TRUE(handed) << handed.error();
    }
    EXPECT_TRUE(mirel::testing::waitFor([&] { return listening.taken().size() == 3; }));
    // The first of the flood was let go, unanswered; the last is still held.
    char byte = 0;
    EXPECT_EQ(::read(flood.front().get(), &byte, 1), 0);
    pollfd last{flood.back().get(), POLLIN, 0};
    EXPECT_EQ(::poll(&last, 1, 0), 0);
}

// A silent second start is let go once its time is up, unanswered.
TEST(HandOver, ASilentSecondStartIsLetGo)
{
    TempDir folder;
    Listening listening(folder.path(), 50ms);
    ASSERT_TRUE(listening.ok());
    EXPECT_EQ(answerTo(folder.path(), "", false), "");
    EXPECT_TRUE(listening.taken().empty());
}

// A Mirel that never answers (stopped, hung: its socket takes the
// connection and nobody reads) and one that never listens leave the second
// start with a sentence once the limit has passed.
TEST(HandOver, AMirelThatDoesNotAnswerIsLeftWithASentence)
{
    const std::string silent = "Mirel is running, but did not answer within 2 seconds: it may be stopped or busy. If "
                               "it stays so, end it, then start Mirel again.";
    {
        SCOPED_TRACE("nobody reads");
        TempDir folder;
        mirel::FileDescriptor opened(open_instance_folder(folder.path()));
        auto socket = listen_in(opened.get(), folder.path(), kInstanceSocketName);
        ASSERT_TRUE(socket) << socket.error();
        mirel::FileDescriptor held(*socket);
        auto handed = hand_over(folder.path(), {HandOverAction::Quit, std::nullopt}, 2s);
        ASSERT_FALSE(handed);
        EXPECT_EQ(handed.error(), silent);
    }
    {
        SCOPED_TRACE("nobody listens");
        TempDir folder;
        auto handed = hand_over(folder.path(), {HandOverAction::Quit, std::nullopt}, 2s);
        ASSERT_FALSE(handed);
        EXPECT_EQ(handed.error(), silent);
    }
}

// A data folder whose path is longer than a socket address holds is
// reached through its descriptor.
TEST(HandOver, AFolderWithAPathLongerThanASocketAddressWorks)
{
    TempDir top;
    fs::path folder = top.path();
    while (folder.string().size() <= 2 * sizeof(sockaddr_un::sun_path))
        folder /= "a-folder-with-a-long-name";
    fs::create_directories(folder);
    Listening listening(folder);
    ASSERT_TRUE(listening.ok());
    auto handed = hand_over(folder, {HandOverAction::OpenChat, "id-1"});
    EXPECT_TRUE(handed) << handed.error();
    EXPECT_TRUE(mirel::testing::waitFor([&] { return listening.taken().size() == 1; }));
}

// What stands at the socket's name when the running Mirel starts to listen
// is replaced, a link too (never followed); a folder there is named.
TEST(HandOver, TheRunningMirelReplacesWhatStandsAtItsSocket)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path& at, const fs::path& elsewhere)> arrange;
        bool listens;
    };
    const std::vector<Case> cases = {
        {"a socket left by an instance that ended",
            [](const fs::path& folder, const fs::path&) {
                mirel::FileDescriptor opened(open_instance_folder(folder));
                auto socket = listen_in(opened.get(), folder, kInstanceSocketName);
                ASSERT_TRUE(socket);
                ::close(*socket);
            },
            true},
        {"a link to a file of the user's",
            [](const fs::path& folder, const fs::path& elsewhere) {
                std::ofstream(elsewhere / "notes") << "kept";
                fs::create_symlink(elsewhere / "notes", folder / kInstanceSocketName);
            },
            true},
        {"a file", [](const fs::path& folder, const fs::path&) { std::ofstream(folder / kInstanceSocketName) << "x"; },
            true},
        {"a folder",
            [](const fs::path& folder, const fs::path&) {
                fs::create_directories(folder / kInstanceSocketName / "inside");
            },
            false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder, elsewhere;
        c.arrange(folder.path(), elsewhere.path());
        std::unique_ptr<HandOverListener> listener;
        auto started = HandOverListener::start(folder.path(), [](const HandOverRequest&) {});
        if (!c.listens) {
            ASSERT_FALSE(started);
            EXPECT_EQ(started.error(),
                (folder / kInstanceSocketName).string()
                    + " is a folder, not Mirel\xE2\x80\x99s socket: a second start cannot reach Mirel. Remove it, then "
                      "start Mirel again.");
            continue;
        }
        ASSERT_TRUE(started) << started.error();
        auto handed = hand_over(folder.path(), {HandOverAction::OpenChat, std::nullopt});
        EXPECT_TRUE(handed) << handed.error();
        if (fs::exists(elsewhere / "notes")) {
            std::ifstream kept(elsewhere / "notes");
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
        }
        // Nothing but the socket is left in the folder.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.path()))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{kInstanceSocketName});
    }
}

// Runs `work` in a child process as another user; its exit status.
int asAnotherUser(const std::function<int()>& work)
{
    pid_t child = ::fork();
    if (child == 0) {
        if (::setresgid(kStranger, kStranger, kStranger) != 0 || ::setresuid(kStranger, kStranger, kStranger) != 0)
            ::_exit(125);
        ::_exit(work());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Nothing of another user's is spoken to: not their folder, not a socket
// of theirs at the name (a link to one, or one in the user's own folder),
// and not their program behind a socket of the user's; and the running
// Mirel answers no other user that reaches its socket.
TEST(HandOver, NothingOfAnotherUsersIsSpokenTo)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to act as another user";
    const std::string notYours = " belongs to another user: a start of Mirel asks only the Mirel of its own user.";
    const HandOverRequest request{HandOverAction::OpenChat, std::nullopt};
    {
        SCOPED_TRACE("another user's data folder, with their Mirel listening");
        TempDir top;
        const fs::path theirs = top / "theirs";
        fs::create_directories(theirs);
        Listening listening(theirs);
        ASSERT_TRUE(listening.ok());
        ASSERT_EQ(::chown(theirs.c_str(), kStranger, kStranger), 0);
        auto handed = hand_over(theirs, request, 300ms);
        ASSERT_FALSE(handed);
        EXPECT_EQ(handed.error(), theirs.string() + notYours);
        EXPECT_TRUE(listening.taken().empty());
    }
    {
        SCOPED_TRACE("their socket at the name, and a link to it");
        for (bool link : {false, true}) {
            TempDir mine, theirs;
            const fs::path where = link ? theirs.path() : mine.path();
            Listening listening(where);
            ASSERT_TRUE(listening.ok());
            ASSERT_EQ(::lchown((where / kInstanceSocketName).c_str(), kStranger, kStranger), 0);
            if (link)
                fs::create_symlink(theirs / kInstanceSocketName, mine / kInstanceSocketName);
            auto handed = hand_over(mine.path(), request, 300ms);
            ASSERT_FALSE(handed);
            EXPECT_EQ(handed.error(),
                link ? (mine / kInstanceSocketName).string()
                        + " is a symbolic link, not Mirel\xE2\x80\x99s socket, and is not followed. Remove it, and quit "
                          "Mirel from its menu: its next start makes the socket anew."
                     : (mine / kInstanceSocketName).string() + notYours);
            EXPECT_TRUE(listening.taken().empty());
        }
    }
    {
        SCOPED_TRACE("their program behind a socket of the user's");
        TempDir mine;
        mirel::FileDescriptor opened(open_instance_folder(mine.path()));
        // Bound by the user, listened on by the other: the other's program
        // answers there.
        mirel::FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address = socket_address_in(opened.get(), kInstanceSocketName);
        ASSERT_EQ(::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t other = ::fork();
        if (other == 0) {
            if (::setresuid(kStranger, kStranger, kStranger) != 0 || ::listen(socket.get(), 4) != 0)
                ::_exit(125);
            (void)!::write(ready[1], "x", 1);
            for (;;) {
                int fd = ::accept(socket.get(), nullptr, nullptr);
                const char done[] = "{\"done\":true}\n";
                (void)!::write(fd, done, sizeof done - 1);
            }
        }
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        auto handed = hand_over(mine.path(), request, 300ms);
        ::kill(other, SIGKILL);
        ::waitpid(other, nullptr, 0);
        ::close(ready[0]);
        ::close(ready[1]);
        ASSERT_FALSE(handed);
        EXPECT_EQ(handed.error(), (mine / kInstanceSocketName).string() + notYours);
    }
    {
        SCOPED_TRACE("another user reaches the running Mirel's socket");
        TempDir folder;
        Listening listening(folder.path());
        ASSERT_TRUE(listening.ok());
        ::chmod(folder.path().c_str(), 0777);
        ::chmod((folder / kInstanceSocketName).c_str(), 0666);
        const fs::path path = folder.path();
        int status = asAnotherUser([&] {
            int fd = connectTo(path);
            if (fd < 0)
                return 2;
            // The running Mirel may close the connection before the line
            // goes out: that refusal must not end this stranger by SIGPIPE.
            const char line[] = "{\"request\":\"quit\"}\n";
            (void)!::send(fd, line, sizeof line - 1, MSG_NOSIGNAL);
            char answer[64];
            return ::read(fd, answer, sizeof answer) <= 0 ? 0 : 1; // closed unanswered
        });
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(listening.taken().empty());
    }
}

} // namespace
} // namespace mirel_desktop_lib::shell
