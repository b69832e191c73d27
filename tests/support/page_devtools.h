#pragma once
// A hosted web page reached from outside its program, through the web
// engine's own remote debugging (the program started with
// QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:<port>): a test makes the real page
// run a script of its own choosing, with no hook in the page.

#include <chrono>
#include <string>

namespace mirel::testing {

// Has the first page that the engine listening on `port` shows evaluate
// `expression` in the page's own scripts' world, without waiting for its
// result (the expression may never end). False when no page could be
// reached within `timeout`.
bool evaluateInPage(int port, const std::string& expression, std::chrono::milliseconds timeout);

} // namespace mirel::testing
