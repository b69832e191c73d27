#pragma once
// Fetches one model file from the model hub into a temporary file and reports
// "downloading" progress for its model while the bytes arrive. One object
// serves one file; the download action makes a new one for each file.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "common/time/clock.h"
#include "native/llama/Model.h"
#include "native/llama/ModelAddress.h"
#include "native/llama/StagingFolder.h"

namespace mirel::llama {

class DownloadProgress {
public:
    using Sender = std::function<void(const nlohmann::json&)>;

    struct Received {
        std::string name; // in the staging folder; the caller owns it and removes it
        std::filesystem::path file; // the same, as a path to read it by
        long status = 0; // the hub's HTTP status; the caller judges it
    };

    // `base`: bytes of the model's earlier files that are already complete.
    // Progress lines go to `send` (the service's output by default).
    DownloadProgress(Model model, std::int64_t base, const Clock& clock = SystemClock::shared(), Sender send = {});

    // Streams the body of `address` to a new file in `staging`. Fails with
    // a sentence or the file's error, after removing the file: "The model
    // hub could not be reached. …" when no answer came (the transfer's own
    // words go to the log), "The download did not finish." for a body that
    // broke off before its end.
    // A body longer than `expectedBytes` (the file's catalog size) cannot be
    // the file: the transfer stops at the first byte too many and fails as
    // a file that does not verify (as a failed download for an error status).
    [[nodiscard]] tl::expected<Received, std::string> download(
        const std::string& address, const StagingFolder& staging, std::int64_t expectedBytes);

    // Called with the bytes of this file written so far; sends a progress
    // line when more than 0.2 s have passed since the last one (the first
    // call always sends one). "completed" never exceeds the model's total.
    void bytesWritten(std::int64_t total);
    // Called while the transfer waits for bytes (about once a second when
    // they stop coming): sends the figure that bytesWritten held back, once
    // more than 0.2 s have passed since the last line. A download that
    // stalls so shows what has arrived, not a figure of before its last
    // bytes, for as long as it stalls.
    void transferWaiting();

private:
    // Sends the last figure unless it went out already or a line went out
    // within the last 0.2 s.
    void sendWhenDue();

    Model model_;
    std::int64_t base_;
    const Clock& clock_;
    Sender send_;
    std::optional<std::int64_t> written_; // of this file, as last told
    std::optional<std::int64_t> sent_; // the figure of the last line
    Clock::Steady::time_point last_{};
};

} // namespace mirel::llama
