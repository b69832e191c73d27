#include "native/llama/ListenerOwner.h"

#include <arpa/inet.h>
#include <charconv>
#include <filesystem>
#include <netinet/in.h>
#include <string>
#include <system_error>
#include <vector>

#include "common/fs/files.h"

namespace mirel::llama {

namespace {

// The kernel prints TCP states in hex in this table, and 0A is the listening state.
constexpr std::string_view kListenState = "0A";

// Splits on runs of spaces and drops empty fields, so the padded kernel columns line up: "   0:
// 0100007F:1F90" gives "0:" and "0100007F:1F90".
std::vector<std::string_view> columns(std::string_view line)
{
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < line.size()) {
        std::size_t start = line.find_first_not_of(' ', at);
        if (start == std::string_view::npos)
            break;
        std::size_t end = line.find(' ', start);
        if (end == std::string_view::npos)
            end = line.size();
        out.push_back(line.substr(start, end - start));
        at = end;
    }
    return out;
}

template <typename Number>
bool parseNumber(std::string_view text, Number& value, int base)
{
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The whole text must be consumed, so "1F90x" or an empty field fails instead of giving a
    // prefix.
    return error == std::errc() && end == text.data() + text.size();
}

} // namespace

std::set<std::uint64_t> loopbackListenerInodes(std::string_view table, int port)
{
    // The kernel prints the address as the 32-bit value of its bytes in
    // memory order, so 127.0.0.1 reads 0100007F on a little-endian machine.
    const std::uint32_t loopback = htonl(INADDR_LOOPBACK);
    std::set<std::uint64_t> inodes;
    std::size_t at = 0;
    while (at < table.size()) {
        std::size_t end = table.find('\n', at);
        if (end == std::string_view::npos)
            end = table.size();
        auto fields = columns(table.substr(at, end - at));
        // Steps past the newline; on a last line without one, this goes past the end and stops the
        // loop.
        at = end + 1;
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
        if (fields.size() < 10 || fields[3] != kListenState)
            continue;
        std::string_view local = fields[1];
        std::size_t colon = local.find(':');
        std::uint32_t address = 0;
        unsigned localPort = 0;
        std::uint64_t inode = 0;
        // A row that fails any parse, such as port "zz", is skipped rather than ending the scan.
        if (colon == std::string_view::npos || !parseNumber(local.substr(0, colon), address, 16)
            || !parseNumber(local.substr(colon + 1), localPort, 16) || !parseNumber(fields[9], inode, 10))
            continue;
        // Several rows can match when the port is shared, so the inodes of all of them are kept.
        if (address == loopback && static_cast<int>(localPort) == port)
            inodes.insert(inode);
    }
    return inodes;
}

std::set<std::uint64_t> socketInodesOf(pid_t pid)
{
    std::set<std::uint64_t> inodes;
    std::error_code error;
    // Without exceptions: the process may end while its folder is read.
    for (std::filesystem::directory_iterator entry("/proc/" + std::to_string(pid) + "/fd", error), end;
         !error && entry != end; entry.increment(error)) {
        std::error_code linkError;
        // A link that cannot be read, for example an fd closed meanwhile, is skipped. An error
        // while iterating stops the loop and keeps what was gathered so far.
        std::string target = std::filesystem::read_symlink(entry->path(), linkError).string();
        constexpr std::string_view prefix = "socket:[";
        if (linkError || !target.starts_with(prefix) || !target.ends_with(']'))
            continue;
        std::uint64_t inode = 0;
        // "socket:[12345]" gives 12345, the text between the prefix and the closing bracket.
        if (parseNumber(std::string_view(target).substr(prefix.size(), target.size() - prefix.size() - 1), inode, 10))
            inodes.insert(inode);
    }
    return inodes;
}

bool loopbackListenerBelongsTo(pid_t pid, int port)
{
    auto table = readWholeFile("/proc/net/tcp");
    if (!table)
        return false;
    auto listening = loopbackListenerInodes(*table, port);
    // A port where nothing listens counts as not owned.
    if (listening.empty())
        return false;
    auto open = socketInodesOf(pid);
    // One listening inode missing from pid's open sockets is enough to refuse, since that other
    // socket could take the connections.
    for (std::uint64_t inode : listening) {
        if (!open.contains(inode))
            return false;
    }
    return true;
}

} // namespace mirel::llama
