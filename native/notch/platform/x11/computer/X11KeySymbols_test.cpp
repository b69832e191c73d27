// The keys a shortcut names, as an X keyboard knows them.

#include <gtest/gtest.h>

#include <set>

#include "native/notch/platform/x11/computer/X11KeySymbols.h"

namespace mirel::notch {
namespace {

TEST(X11KeySymbols, EachNamedKeyIsItsOwnKeysym)
{
    struct Case {
        NamedKey key;
        unsigned long symbol;
    } cases[] = {
        {NamedKey::Escape, 0xff1b},
        {NamedKey::Left, 0xff51},
        {NamedKey::Up, 0xff52},
        {NamedKey::Right, 0xff53},
        {NamedKey::Down, 0xff54},
        {NamedKey::Home, 0xff50},
        {NamedKey::End, 0xff57},
        {NamedKey::PageUp, 0xff55},
        {NamedKey::PageDown, 0xff56},
        // The main Return key, not the keypad's Enter.
        {NamedKey::Return, 0xff0d},
        {NamedKey::Tab, 0xff09},
        {NamedKey::Space, 0x20},
        {NamedKey::BackSpace, 0xff08},
        {NamedKey::Delete, 0xffff},
    };
    std::set<unsigned long> seen;
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.key));
        EXPECT_EQ(x11KeySymbol(c.key), c.symbol);
        seen.insert(c.symbol);
    }
    EXPECT_EQ(seen.size(), std::size(cases));
    EXPECT_EQ(std::size(cases), std::size_t(NamedKey::Delete) + 1) << "a named key without its keysym";
}

} // namespace
} // namespace mirel::notch
