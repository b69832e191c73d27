#pragma once
// The public model hub on loopback HTTPS, for in-process tests of model
// downloads: the product keeps its real address and reaches this through
// the connect-to redirect with a test CA. It serves one generated file of
// a chosen size at one path (streamed, never held in memory), or a status,
// and counts the requests it gets. A transfer can be held half way.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "tests/support/https_fake.h"

namespace mirel::testing {

class FakeModelHub {
public:
    // Makes its certificates in `folder`; answers GET `path` on `host`.
    FakeModelHub(const std::filesystem::path& folder, std::string host, std::string path);
    ~FakeModelHub();

    // What the next requests get: the generated file of `size` bytes with
    // `status` (200 by default; another status sends a short text body).
    void serve(std::int64_t size, int status = 200);
    // Announces `size` bytes, sends the first `sent` of them and closes the
    // connection: a transfer that breaks off.
    void serveCutShort(std::int64_t size, std::int64_t sent);
    // The transfers from now on stop after their first `at` bytes until
    // release(): a hub that keeps a download waiting, with nothing to read.
    void holdAt(std::int64_t at);
    // True once a transfer waits at the hold (at most 30 s).
    bool waitUntilHolding();
    void release();
    // Points the process's connect-to and CA hooks here; undone at the end.
    void redirect();
    int requests() const { return requests_.load(); }

    // The generated content's byte at `offset`, and the SHA-256 of the
    // first `size` bytes, for the test's expected digest.
    static std::uint8_t byteAt(std::int64_t offset);
    static std::string digestOf(std::int64_t size);

private:
    TestCertificates certificates_;
    std::string host_;
    // What the server's handlers use: made before the server, and gone only after it.
    std::atomic<std::int64_t> size_{0};
    std::atomic<std::int64_t> cutAt_{-1}; // -1: the whole file
    std::atomic<int> status_{200};
    std::atomic<int> requests_{0};
    std::mutex holdMutex_;
    std::condition_variable holdChanged_;
    std::int64_t holdAt_ = -1; // -1: no hold
    bool holding_ = false;
    bool released_ = false;
    std::unique_ptr<LoopbackHttpsServer> server_; // last: it ends first
};

} // namespace mirel::testing
