#include "src/updates/updater.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "common/fs/files.h"
#include "common/http/http_client.h"
#include "common/json/fields.h"
#include "common/process/process.h"

namespace mirel::updates {

namespace {

constexpr const char* kPlatform = "linux-x86_64";

std::string fillEndpoint(std::string address, const std::string& currentVersion)
{
    auto replace = [&](const std::string& from, const std::string& to) {
        for (std::size_t at = address.find(from); at != std::string::npos; at = address.find(from, at + to.size()))
            address.replace(at, from.size(), to);
    };
    replace("{{current_version}}", http::percentEncode(currentVersion));
    replace("{{target}}", "linux");
    replace("{{arch}}", "x86_64");
    return address;
}

std::vector<long> versionParts(const std::string& version)
{
    std::vector<long> parts;
    std::string_view rest = version;
    if (rest.starts_with('v'))
        rest.remove_prefix(1);
    // Pre-release and build suffixes do not count in the comparison.
    rest = rest.substr(0, rest.find_first_of("-+"));
    while (!rest.empty()) {
        std::size_t dot = rest.find('.');
        std::string piece(rest.substr(0, dot));
        char* end = nullptr;
        long value = std::strtol(piece.c_str(), &end, 10);
        if (piece.empty() || *end != '\0' || value < 0)
            return {};
        parts.push_back(value);
        if (dot == std::string_view::npos)
            break;
        rest.remove_prefix(dot + 1);
    }
    return parts;
}

tl::expected<std::optional<UpdateRelease>, std::string> parseManifest(
    const std::string& body, const std::string& currentVersion)
{
    auto manifest = nlohmann::json::parse(body, nullptr, false);
    if (!manifest.is_object())
        return tl::make_unexpected(std::string("The update manifest is not valid JSON."));
    namespace fields = json_fields;
    auto version = fields::required(manifest, "version", fields::asString);
    auto notes = fields::optional(manifest, "notes", fields::asString);
    if (!version || !notes)
        return tl::make_unexpected("The update manifest is invalid: " + (!version ? version.error() : notes.error()));
    if (versionParts(*version).empty())
        return tl::make_unexpected("The update manifest names an invalid version: " + *version);
    if (!isNewerVersion(*version, currentVersion))
        return std::optional<UpdateRelease>();

    const nlohmann::json* entry = &manifest;
    if (auto platforms = manifest.find("platforms"); platforms != manifest.end() && platforms->is_object()) {
        auto platform = platforms->find(kPlatform);
        if (platform == platforms->end() || !platform->is_object())
            return tl::make_unexpected(std::string("The update is not available for this platform."));
        entry = &*platform;
    }
    auto url = fields::required(*entry, "url", fields::asString);
    auto signature = fields::required(*entry, "signature", fields::asString);
    if (!url || !signature)
        return tl::make_unexpected("The update manifest is invalid: " + (!url ? url.error() : signature.error()));
    if (!url->starts_with("https://"))
        return tl::make_unexpected(std::string("The update package must be served over HTTPS."));
    UpdateRelease release;
    release.version = *version;
    release.notes = *notes;
    release.packageUrl = *url;
    release.signature = *signature;
    return std::optional<UpdateRelease>(std::move(release));
}

} // namespace

bool isNewerVersion(const std::string& candidate, const std::string& current)
{
    auto a = versionParts(candidate);
    auto b = versionParts(current);
    if (a.empty())
        return false;
    a.resize(std::max(a.size(), b.size()));
    b.resize(a.size());
    return a > b;
}

tl::expected<UpdateChecker, std::string> UpdateChecker::build(
    const UpdaterSettings& settings, std::string currentVersion, std::chrono::seconds timeout)
{
    if (settings.endpoints.empty())
        return tl::make_unexpected(std::string("No update endpoint is configured."));
    for (const auto& endpoint : settings.endpoints) {
        if (!endpoint.starts_with("https://"))
            return tl::make_unexpected("The update endpoint must use HTTPS: " + endpoint);
    }
    if (settings.pubkey.empty())
        return tl::make_unexpected(std::string("No update public key is configured."));
    auto key = parsePublicKey(settings.pubkey);
    if (!key)
        return tl::make_unexpected(key.error());
    UpdateChecker checker;
    checker.endpoints_ = settings.endpoints;
    checker.key_ = *key;
    checker.currentVersion_ = std::move(currentVersion);
    checker.timeout_ = timeout;
    return checker;
}

tl::expected<std::optional<UpdateRelease>, std::string> UpdateChecker::check() const
{
    std::string lastFailure;
    for (const auto& endpoint : endpoints_) {
        http::Request request;
        request.url = fillEndpoint(endpoint, currentVersion_);
        request.headers = {{"Accept", "application/json"}};
        request.totalTimeout = timeout_;
        request.connectTimeout = std::min<std::chrono::milliseconds>(timeout_, std::chrono::seconds(10));
        request.followRedirects = true;
        request.httpsOnly = true;
        request.maxBodyBytes = 1 << 20;
        request.tooLargeMessage = "The update manifest is too large.";
        auto response = http::perform(request);
        if (!response) {
            lastFailure = response.error();
            continue;
        }
        if (response->status == 204)
            return std::optional<UpdateRelease>();
        if (response->status != 200) {
            lastFailure = "The update server answered with status " + std::to_string(response->status) + ".";
            continue;
        }
        return parseManifest(response->body, currentVersion_);
    }
    return tl::make_unexpected(lastFailure);
}

tl::expected<std::string, std::string> UpdateChecker::download(const UpdateRelease& release,
    const std::function<void(std::size_t chunk, std::optional<std::int64_t> total)>& onChunk) const
{
    std::string package;
    std::optional<std::int64_t> total;
    http::Request request;
    request.url = release.packageUrl;
    request.totalTimeout = release.downloadTimeout;
    request.followRedirects = true;
    request.httpsOnly = true;
    request.onHead = [&](const http::Response& head) {
        if (auto length = head.header("content-length")) {
            char* end = nullptr;
            long long value = std::strtoll(length->c_str(), &end, 10);
            if (end && *end == '\0' && value >= 0)
                total = value;
        }
    };
    request.sink = [&](std::string_view chunk) {
        package.append(chunk);
        if (onChunk)
            onChunk(chunk.size(), total);
        return true;
    };
    auto response = http::perform(request);
    if (!response)
        return tl::make_unexpected(response.error());
    if (response->status != 200)
        return tl::make_unexpected("The update server answered with status " + std::to_string(response->status) + ".");
    if (auto verified = verifyPackageSignature(package, release.signature, key_); !verified)
        return tl::make_unexpected(verified.error());
    return package;
}

tl::expected<void, std::string> installPackage(const std::string& package, const std::filesystem::path& installFolder)
{
    namespace fs = std::filesystem;
    fs::path parent = installFolder.parent_path();
    std::string name = installFolder.filename().string();
    std::string stagingPattern = (parent / ("." + name + ".staging-XXXXXX")).string();
    if (::mkdtemp(stagingPattern.data()) == nullptr)
        return tl::make_unexpected(describeFileError("Could not prepare", parent, errno));
    fs::path staging = stagingPattern;
    std::error_code ignored;
    auto fail = [&](std::string why) {
        fs::remove_all(staging, ignored);
        return tl::make_unexpected(std::move(why));
    };

    fs::path archive = staging / ".package.tar.gz";
    if (auto written = writeFileAtomically(archive, package); !written)
        return fail(written.error());
    SpawnOptions tar;
    tar.executable = "tar";
    // GNU tar refuses members that climb out with ".." or start at "/".
    tar.arguments = {"-xzf", archive.string(), "-C", staging.string(), "--no-same-owner", "--delay-directory-restore"};
    tar.standardOutput = StdioMode::Null;
    tar.standardError = StdioMode::Null;
    auto unpack = Process::spawn(tar);
    if (!unpack)
        return fail("Could not start tar: " + unpack.error());
    if (!unpack->wait().exitedWith(0))
        return fail("The update package could not be unpacked.");
    fs::remove(archive, ignored);
    if (::access((staging / "mirel-desktop").c_str(), X_OK) != 0)
        return fail("The update package does not contain Mirel.");

    fs::path old = parent / ("." + name + ".previous");
    fs::remove_all(old, ignored);
    if (::rename(installFolder.c_str(), old.c_str()) != 0)
        return fail(describeFileError("Could not replace", installFolder, errno));
    if (::rename(staging.c_str(), installFolder.c_str()) != 0) {
        int error = errno;
        // Put the running version back so the application still starts.
        ::rename(old.c_str(), installFolder.c_str());
        return fail(describeFileError("Could not replace", installFolder, error));
    }
    fs::remove_all(old, ignored);
    return {};
}

std::string restartInto(const std::filesystem::path& executable, const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    std::vector<std::string> copies = arguments;
    for (auto& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(executable.c_str(), argv.data());
    return describeFileError("Could not start", executable, errno);
}

} // namespace mirel::updates
