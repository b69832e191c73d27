/*
 * Serves one generated file over loopback HTTPS at a single path. byteAt() computes each byte from
 * its offset, so nothing is stored and digestOf() can reproduce the expected SHA-256. Tests choose
 * the answer with serve() or serveCutShort(), whose atomics each request reads when it starts.
 * They can freeze a transfer with holdAt(), waitUntilHolding() and release(), which share
 * holdMutex_ and holdChanged_ with the content provider. The destructor releases any hold and
 * clears the variables that redirect() set.
 */
#include "tests/fakes/fake_hub.h"

#include <chrono>
#include <cstdlib>
#include <vector>

#include "common/crypto/digest.h"

namespace mirel::testing {

namespace {

// At most 64 KiB per provider call; digestOf() hashes 16 of these (1 MiB) at a time.
constexpr std::int64_t kChunk = 1 << 16;

void fill(std::vector<char>& buffer, std::int64_t offset, std::int64_t length)
{
    buffer.resize(static_cast<std::size_t>(length));
    for (std::int64_t i = 0; i < length; ++i)
        buffer[static_cast<std::size_t>(i)] = static_cast<char>(FakeModelHub::byteAt(offset + i));
}

} // namespace

FakeModelHub::FakeModelHub(const std::filesystem::path& folder, std::string host, std::string path)
    : certificates_(makeTestCertificates(folder, {host}))
    , host_(std::move(host))
    , server_(std::make_unique<LoopbackHttpsServer>(certificates_))
{
    server_->routes().Get(path, [this](const httplib::Request&, httplib::Response& response) {
        // Counts every GET, including ones answered with an error status.
        ++requests_;
        int status = status_.load();
        if (status != 200) {
            response.status = status;
            response.set_content("Entry not found", "text/plain");
            return;
        }
        auto size = static_cast<std::size_t>(size_.load());
        // Read once per request, so a setting changed mid-transfer only affects later requests.
        std::int64_t cutAt = cutAt_.load();
        std::int64_t holdAt = -1;
        {
            std::lock_guard lock(holdMutex_);
            holdAt = holdAt_;
        }
        response.set_content_provider(size, "application/octet-stream",
            [this, cutAt, holdAt](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                // Refusing to go on closes the connection mid-body.
                if (cutAt >= 0 && static_cast<std::int64_t>(offset) >= cutAt)
                    return false;
                // At the hold offset, the provider sets holding_, wakes waitUntilHolding() and
                // waits up to 30 s for release() before going on.
                if (holdAt >= 0 && static_cast<std::int64_t>(offset) >= holdAt) {
                    std::unique_lock lock(holdMutex_);
                    holding_ = true;
                    holdChanged_.notify_all();
                    holdChanged_.wait_for(lock, std::chrono::seconds(30), [this] { return released_; });
                }
                std::vector<char> buffer;
                // The piece is clipped to end exactly at cutAt or holdAt, so the next call starts
                // there. E.g. holdAt 100000 at offset 65536 gives 34464 bytes.
                auto piece = std::min<std::int64_t>(static_cast<std::int64_t>(length), kChunk);
                if (cutAt >= 0)
                    piece = std::min<std::int64_t>(piece, cutAt - static_cast<std::int64_t>(offset));
                if (holdAt >= 0 && static_cast<std::int64_t>(offset) < holdAt)
                    piece = std::min<std::int64_t>(piece, holdAt - static_cast<std::int64_t>(offset));
                fill(buffer, static_cast<std::int64_t>(offset), piece);
                return sink.write(buffer.data(), buffer.size());
            });
    });
    server_->start();
}

FakeModelHub::~FakeModelHub()
{
    // A transfer waiting at the hold must not keep the server from ending.
    release();
    ::unsetenv("MIREL_TEST_CONNECT_TO");
    ::unsetenv("MIREL_TEST_CA_FILE");
}

void FakeModelHub::serve(std::int64_t size, int status)
{
    size_ = size;
    status_ = status;
    // Resets cutAt_ to -1 so an earlier serveCutShort() no longer applies.
    cutAt_ = -1;
}

void FakeModelHub::serveCutShort(std::int64_t size, std::int64_t sent)
{
    size_ = size;
    status_ = 200;
    cutAt_ = sent;
}

void FakeModelHub::holdAt(std::int64_t at)
{
    std::lock_guard lock(holdMutex_);
    holdAt_ = at;
    // Clears both flags so a new hold is not satisfied by an earlier transfer's holding or
    // release.
    holding_ = false;
    released_ = false;
}

bool FakeModelHub::waitUntilHolding()
{
    std::unique_lock lock(holdMutex_);
    return holdChanged_.wait_for(lock, std::chrono::seconds(30), [this] { return holding_; });
}

void FakeModelHub::release()
{
    std::lock_guard lock(holdMutex_);
    released_ = true;
    holdChanged_.notify_all();
}

void FakeModelHub::redirect()
{
    ::setenv("MIREL_TEST_CONNECT_TO", server_->connectToFor(host_).c_str(), 1);
    ::setenv("MIREL_TEST_CA_FILE", certificates_.caFile.c_str(), 1);
}

std::uint8_t FakeModelHub::byteAt(std::int64_t offset)
{
    // Values stay in 0..250; e.g. offset 1 gives 31, and offset 4099 gives (127069 + 1) % 251 =
    // 64.
    return static_cast<std::uint8_t>((offset * 31 + offset / 4099) % 251);
}

std::string FakeModelHub::digestOf(std::int64_t size)
{
    auto digest = mirel::Digest::create(mirel::DigestAlgorithm::Sha256).value();
    std::vector<char> buffer;
    for (std::int64_t offset = 0; offset < size; offset += kChunk * 16) {
        // The last block is shortened to what remains; e.g. size 1500000 hashes 1048576 bytes,
        // then 451424.
        fill(buffer, offset, std::min(kChunk * 16, size - offset));
        digest.update(std::string_view(buffer.data(), buffer.size()));
    }
    return digest.finishHex();
}

} // namespace mirel::testing
