/*
 * Checks the home and XDG lookups by setting environment variables for the length of a scope.
 * ScopedEnv saves the prior value, sets or unsets the variable, and puts the old state back in its
 * destructor, so nested scopes unwind in reverse order.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/paths/paths.h"

namespace mirel::paths {
namespace {

class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value)
        : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    // Empty when the variable was unset before, so the destructor unsets it rather than setting it
    // to an empty string.
    std::optional<std::string> old_;
};

TEST(Paths, HomeFromVariableElseAccount)
{
    {
        ScopedEnv home("HOME", "/tmp/somebody");
        EXPECT_EQ(*homeDirectory(), "/tmp/somebody");
    }
    // An empty HOME counts as unset, so the answer comes from the password database; the test only
    // asks that it be non-empty.
    ScopedEnv empty("HOME", "");
    auto fallback = homeDirectory();
    ASSERT_TRUE(fallback);
    EXPECT_FALSE(fallback->empty());
}

TEST(Paths, XdgFoldersWithFallbacks)
{
    ScopedEnv home("HOME", "/h");
    {
        ScopedEnv data("XDG_DATA_HOME", nullptr);
        ScopedEnv cache("XDG_CACHE_HOME", nullptr);
        ScopedEnv state("XDG_STATE_HOME", nullptr);
        EXPECT_EQ(*dataDirectory("com.mirel.desktop"), "/h/.local/share/com.mirel.desktop");
        EXPECT_EQ(*cacheDirectory("com.mirel.desktop"), "/h/.cache/com.mirel.desktop");
        EXPECT_EQ(*stateDirectory("com.mirel.desktop"), "/h/.local/state/com.mirel.desktop");
    }
    ScopedEnv data("XDG_DATA_HOME", "/x/data");
    // A relative value is skipped, so the cache folder falls back to /h/.cache while the absolute
    // data and state variables are used.
    ScopedEnv relative("XDG_CACHE_HOME", "relative/not/allowed");
    ScopedEnv state("XDG_STATE_HOME", "/x/state");
    EXPECT_EQ(*dataDirectory("app"), "/x/data/app");
    EXPECT_EQ(*cacheDirectory("app"), "/h/.cache/app");
    EXPECT_EQ(*stateDirectory("app"), "/x/state/app");
}

} // namespace
} // namespace mirel::paths
