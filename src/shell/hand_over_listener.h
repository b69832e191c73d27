#pragma once
// The running Mirel's side of a second start: it listens on its socket
// (instance_socket.h) on a thread of its own and answers each connection of
// its own user with one line (hand_over.h): the sentence for a request it
// cannot read, else "done", after which the request is handed on. Several
// second starts are served at once, each as soon as its line has come; a
// connection that sends no whole line within the limit, or one longer than
// a request can be, is answered or closed, and only so many are held while
// their line comes (a new one takes the place of the one held longest), so
// that none, nor a crowd of them, holds a second start up. Connections of
// other users are closed unanswered.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <tl/expected.hpp>

#include "src/shell/hand_over.h"
#include "src/shell/instance_socket.h"

namespace mirel_desktop_lib::shell {

class HandOverListener {
public:
    // Called on the listener's thread, once the request's answer has gone.
    using Handler = std::function<void(const HandOverRequest&)>;

    // Listens at the instance socket's name in `folder`, which the caller
    // holds Mirel's place in; a sentence when it cannot.
    [[nodiscard]] static tl::expected<std::unique_ptr<HandOverListener>, std::string> start(
        const std::filesystem::path& folder, Handler handler,
        std::chrono::milliseconds lineLimit = kHandOverLimit);
    // Stops listening and joins the thread; the socket's name stays, for
    // the next instance to replace.
    ~HandOverListener();
    HandOverListener(const HandOverListener&) = delete;
    HandOverListener& operator=(const HandOverListener&) = delete;

private:
    struct Serving;
    explicit HandOverListener(std::unique_ptr<Serving> serving);
    std::unique_ptr<Serving> serving_;
};

} // namespace mirel_desktop_lib::shell
