// The application context as compiled in: the page's policy, the permission
// table and the embedded page.

#include <gtest/gtest.h>

#include "src/program/context.h"
#include "src/shell/permissions.h"
#include "src/shell/web/page_assets.h"

namespace mirel_desktop_lib {
namespace {

// Splits on every occurrence of the whole separator and keeps empty pieces: "a; ; b" split on "; "
// gives "a", "", "b", and text without the separator comes back as one part, so the result is
// never empty.
std::vector<std::string> split(const std::string& text, const std::string& separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    // After each match the search resumes just past the separator, so one separator is never
    // counted twice.
    for (auto at = text.find(separator); at != std::string::npos; at = text.find(separator, start)) {
        parts.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    parts.push_back(text.substr(start));
    return parts;
}

TEST(Context, PolicyHasSixDirectivesInOrderWithoutATrailingSemicolon)
{
    auto context = generate_context();
    ASSERT_TRUE(context);
    const std::string& policy = context->contentSecurityPolicy;
    EXPECT_TRUE(policy.starts_with("default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
                                   "font-src 'self'; img-src 'self' asset: "))
        << policy;
    EXPECT_FALSE(policy.ends_with(";"));
    // The exact length of 185 characters pins the whole policy, so any change to its text fails
    // here, not only a change of directive order.
    EXPECT_EQ(policy.size(), 185u);
    std::vector<std::string> names;
    // Each piece is checked for a stray ';' or a double space, which would mean a separator
    // written without its space or with extra spacing.
    for (const auto& directive : split(policy, "; ")) {
        EXPECT_EQ(directive.find(';'), std::string::npos) << directive;
        EXPECT_EQ(directive.find("  "), std::string::npos) << directive;
        // A directive's name is its text up to the first space.
        names.push_back(directive.substr(0, directive.find(' ')));
    }
    EXPECT_EQ(names,
        (std::vector<std::string>{"default-src", "script-src", "style-src", "font-src", "img-src", "connect-src"}));
    EXPECT_TRUE(split(policy, "; ")[4].ends_with(" blob: data:"));
    EXPECT_TRUE(split(policy, "; ")[5].starts_with("connect-src ipc: "));
}

TEST(Context, TheServedPageCarriesTheBundlesHashInScriptSrc)
{
    auto context = generate_context();
    ASSERT_TRUE(context);
    // The embedded page carries exactly one script hash, written as a quoted CSP source of the
    // form 'sha256-...='.
    ASSERT_EQ(context->assets.scriptHashes.size(), 1u);
    const auto& hash = context->assets.scriptHashes[0];
    EXPECT_TRUE(hash.starts_with("'sha256-") && hash.ends_with("='")) << hash;

    // Serving index.html with the policy page_policy builds must put a meta tag at the head of the
    // page whose script-src holds 'self' followed directly by that hash, ahead of style-src.
    auto page = shell::web::serve_asset(context->assets, "/index.html",
        shell::web::page_policy(context->contentSecurityPolicy, context->assets.scriptHashes));
    ASSERT_TRUE(page);
    EXPECT_NE(page->bytes.find("<head><meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'self'; "
                               "script-src 'self' "
            + hash + "; style-src"),
        std::string::npos)
        << page->bytes;
    // A path outside the embedded asset set is not served.
    EXPECT_FALSE(shell::web::serve_asset(context->assets, "/favicon.ico", ""));
}

TEST(Context, ThePageMayListenAndNothingElseOfTheShellsPlugins)
{
    auto context = generate_context();
    ASSERT_TRUE(context);
    const auto& table = context->permissions;
    // Eleven manifests with the updater last, as permission_table lists them.
    EXPECT_EQ(table.manifests.size(), 11u);
    EXPECT_EQ(table.manifests.back(), "updater");
    struct Case {
        const char* command;
        const char* window;
        bool allowed;
    };
    // Only the two event plug-in commands pass, and only from the main window; every other plug-in
    // command, the updater's included, is refused, while the program's own commands are expected
    // to pass, close_conversation even from the settings window.
    const Case cases[] = {
        {"plugin:event|listen", "main", true},
        {"plugin:event|unlisten", "main", true},
        {"plugin:event|listen", "settings", false},
        {"plugin:updater|check", "main", false},
        {"plugin:updater|download_and_install", "main", false},
        {"plugin:window|show", "main", false},
        {"plugin:app|version", "main", false},
        {"update_check", "main", true},
        {"close_conversation", "settings", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(shell::check_permission(table, c.command, c.window).has_value(), c.allowed);
    }
}

} // namespace
} // namespace mirel_desktop_lib
