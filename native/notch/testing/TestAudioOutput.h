#pragma once
// An output for tests in which the test says how much has been heard:
// every stream keeps what was written, and is heard at once unless the
// test holds it back. It can also refuse to open, as a missing sound
// server does.

#include <atomic>
#include <mutex>
#include <vector>

#include "native/notch/voice/speech/AudioOutput.h"

namespace mirel::notch::testing {

class TestAudioOutput final : public AudioOutput {
public:
    struct Shared {
        std::mutex lock;
        std::vector<std::vector<float>> streams; // what each opened stream was given
        std::atomic<bool> holdBack{false};       // nothing is heard while set
        std::atomic<int> open{0};
    };

    [[nodiscard]] tl::expected<std::unique_ptr<AudioStream>, std::string> open(std::stop_token) override
    {
        if (!refusal.empty())
            return tl::make_unexpected(refusal);
        std::lock_guard hold(shared->lock);
        shared->streams.emplace_back();
        return std::unique_ptr<AudioStream>(new Stream(shared, shared->streams.size() - 1));
    }

    std::vector<float> written(std::size_t stream) const
    {
        std::lock_guard hold(shared->lock);
        return stream < shared->streams.size() ? shared->streams[stream] : std::vector<float>{};
    }
    std::size_t streams() const
    {
        std::lock_guard hold(shared->lock);
        return shared->streams.size();
    }

    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    std::string refusal;

private:
    class Stream final : public AudioStream {
    public:
        Stream(std::shared_ptr<Shared> shared, std::size_t index) : shared_(std::move(shared)), index_(index)
        {
            ++shared_->open;
        }
        ~Stream() override { --shared_->open; }
        std::size_t writableFrames() override { return 4'800; }
        [[nodiscard]] tl::expected<void, std::string> write(std::span<const float> frames) override
        {
            std::lock_guard hold(shared_->lock);
            auto& target = shared_->streams[index_];
            target.insert(target.end(), frames.begin(), frames.end());
            written_ += frames.size();
            return {};
        }
        std::uint64_t playedFrames() override { return shared_->holdBack ? 0 : written_; }

    private:
        std::shared_ptr<Shared> shared_;
        std::size_t index_;
        std::uint64_t written_ = 0;
    };
};

} // namespace mirel::notch::testing
