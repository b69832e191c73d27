/*
 * Exercises loadFunctionTable and loadedTable on the C maths library. It covers a table filled
 * from two real functions, failures for a missing name or a missing library, and a kept table that
 * yields its address or the same sentence on each call.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/system/shared_library.h"

namespace mirel {
namespace {

// Two functions of the C maths library, which every program here has.
struct MathsTable {
    // Null by default, so a slot that findAll never fills stays null.
    double (*cosine)(double) = nullptr;
    double (*root)(double) = nullptr;
};

constexpr const char* kMaths = "libm.so.6";

TEST(FunctionTable, FilledWholeFromTheLibrary)
{
    auto table = loadFunctionTable<MathsTable>(kMaths, [](auto& find, MathsTable& maths) {
        find("cos", maths.cosine);
        find("sqrt", maths.root);
    });
    ASSERT_TRUE(table) << table.error();
    // cos(0) and sqrt(9) are exact in double, so the results compare equal without a tolerance.
    EXPECT_EQ(table->cosine(0), 1);
    EXPECT_EQ(table->root(9), 3);
}

TEST(FunctionTable, FailsWholeWithTheLibraryAndTheFirstNameMissing)
{
    struct Case {
        const char* name;
        const char* soname;
        const char* first;
        const char* second;
        // The start of the sentence and what it must (and must not) hold.
        std::string begins;
        std::string names;
        std::string omits;
    };
    // SymbolFinder stops at the first missing name, so "the first of two missing" must not name
    // the second. "no such library" fails in openSharedLibrary before any lookup, so " has no "
    // must not appear.
    const Case cases[] = {
        {"a name missing", kMaths, "mirel_no_such_cos", "sqrt", "Could not load libm.so.6: ",
            " has no mirel_no_such_cos.", "sqrt"},
        {"the first of two missing", kMaths, "mirel_first_missing", "mirel_second_missing",
            "Could not load libm.so.6: ", " has no mirel_first_missing.", "mirel_second_missing"},
        {"no such library", "libmirel-no-such.so.1", "cos", "sqrt", "Could not load libmirel-no-such.so.1: ",
            "libmirel-no-such.so.1", " has no "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto table = loadFunctionTable<MathsTable>(c.soname, [&c](auto& find, MathsTable& maths) {
            find(c.first, maths.cosine);
            find(c.second, maths.root);
        });
        ASSERT_FALSE(table);
        EXPECT_TRUE(table.error().starts_with(c.begins)) << table.error();
        EXPECT_NE(table.error().find(c.names), std::string::npos) << table.error();
        // Guards the whole-or-nothing rule: text that would only appear if a later lookup ran must
        // be absent.
        EXPECT_EQ(table.error().find(c.omits), std::string::npos) << table.error();
    }
}

TEST(FunctionTable, KeptTableGivesItsAddressOrTheSameSentence)
{
    // Built directly with no library opened, so only loadedTable's own handling is tested.
    const tl::expected<MathsTable, std::string> loaded = MathsTable{};
    auto address = loadedTable(loaded);
    ASSERT_TRUE(address);
    EXPECT_EQ(*address, &*loaded);

    const tl::expected<MathsTable, std::string> failed = tl::make_unexpected(std::string("Could not load x."));
    // Two calls show that the failure is not used up: each call copies the same sentence from the
    // unchanged `failed`.
    for (int call = 0; call < 2; ++call) {
        auto again = loadedTable(failed);
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error(), "Could not load x.");
    }
}

} // namespace
} // namespace mirel
