/*
 * Finds, fetches and installs release packages. UpdateChecker::build validates the settings once
 * (at least one endpoint, each https, and a parsable public key). check asks the endpoints for a
 * JSON manifest and turns a newer release into an UpdateRelease. download streams that release's
 * package into a PackageFile and verifies its signature with the stored key before returning it.
 * install_package unpacks a package beside the install folder and swaps the folders by rename, and
 * restart_into replaces the running process with the new executable.
 */
#include "src/updates/updater.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "common/failure.h"
#include "common/fs/files.h"
#include "common/http/http_client.h"
#include "common/json/fields.h"
#include "common/process/process.h"
#include "src/sentences.h"
#include "src/updates/version.h"

namespace mirel_desktop_lib::updates {

namespace {

namespace sentences = mirel_desktop_lib::sentences;

// This is the key looked up under "platforms". It matches the values that the endpoint
// placeholders are filled with.
constexpr const char* kPlatform = "linux-x86_64";

// Every occurrence is replaced. The search resumes after the inserted text, so a replacement that
// contains its own pattern cannot loop; for example, "{{target}}-{{arch}}" becomes "linux-x86_64".
std::string fill_endpoint(std::string address, const std::string& currentVersion)
{
    auto replace = [&](const std::string& from, const std::string& to) {
        for (std::size_t at = address.find(from); at != std::string::npos; at = address.find(from, at + to.size()))
            address.replace(at, from.size(), to);
    };
    // The version goes into a URL, so it is percent-encoded.
    replace("{{current_version}}", mirel::http::percentEncode(currentVersion));
    replace("{{target}}", "linux");
    replace("{{arch}}", "x86_64");
    return address;
}

// An empty optional means nothing newer. The version is judged before the platform entry is looked
// up, so an older manifest without this platform still means no update rather than an error.
[[nodiscard]] tl::expected<std::optional<UpdateRelease>, std::string> parse_manifest(
    const std::string& body, const std::string& currentVersion)
{
    // With exceptions off, invalid JSON yields a discarded value. That value and any valid
    // non-object, such as an array, both fail the object test.
    auto manifest = nlohmann::json::parse(body, nullptr, false);
    if (!manifest.is_object())
        return mirel::fail(sentences::kManifestNotJson);
    namespace fields = mirel::json_fields;
    auto version = fields::required(manifest, "version", fields::asString);
    auto notes = fields::optional(manifest, "notes", fields::asString);
    // When both fail, the version's error is the one reported.
    if (!version || !notes)
        return mirel::fail(sentences::manifest_invalid(!version ? version.error() : notes.error()));
    if (!is_valid_version(*version))
        return mirel::fail(sentences::manifest_invalid_version(*version));
    if (!is_newer_version(*version, currentVersion))
        return std::optional<UpdateRelease>();

    // The top-level fields are used by default. A "platforms" object overrides them and must then
    // hold an object for this platform, while a "platforms" value that is not an object is
    // ignored.
    const nlohmann::json* entry = &manifest;
    if (auto platforms = manifest.find("platforms"); platforms != manifest.end() && platforms->is_object()) {
        auto platform = platforms->find(kPlatform);
        if (platform == platforms->end() || !platform->is_object())
            return mirel::fail(sentences::kUpdateNotForThisPlatform);
        entry = &*platform;
    }
    auto url = fields::required(*entry, "url", fields::asString);
    auto signature = fields::required(*entry, "signature", fields::asString);
    if (!url || !signature)
        return mirel::fail(sentences::manifest_invalid(!url ? url.error() : signature.error()));
    // The package URL is refused here with its own sentence, before any download is tried.
    if (!url->starts_with("https://"))
        return mirel::fail(sentences::kPackageNotHttps);
    UpdateRelease release;
    release.version = *version;
    release.notes = *notes;
    release.packageUrl = *url;
    release.signature = *signature;
    return std::optional<UpdateRelease>(std::move(release));
}

} // namespace

// One non-https endpoint fails the whole build. The key is parsed once here, so download never has
// to parse it again.
tl::expected<UpdateChecker, std::string> UpdateChecker::build(
    const UpdaterSettings& settings, std::string currentVersion, std::chrono::seconds timeout)
{
    if (settings.endpoints.empty())
        return mirel::fail(sentences::kNoUpdateEndpoint);
    for (const auto& endpoint : settings.endpoints) {
        if (!endpoint.starts_with("https://"))
            return mirel::fail(sentences::endpoint_not_https(endpoint));
    }
    if (settings.pubkey.empty())
        return mirel::fail(sentences::kNoUpdatePublicKey);
    auto key = parse_public_key(settings.pubkey);
    if (!key)
        return tl::make_unexpected(key.error());
    UpdateChecker checker;
    checker.endpoints_ = settings.endpoints;
    checker.key_ = *key;
    checker.currentVersion_ = std::move(currentVersion);
    checker.timeout_ = timeout;
    return checker;
}

// Endpoints are tried in order. A transport failure or a status other than 200 or 204 moves on to
// the next, and only the last such sentence is kept. A 204 means no update. A 200 ends the loop
// with the manifest's result, even when that result is an error.
tl::expected<std::optional<UpdateRelease>, std::string> UpdateChecker::check() const
{
    std::string lastFailure;
    for (const auto& endpoint : endpoints_) {
        mirel::http::Request request;
        request.url = fill_endpoint(endpoint, currentVersion_);
        request.headers = {{"Accept", "application/json"}};
        request.totalTimeout = timeout_;
        // The connect timeout is capped at ten seconds: a 20-second total gives 10, while a
        // 5-second total gives 5.
        request.connectTimeout = std::min<std::chrono::milliseconds>(timeout_, std::chrono::seconds(10));
        request.followRedirects = true;
        request.httpsOnly = true;
        // Manifests are limited to 1 MiB.
        request.maxBodyBytes = 1 << 20;
        request.tooLargeMessage = sentences::kManifestTooLarge;
        auto response = mirel::http::perform(request);
        if (!response) {
            lastFailure = response.error();
            continue;
        }
        if (response->status == 204)
            return std::optional<UpdateRelease>();
        if (response->status != 200) {
            lastFailure = sentences::update_server_status(response->status);
            continue;
        }
        return parse_manifest(response->body, currentVersion_);
    }
    return tl::make_unexpected(lastFailure);
}

tl::expected<PackageFile, std::string> UpdateChecker::download(const UpdateRelease& release,
    const std::filesystem::path& folder,
    const std::function<void(std::size_t chunk, std::optional<std::int64_t> total)>& onChunk,
    std::uint64_t maxBytes) const
{
    auto package = PackageFile::create(folder);
    if (!package)
        return tl::make_unexpected(package.error());
    // Leftovers of runs that ended with a package never installed.
    remove_abandoned_packages(folder);

    std::optional<std::int64_t> total;
    long status = 0;
    // Why the transfer was stopped from our side, if it was.
    std::optional<std::string> refusal;
    mirel::http::Request request;
    request.url = release.packageUrl;
    request.totalTimeout = release.downloadTimeout;
    request.followRedirects = true;
    request.httpsOnly = true;
    // Only a whole non-negative decimal length is accepted. For example, "12abc" leaves end on 'a'
    // and is ignored, so total stays empty and progress reports a null total.
    request.onHead = [&](const mirel::http::Response& head) {
        status = head.status;
        if (auto length = head.header("content-length")) {
            char* end = nullptr;
            long long value = std::strtoll(length->c_str(), &end, 10);
            if (end && *end == '\0' && value >= 0)
                total = value;
        }
    };
    // Returning false stops the transfer, and refusal keeps the reason, which is reported in place
    // of whatever perform then returns.
    request.sink = [&](std::string_view chunk) {
        // An error page is not worth reading, let alone storing.
        if (status != 200) {
            refusal = sentences::update_server_status(status);
            return false;
        }
        // A declared length over the limit is refused before anything is written. The running
        // check subtracts instead of adding, so it cannot overflow: with maxBytes 100 and 90 bytes
        // stored, an 11-byte chunk gives 11 > 10 and is refused.
        if ((total && static_cast<std::uint64_t>(*total) > maxBytes) || chunk.size() > maxBytes - package->size()) {
            refusal = sentences::kPackageTooLarge;
            return false;
        }
        if (auto written = package->append(chunk); !written) {
            refusal = written.error();
            return false;
        }
        if (onChunk)
            onChunk(chunk.size(), total);
        return true;
    };
    auto response = mirel::http::perform(request);
    if (refusal)
        return tl::make_unexpected(*refusal);
    if (!response)
        return tl::make_unexpected(response.error());
    // This is checked again because a response without a body never reaches the sink.
    if (response->status != 200)
        return tl::make_unexpected(sentences::update_server_status(response->status));
    // The signature is checked against the file just written, through its open descriptor.
    if (auto verified = verify_package_file_signature(package->descriptor(), package->path(), release.signature, key_);
        !verified)
        return tl::make_unexpected(verified.error());
    return std::move(*package);
}

// The folder itself is renamed within its parent, so both must be writable.
tl::expected<void, std::string> updatable_here(const std::filesystem::path& installFolder)
{
    if (::access(installFolder.c_str(), W_OK) == 0 && ::access(installFolder.parent_path().c_str(), W_OK) == 0)
        return {};
    return tl::make_unexpected(sentences::installed_for_all_users(installFolder.string()));
}

tl::expected<void, std::string> install_package(
    const std::filesystem::path& package, const std::filesystem::path& installFolder)
{
    namespace fs = std::filesystem;
    if (auto here = updatable_here(installFolder); !here)
        return here;
    fs::path parent = installFolder.parent_path();
    std::string name = installFolder.filename().string();
    // The staging folder is a hidden sibling in the same parent, so the later renames stay within
    // one directory; for a folder named app it becomes ".app.staging-" with six random characters.
    std::string stagingPattern = (parent / ("." + name + ".staging-XXXXXX")).string();
    if (::mkdtemp(stagingPattern.data()) == nullptr)
        return tl::make_unexpected(mirel::describeFileError(sentences::kCouldNotPrepare, parent, errno));
    fs::path staging = stagingPattern;
    std::error_code ignored;
    // Every failure after mkdtemp removes the staging folder.
    auto fail = [&](std::string why) {
        fs::remove_all(staging, ignored);
        return tl::make_unexpected(std::move(why));
    };

    mirel::SpawnOptions tar;
    tar.executable = "tar";
    // GNU tar refuses members that climb out with ".." or start at "/".
    tar.arguments = {"-xzf", package.string(), "-C", staging.string(), "--no-same-owner", "--delay-directory-restore"};
    tar.standardOutput = mirel::StdioMode::Null;
    tar.standardError = mirel::StdioMode::Null;
    auto unpack = mirel::Process::spawn(tar);
    if (!unpack)
        return fail("Could not start tar: " + unpack.error());
    if (!unpack->wait().exitedWith(0))
        return fail(std::string(sentences::kPackageNotUnpacked));
    // The archive must hold an executable mirel-desktop at its top level, because that is the file
    // the restart starts.
    if (::access((staging / "mirel-desktop").c_str(), X_OK) != 0)
        return fail(std::string(sentences::kPackageWithoutMirel));

    // A leftover previous copy is cleared first, since a rename onto an existing non-empty folder
    // fails.
    fs::path old = parent / ("." + name + ".previous");
    fs::remove_all(old, ignored);
    if (::rename(installFolder.c_str(), old.c_str()) != 0)
        return fail(mirel::describeFileError(sentences::kCouldNotReplace, installFolder, errno));
    // Between the two renames the install folder does not exist.
    if (::rename(staging.c_str(), installFolder.c_str()) != 0) {
        int error = errno;
        // Put the running version back so the application still starts.
        ::rename(old.c_str(), installFolder.c_str());
        return fail(mirel::describeFileError(sentences::kCouldNotReplace, installFolder, error));
    }
    fs::remove_all(old, ignored);
    return {};
}

// execv needs mutable char pointers, so argv points into local copies that live until the call. On
// success nothing returns, so the sentence built from errno is only ever a failure.
std::string restart_into(const std::filesystem::path& executable, const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    std::vector<std::string> copies = arguments;
    for (auto& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(executable.c_str(), argv.data());
    return mirel::describeFileError(sentences::kCouldNotStart, executable, errno);
}

} // namespace mirel_desktop_lib::updates
