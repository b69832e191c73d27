#include "common/crypto/random.h"

#include <cerrno>
#include <cstdlib>
#include <utility>

#include <sys/random.h>

namespace mirel {

std::optional<std::vector<std::uint8_t>> tryRandomBytes(std::size_t count)
{
    if (count > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return std::nullopt;
    // The kernel's generator: the same source a crypto library seeds from,
    // without starting one (its set-up is most of a short program's run).
    std::vector<std::uint8_t> bytes(count);
    std::size_t filled = 0;
    while (filled < count) {
        ssize_t got = getrandom(bytes.data() + filled, count - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        filled += static_cast<std::size_t>(got);
    }
    return bytes;
}

std::vector<std::uint8_t> randomBytes(std::size_t count)
{
    auto bytes = tryRandomBytes(count);
    // Without a working random source no token or key would be safe to use.
    if (!bytes)
        std::abort();
    return std::move(*bytes);
}

std::string randomUuidText()
{
    std::vector<std::uint8_t> b = randomBytes(16);
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out.push_back('-');
        out.push_back(kDigits[b[i] >> 4]);
        out.push_back(kDigits[b[i] & 15]);
    }
    return out;
}

} // namespace mirel
