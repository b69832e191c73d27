#pragma once
// The engine work of one part of a voice object. Each piece runs on a
// worker thread of its own and hands what it returns to the main thread,
// where it runs unless the part is gone by then; a part that goes asks its
// workers to stop and waits for them, so no work outlives what it reports
// to.

#include <functional>
#include <memory>
#include <stop_token>
#include <utility>

#include "native/notch/voice/VoiceWorkers.h"

namespace mirel::notch {

class MainThreadWork {
public:
    // Hands work to the main thread from any thread.
    using Post = std::function<void(std::function<void()>)>;

    explicit MainThreadWork(Post post)
        : post_(std::move(post))
    {
    }
    ~MainThreadWork() { *alive_ = false; }
    MainThreadWork(const MainThreadWork&) = delete;
    MainThreadWork& operator=(const MainThreadWork&) = delete;

    // Runs `work` on a worker, then what it returns on the main thread.
    void run(std::function<std::function<void()>(std::stop_token)> work)
    {
        workers_.run([post = poster(), work = std::move(work)](std::stop_token stop) {
            if (auto then = work(stop))
                post(std::move(then));
        });
    }

    // Hands work to the main thread from any thread, where it is dropped
    // once the part is gone. A copy may be kept by threads that outlive
    // the part (a playback executor's callback).
    Post poster() const
    {
        return [post = post_, alive = std::weak_ptr<bool>(alive_)](std::function<void()> work) {
            if (!post)
                return; // views tested alone run no main-thread work
            post([alive, work = std::move(work)] {
                if (auto living = alive.lock(); living && *living)
                    work();
            });
        };
    }

    // `work` for a caller that already runs it on the main thread (a
    // timer): it does nothing once the part is gone.
    std::function<void()> guard(std::function<void()> work) const
    {
        return [alive = std::weak_ptr<bool>(alive_), work = std::move(work)] {
            if (auto living = alive.lock(); living && *living)
                work();
        };
    }

private:
    Post post_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Declared last: the workers are stopped and joined first as the part goes.
    VoiceWorkers workers_;
};

} // namespace mirel::notch
