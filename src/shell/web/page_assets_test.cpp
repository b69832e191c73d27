// The page as the host serves it: exact paths, decompressed bytes, and the
// policy with the script hashes as the document's first head element; and
// the switches the engine starts with.

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "src/shell/web/page_assets.h"
#include "src/shell/web/web_page_host.h"

namespace mirel_desktop_lib::shell::web {
namespace {

// Checks page_policy, serve_asset and engine_switches against hand-built asset sets. Each entry is
// compressed here with Brotli, and its recorded size is the uncompressed length the server's
// decoder must reach. compress sizes its buffer from the encoder's bound and then trims it to the
// bytes actually written.
std::vector<unsigned char> compress(const std::string& bytes)
{
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16);
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
        bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()), &size, out.data()));
    out.resize(size);
    return out;
}

constexpr const char* kPolicy = "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'";

TEST(PageAssets, ScriptHashesJoinScriptSrcOnly)
{
    EXPECT_EQ(page_policy(kPolicy, {"'sha256-AAA='", "'sha256-BBB='"}),
        "default-src 'self'; script-src 'self' 'sha256-AAA=' 'sha256-BBB='; style-src 'self' 'unsafe-inline'");
    // Without a ';' after script-src, the hashes go at the very end of the policy.
    EXPECT_EQ(page_policy("default-src 'self'; script-src 'self'", {"'sha256-AAA='"}),
        "default-src 'self'; script-src 'self' 'sha256-AAA='");
    EXPECT_EQ(page_policy(kPolicy, {}), kPolicy);
}

TEST(PageAssets, ServesExactPathsDecompressedWithThePolicyInTheDocument)
{
    std::string html = "<!doctype html><html><head><meta charset=\"UTF-8\" /><script src=\"/a.js\"></script></head></html>";
    std::string script = "console.log(1)";
    auto htmlBytes = compress(html);
    auto scriptBytes = compress(script);
    AssetSet set;
    set.assets.push_back({"/index.html", htmlBytes, html.size()});
    set.assets.push_back({"/a.js", scriptBytes, script.size()});

    // The policy's double quotes come back as &quot; inside the content attribute. The element
    // lands right after "<head>", ahead of the document's own meta charset.
    auto page = serve_asset(set, "/index.html", "script-src 'self' \"x\"");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->mimeType, "text/html");
    EXPECT_EQ(page->bytes,
        "<!doctype html><html><head><meta http-equiv=\"Content-Security-Policy\" content=\"script-src 'self' "
        "&quot;x&quot;\" /><meta charset=\"UTF-8\" /><script src=\"/a.js\"></script></head></html>");

    // A script is served byte for byte, so the policy passed here is never used.
    auto served = serve_asset(set, "/a.js", "ignored");
    ASSERT_TRUE(served);
    EXPECT_EQ(served->mimeType, "text/javascript");
    EXPECT_EQ(served->bytes, script);

    // Lookup compares whole strings. Nothing adds a leading slash, drops a trailing slash or
    // query, folds case, or maps "/" to the index page.
    for (const char* missing : {"/favicon.ico", "a.js", "/a.js/", "/A.js", "/", "", "/index.html?"}) {
        SCOPED_TRACE(missing);
        EXPECT_FALSE(serve_asset(set, missing, kPolicy));
    }
}

TEST(PageAssets, DamagedOrMisrecordedAssetsAreNotServed)
{
    std::string script = "console.log(1)";
    auto bytes = compress(script);
    auto truncated = bytes;
    // Half a stream fails to decode. The intact stream, recorded with a size one more or one less
    // than its real length, fails the size check. None of the three is served.
    truncated.resize(truncated.size() / 2);
    AssetSet set;
    set.assets.push_back({"/short.js", truncated, script.size()});
    set.assets.push_back({"/longer.js", bytes, script.size() + 1});
    set.assets.push_back({"/smaller.js", bytes, script.size() - 1});
    for (const char* path : {"/short.js", "/longer.js", "/smaller.js"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(serve_asset(set, path, kPolicy));
    }
}

TEST(EngineSwitches, ThrottlingIsAlwaysOffAndTheSandboxAndZygotesOnlyForRoot)
{
    const std::vector<std::string> throttling = {"--disable-background-timer-throttling",
        "--disable-renderer-backgrounding", "--disable-backgrounding-occluded-windows"};
    // The three throttling switches come first either way. Running as root appends --no-sandbox
    // and then --no-zygote after them.
    EXPECT_EQ(engine_switches(false), throttling);
    auto root = throttling;
    root.push_back("--no-sandbox");
    root.push_back("--no-zygote");
    EXPECT_EQ(engine_switches(true), root);
}

} // namespace
} // namespace mirel_desktop_lib::shell::web
