#include "native/llama/DownloadProgress.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "common/fs/files.h"
#include "common/http/http_client.h"
#include "common/json/json_lines.h"
#include "native/llama/Output.h"
#include "native/llama/Sentences.h"

namespace mirel::llama {

namespace {

using namespace std::chrono_literals;

// Closes the descriptor on every path out of `download`.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

DownloadProgress::DownloadProgress(Model model, std::int64_t base, const Clock& clock, Sender send)
    : model_(std::move(model))
    , base_(base)
    , clock_(clock)
    , send_(send ? std::move(send) : Sender([](const nlohmann::json& line) { Output::shared().send(line); }))
{
}

void DownloadProgress::bytesWritten(std::int64_t total)
{
    written_ = total;
    sendWhenDue();
}

void DownloadProgress::transferWaiting()
{
    sendWhenDue();
}

void DownloadProgress::sendWhenDue()
{
    if (!written_ || written_ == sent_)
        return;
    auto now = clock_.now();
    if (sent_ && now - last_ <= 200ms)
        return;
    sent_ = written_;
    last_ = now;
    const std::int64_t completed = std::min(base_ + *written_, model_.downloadBytes);
    send_({{"event", "progress"}, {"model", model_.id}, {"phase", "downloading"}, {"completed", completed},
        {"total", model_.downloadBytes}});
}

tl::expected<DownloadProgress::Received, std::string> DownloadProgress::download(
    const std::string& address, const StagingFolder& staging, std::int64_t expectedBytes)
{
    auto created = staging.createFile();
    if (!created)
        return tl::make_unexpected(created.error());
    FileDescriptor out{created->fd};
    const std::filesystem::path& file = created->path;

    std::int64_t written = 0;
    long status = 0;
    bool tooLong = false;
    std::string writeError;
    http::Request request;
    request.url = address;
    // The hub answers a file address with a redirect to its storage host.
    request.followRedirects = true;
    request.httpsOnly = true;
    request.useProxy = false;
    request.connectTimeout = 60s;
    request.lowSpeedTime = 60s; // the longest allowed silence
    request.totalTimeout = 3600s; // the longest allowed whole transfer
    request.onHead = [&](const http::Response& head) { status = head.status; };
    // Called often while bytes come and about once a second while none
    // do, on the transfer's own thread, as the sink is.
    request.progress = [&](std::int64_t, std::optional<std::int64_t>) { transferWaiting(); };
    request.sink = [&](std::string_view chunk) {
        // Checked before writing: the file never holds more than its size.
        if (static_cast<std::int64_t>(chunk.size()) > expectedBytes - written) {
            tooLong = true;
            return false;
        }
        if (auto wrote = writeAll(out.fd, chunk); !wrote) {
            writeError = "Could not write " + file.string() + ": " + wrote.error();
            return false;
        }
        written += static_cast<std::int64_t>(chunk.size());
        bytesWritten(written);
        return true;
    };

    auto client = http::Client::create();
    auto response = client ? client->send(request)
                           : tl::make_unexpected(http::TransferFailure{client.error()});
    int closed = ::close(std::exchange(out.fd, -1));
    auto discard = [&](std::string error) {
        staging.removeFile(created->name);
        return tl::make_unexpected(std::move(error));
    };
    if (!client)
        return discard(client.error());
    if (!writeError.empty())
        return discard(writeError);
    if (tooLong)
        return discard(status == 200 ? sentences::kVerificationFailed : sentences::kDownloadFailed);
    if (!response) {
        // libcurl's words are no sentence for the user ("Couldn't resolve
        // host name."); they stay in the log, for whoever finds out why.
        std::fprintf(stderr, "mirel-llama: the download of %s failed: %s\n", address.c_str(),
            response.error().message.c_str());
        // A body that broke off is a file that never arrived, whatever the
        // connection's own account of it.
        bool answered = response.error().unfinished || response.error().headArrived;
        return discard(answered ? sentences::kDownloadNotFinished : sentences::kHubUnreachable);
    }
    if (closed != 0)
        return discard(describeFileError("Could not write", file, errno));
    if (response->status == 0)
        return discard(sentences::kDownloadNoResponse);
    return Received{created->name, file, response->status};
}

} // namespace mirel::llama
