/*
 * Tests toCompactJson, LineReader, LineWriter and writeAllUntil over real pipes. PipeFds owns both
 * ends and closes whichever is still open; closing the write end is how a test makes the reader
 * see the end of input. Most tests write from a second thread while the main thread reads, because
 * a pipe holds only a bounded amount and a large write would otherwise block with no one draining
 * it. Small chunkBytes values force lines to arrive split over many reads.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "common/async/wake_fd.h"
#include "common/json/json_lines.h"

namespace mirel {
namespace {

TEST(JsonLines, CompactSortedAndNested)
{
    nlohmann::json value = {{"zeta", 1}, {"alpha", {{"y", true}, {"b", nullptr}}}, {"Mid", "x"}};
    // "Mid" comes before "alpha" because uppercase letters sort before lowercase in byte order;
    // the nested object is sorted the same way.
    EXPECT_EQ(toCompactJson(value), R"({"Mid":"x","alpha":{"b":null,"y":true},"zeta":1})");
}

TEST(JsonLines, InvalidUtf8IsReplacedNotDropped)
{
    nlohmann::json value = {{"text", std::string("ok\xff\xfe-\xc3")}};
    // Each invalid sequence is replaced, and the valid text around it stays in place rather than
    // the whole value failing.
    EXPECT_EQ(toCompactJson(value), "{\"text\":\"ok\xEF\xBF\xBD\xEF\xBF\xBD-\xEF\xBF\xBD\"}");
}

struct PipeFds {
    int read = -1, write = -1;
    PipeFds()
    {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        read = fds[0];
        write = fds[1];
    }
    ~PipeFds()
    {
        if (read >= 0)
            ::close(read);
        if (write >= 0)
            ::close(write);
    }
    // Setting `write` to -1 keeps the destructor from closing the same descriptor again.
    void closeWrite()
    {
        ::close(write);
        write = -1;
    }
};

// Collects every result, including the final End or Error that stops the loop. The writer runs on
// its own thread so that input larger than the pipe's capacity cannot block it.
std::vector<std::pair<LineReader::Kind, std::string>> readAll(const std::string& input, LineReader::Options options)
{
    PipeFds pipe;
    std::thread writer([&] {
        EXPECT_TRUE(writeAll(pipe.write, input));
        pipe.closeWrite();
    });
    LineReader reader(pipe.read, options);
    std::vector<std::pair<LineReader::Kind, std::string>> out;
    for (;;) {
        auto result = reader.next();
        out.emplace_back(result.kind, result.text);
        if (result.kind == LineReader::Kind::End || result.kind == LineReader::Kind::Error)
            break;
    }
    writer.join();
    return out;
}

TEST(LineReader, SplitsLinesDropsCarriageReturnAndKeepsEmptyLines)
{
    using K = LineReader::Kind;
    // Only a "\r" directly before "\n" is dropped: "b\r\rc" keeps both of its own. The empty line
    // is still reported, and "last" without "\n" is handed out at the end of input.
    auto lines = readAll("a\r\n\nb\r\rc\nlast", {.chunkBytes = 3});
    std::vector<std::pair<K, std::string>> expected{
        {K::Line, "a"}, {K::Line, ""}, {K::Line, "b\r\rc"}, {K::Line, "last"}, {K::End, ""}};
    EXPECT_EQ(lines, expected);
}

TEST(LineReader, LongLinesAtTheLimitPassAndBeyondAreSkipped)
{
    using K = LineReader::Kind;
    std::string atLimit(10, 'x');
    std::string over(11, 'y');
    std::string huge(1000, 'z');
    // atLimit plus "\r" is 11 bytes before its "\n", which passes thanks to the one byte of slack,
    // leaving 10 once the "\r" is dropped. over has 11 bytes and is skipped. huge is discarded
    // chunk by chunk, both mid-stream and as the last line without "\n".
    auto lines = readAll(atLimit + "\r\n" + over + "\n" + huge + "\nafter\n" + huge,
        {.chunkBytes = 4, .maxLineBytes = 10});
    std::vector<std::pair<K, std::string>> expected{
        {K::Line, atLimit}, {K::TooLong, ""}, {K::TooLong, ""}, {K::Line, "after"}, {K::TooLong, ""}, {K::End, ""}};
    EXPECT_EQ(lines, expected);
}

TEST(LineReader, GivesBackTheRoomOfALongLine)
{
    // A long line that is read, then one that is skipped, each followed by
    // short lines: the reader's room shrinks back to a few reads.
    for (std::size_t limit : {std::size_t(64) << 20, std::size_t(1) << 20}) {
        SCOPED_TRACE(limit);
        PipeFds pipe;
        std::string longLine(3 << 20, 'x');
        std::thread writer([&] {
            EXPECT_TRUE(writeAll(pipe.write, longLine + "\nshort\n"));
            EXPECT_TRUE(writeAll(pipe.write, "next\n"));
            pipe.closeWrite();
        });
        LineReader reader(pipe.read, {.chunkBytes = 4096, .maxLineBytes = limit});
        auto first = reader.next();
        EXPECT_EQ(first.kind, limit > longLine.size() ? LineReader::Kind::Line : LineReader::Kind::TooLong);
        first = {};
        EXPECT_EQ(reader.next().text, "short");
        EXPECT_EQ(reader.next().text, "next");
        EXPECT_EQ(reader.next().kind, LineReader::Kind::End);
        // takeBufferedLine shrinks the buffer once what is left fits in one chunk while the
        // capacity exceeds four chunks, so the bound here is 4 × 4096.
        EXPECT_LE(reader.bufferCapacity(), 4u * 4096u);
        writer.join();
    }
}

TEST(LineReader, SkippedLinesAreShownWholeAndInOrderAsTheyGo)
{
    // Split across many reads, with the start of the line already buffered
    // when it turns out too long, and as the last line without "\n".
    std::string first = "{\"id\":7," + std::string(300, 'a') + "}";
    std::string second(25, 'b');
    std::string last = "tail" + std::string(40, 'c');
    PipeFds pipe;
    std::thread writer([&] {
        EXPECT_TRUE(writeAll(pipe.write, "short\n" + first + "\r\n" + second + "\nok\n" + last));
        pipe.closeWrite();
    });
    std::string seen;
    // `seen` gathers what the callback shows between results; on TooLong it is saved as that
    // line's bytes and cleared.
    LineReader reader(pipe.read, {.chunkBytes = 7, .maxLineBytes = 20, .skipped = [&](std::string_view bytes) {
        seen.append(bytes);
    }});
    std::vector<std::string> skipped;
    std::vector<std::string> lines;
    for (auto next = reader.next(); next.kind != LineReader::Kind::End; next = reader.next()) {
        ASSERT_NE(next.kind, LineReader::Kind::Error);
        if (next.kind == LineReader::Kind::TooLong) {
            skipped.push_back(seen);
            seen.clear();
        } else {
            // A line that fits never reaches the callback, so `seen` must still be empty here.
            EXPECT_TRUE(seen.empty()) << "a line that fits is not shown";
            lines.push_back(next.text);
        }
    }
    writer.join();
    EXPECT_EQ(lines, (std::vector<std::string>{"short", "ok"}));
    // The "\r" before "\n" may be shown with the bytes or not: it is not
    // part of the line either way.
    ASSERT_EQ(skipped.size(), 3u);
    if (skipped[0].ends_with('\r'))
        skipped[0].pop_back();
    EXPECT_EQ(skipped, (std::vector<std::string>{first, second, last}));
}

// Four threads each send 20 lines of about 100 KB. Each line is far larger than the pipe, so it
// takes several write calls, and only the writer's lock keeps them whole. The count of 80 and each
// intact pad length show that no line was cut or mixed with another.
TEST(LineWriter, ConcurrentWritersNeverInterleave)
{
    PipeFds pipe;
    LineWriter writer(pipe.write);
    std::string big(100000, 'q');
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i)
                EXPECT_TRUE(writer.send({{"t", t}, {"pad", big}}));
        });
    }
    // Closes the write end only after every sender is done, so the reader sees End exactly after
    // the 80 lines. The reader runs on the main thread meanwhile, because the senders block until
    // it drains the pipe.
    std::thread closer([&] {
        for (auto& thread : threads)
            thread.join();
        pipe.closeWrite();
    });
    LineReader reader(pipe.read);
    int count = 0;
    for (auto line = reader.next(); line.kind == LineReader::Kind::Line; line = reader.next()) {
        auto parsed = nlohmann::json::parse(line.text);
        EXPECT_EQ(parsed["pad"].get<std::string>().size(), big.size());
        ++count;
    }
    closer.join();
    EXPECT_EQ(count, 80);
}

TEST(LineReader, BoundedWaitsEndOnInterruptOrDeadlineAndKeepThePartialLine)
{
    using K = LineReader::Kind;
    PipeFds pipe;
    auto wake = WakeFd::create();
    ASSERT_TRUE(wake);
    LineReader reader(pipe.read, {.chunkBytes = 4});
    ASSERT_TRUE(writeAll(pipe.write, "par"));
    auto soon = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
    // With chunkBytes 4, "par" is buffered without a newline, so the wait ends at the 30 ms
    // deadline instead.
    EXPECT_EQ(reader.next({wake->fd(), soon}).kind, K::TimedOut);
    wake->wake();
    // The wake is never drained, so it stays pending for the calls below as well.
    EXPECT_EQ(reader.next({.interruptFd = wake->fd()}).kind, K::Interrupted);
    // An answer already waiting wins over a pending interrupt.
    ASSERT_TRUE(writeAll(pipe.write, "tial\n"));
    // "tial\n" joins the buffered "par", and the waiting data wins over the still-pending wake.
    auto line = reader.next({.interruptFd = wake->fd()});
    EXPECT_EQ(line.kind, K::Line);
    EXPECT_EQ(line.text, "partial");
    pipe.closeWrite();
    EXPECT_EQ(reader.next({.interruptFd = wake->fd()}).kind, K::End);
}

TEST(WriteAllUntil, WaitsForRoomOnlyWithinItsBounds)
{
    using K = WriteOutcome::Kind;
    PipeFds pipe;
    // writeAllUntil needs a non-blocking descriptor, or a single write could wait for a reader
    // that never comes.
    ASSERT_EQ(::fcntl(pipe.write, F_SETFL, ::fcntl(pipe.write, F_GETFL) | O_NONBLOCK), 0);
    auto wake = WakeFd::create();
    ASSERT_TRUE(wake);
    std::string big(1 << 20, 'x'); // far more than the pipe holds
    auto soon = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
    // What went in before the wait ended is told: as much as the pipe holds.
    auto late = writeAllUntil(pipe.write, big, {wake->fd(), soon});
    EXPECT_EQ(late.kind, K::TimedOut);
    // With no reader, exactly one pipe's capacity goes in before the deadline passes.
    EXPECT_EQ(late.written, std::size_t(::fcntl(pipe.write, F_GETPIPE_SZ)));
    wake->wake();
    // The pipe is still full and the wake is pending, so the call returns before any byte is
    // written.
    auto interrupted = writeAllUntil(pipe.write, big, {.interruptFd = wake->fd()});
    EXPECT_EQ(interrupted.kind, K::Interrupted);
    EXPECT_EQ(interrupted.written, 0u);

    // With a reader draining the pipe, everything is written.
    PipeFds drained;
    ASSERT_EQ(::fcntl(drained.write, F_SETFL, ::fcntl(drained.write, F_GETFL) | O_NONBLOCK), 0);
    std::size_t received = 0;
    std::thread reader([&] {
        char buffer[65536];
        ssize_t got;
        while ((got = ::read(drained.read, buffer, sizeof buffer)) > 0)
            received += static_cast<std::size_t>(got);
    });
    // `quiet` is never woken; it only makes the wait bounded.
    auto quiet = WakeFd::create();
    auto whole = writeAllUntil(drained.write, big, {.interruptFd = quiet->fd()});
    EXPECT_EQ(whole.kind, K::Written);
    EXPECT_EQ(whole.written, big.size());
    drained.closeWrite();
    reader.join();
    EXPECT_EQ(received, big.size());

    // A pipe without a reader is told apart, with the system's text (its
    // signal ignored, as every program of ours does).
    std::signal(SIGPIPE, SIG_IGN);
    PipeFds broken;
    ::close(broken.read);
    broken.read = -1;
    // Empty limits mean no interrupt and no deadline. waitForFd treats any returned poll event on
    // the pipe as ready, so the write is tried and its EPIPE is reported as ReaderGone.
    auto failed = writeAllUntil(broken.write, "x", {});
    EXPECT_EQ(failed.kind, K::ReaderGone);
    EXPECT_EQ(failed.error, "Broken pipe");
    EXPECT_EQ(failed.written, 0u);
}

} // namespace
} // namespace mirel
