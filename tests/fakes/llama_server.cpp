// A stand-in for llama.cpp's llama-server in whole-program tests. It takes
// the real command line, reads its key from LLAMA_API_KEY, and answers the
// way the real server does (status codes and bodies while loading, for a
// wrong token, for unknown paths; "/health", "/v1/models" and "/models"
// answer without a token), with chat and speech answers scripted by the
// test. It logs what it received, one JSON object per line, and every
// signal that reaches it. Like the real server it exits soon after a
// SIGTERM and at once, with status 1, on a second one, and it writes a log
// of its own to standard error, colour codes included: a line when it
// listens and one for each answer. A model it cannot load (a weights file
// that is no complete GGUF file or names no architecture, a projector that
// is no complete GGUF file) ends it while it loads, as it ends the real
// server: it listens and answers "Loading model" to the first readiness
// request, then at the next request it says so on standard error and exits
// with status 1, answering nothing ({"event":"exit","reason":"model"}).
//
// Environment:
//   LLAMA_API_KEY                      the bearer token every request must carry
//   MIREL_FAKE_LLAMA_SCRIPT            JSON file: {"loading":N (503s to requests other than
//                                      "/health" before ready; "/health" gets 503 meanwhile too),
//                                      "models":"object"|"array" ("array": never ready),
//                                      "exitWhileLoading":bool,
//                                      "chat":[{"status":S,"body":JSON}|{"status":S,"text":"raw"}|{"hold":true}…],
//                                      ("hold": never answer, like a generation that does not end,
//                                      while every other route, "/health" among them, still answers;
//                                      "freeze": never answer, and from then on answer nothing at
//                                      all, "/health" included, as a deadlocked server, though the
//                                      process runs on;
//                                      "delayMs":N with a body or text: answer after N ms, a slow one;
//                                      "endAfterBytes":N with a body or text: send the head and the
//                                      first N bytes of the body, then end by SIGKILL, as a server
//                                      killed while it writes its answer; "closeAfterBytes":N: the
//                                      same, but only the connection closes and the server runs on;
//                                      {"random":{"seed":S,"minDelayMs":A,"maxDelayMs":B}}: the N-th
//                                      chat request is answered after a wait from A to B ms with the
//                                      N-th reply of the seeded series of random_reply.h, in the real
//                                      server's whole answer, and logged as {"event":"random-reply",
//                                      "index":N,"content":…}; as the last entry it answers every
//                                      request from then on)
//                                      "speech":[{"status":S,"contentType":"…","bytes":N}|{"status":S,"body":JSON}…]}
//                                      (answers are used in order, the last one repeats)
//                                      Started without --mmproj, a chat request that holds a
//                                      recording ("input_audio") is refused with 400 before any
//                                      scripted answer, as the real server refuses it.
//   MIREL_FAKE_LLAMA_LOG               file the log lines are appended to ("request" on arrival and
//                                      "answered" once the answer is ready, each with "at": the
//                                      monotonic clock in nanoseconds; "answered" also carries a chat
//                                      answer's "timings", whose "predicted_ms" is the time the fake
//                                      spent on the request, its stand-in for the model's time)
//   MIREL_FAKE_LLAMA_SIGNAL_LOG        file that gets one line per signal received, written as it
//                                      arrives: {"pid":N,"signal":"SIGTERM"}. SIGKILL cannot be
//                                      seen: a fake that ends with nothing logged was killed
//   MIREL_PARENT_PID                   the fake exits when its parent is no longer this process
//   MIREL_FAKE_LLAMA_NO_PARENT_WATCH   "1": no such watch (to prove the kernel ends us instead)

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "native/llama/GgufLayout.h"
#include "tests/fakes/random_reply.h"

namespace {

using Json = nlohmann::json;

std::mutex logMutex;
int logFd = -1;
// Set by a "freeze" answer: from then on no request is answered.
std::atomic<bool> frozen = false;
int signalLogFd = -1;

// The signals a test may send or the kernel may deliver on a parent's
// death; each is taken by the signal thread, never by a handler.
constexpr int kWatchedSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2};

void logSignal(int signal)
{
    if (signalLogFd < 0)
        return;
    const char* name = sigabbrev_np(signal);
    Json line{{"pid", ::getpid()}, {"signal", name ? std::string("SIG") + name : std::to_string(signal)}};
    std::string text = line.dump() + "\n";
    ssize_t ignored = ::write(signalLogFd, text.data(), text.size());
    (void)ignored;
}

void logLine(const Json& line)
{
    if (logFd < 0)
        return;
    std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    std::lock_guard lock(logMutex);
    ssize_t ignored = ::write(logFd, text.data(), text.size());
    (void)ignored;
}

// A line of the server's own log on standard error, as the real server
// writes one: for people, with the terminal's colour codes.
void serverLog(const std::string& text)
{
    std::string line = "\x1b[32mllama-server\x1b[0m " + text + "\n";
    std::lock_guard lock(logMutex);
    ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}

// The time on the clock every process on the machine shares, so benchmarks
// can subtract the fake's own time from what they measure outside it.
long long monotonicNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string envOr(const char* name, const std::string& fallback = {})
{
    const char* value = std::getenv(name);
    return value ? value : fallback;
}

Json errorBody(int code, const std::string& message, const std::string& type)
{
    return {{"error", {{"code", code}, {"message", message}, {"type", type}}}};
}

// What the real server answers to a recording when it was started without
// a projector (`--mmproj`) that takes audio.
constexpr const char* kNoAudioInput
    = "audio input is not supported - hint: if this is unexpected, you may need to provide the mmproj";

// Whether a message holds a recording: a content part of type "input_audio".
bool holdsAudio(const Json& messages)
{
    if (!messages.is_array())
        return false;
    for (const Json& message : messages) {
        const Json* content = message.is_object() && message.contains("content") ? &message["content"] : nullptr;
        if (!content || !content->is_array())
            continue;
        for (const Json& part : *content) {
            if (part.is_object() && part.value("type", "") == "input_audio")
                return true;
        }
    }
    return false;
}

struct Script {
    int loading = 0;
    bool modelsAsArray = false;
    bool exitWhileLoading = false;
    std::vector<Json> chat;
    std::vector<Json> speech;
};

Script readScript()
{
    Script script;
    std::string path = envOr("MIREL_FAKE_LLAMA_SCRIPT");
    if (path.empty())
        return script;
    std::ifstream in(path);
    Json json = Json::parse(in, nullptr, false);
    if (!json.is_object())
        return script;
    script.loading = json.value("loading", 0);
    script.modelsAsArray = json.value("models", "object") == "array";
    script.exitWhileLoading = json.value("exitWhileLoading", false);
    if (json.contains("chat"))
        script.chat = json["chat"].get<std::vector<Json>>();
    if (json.contains("speech"))
        script.speech = json["speech"].get<std::vector<Json>>();
    return script;
}

struct Options {
    std::string model;
    std::string host;
    int port = 0;
    std::string mmproj;
    std::string apiKeyArgument;
    std::vector<std::string> all;
};

// The options mirel-llama passes, each checked as the real server would.
bool parseArguments(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        options.all.push_back(arg);
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "error: expected value for argument %s\n", arg.c_str());
                std::exit(1);
            }
            options.all.push_back(argv[i + 1]);
            return argv[++i];
        };
        if (arg == "-m" || arg == "--model")
            options.model = value();
        else if (arg == "--host")
            options.host = value();
        else if (arg == "--port")
            options.port = std::atoi(value().c_str());
        else if (arg == "--mmproj")
            options.mmproj = value();
        else if (arg == "--api-key")
            options.apiKeyArgument = value();
        else if (arg == "--ctx-size" || arg == "--parallel" || arg == "--reasoning")
            value();
        else if (arg == "--no-webui" || arg == "--no-context-shift")
            continue;
        else {
            std::fprintf(stderr, "error: invalid argument: %s\n", arg.c_str());
            return false;
        }
    }
    return true;
}

Json answerAt(const std::vector<Json>& answers, std::size_t index)
{
    if (answers.empty())
        return nullptr;
    return answers[std::min(index, answers.size() - 1)];
}

// How long the server has spent on a request, in the milliseconds of its
// "timings" (the real server's are the model's own time; the fake's model
// is its wait).
double millisecondsSince(std::chrono::steady_clock::time_point arrived)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - arrived).count();
}

// The real server's whole answer: every field it sends, the token counts
// roughly what a tokenizer would make of the texts, the timings the time
// the fake spent on it (all of it "predicted": it reads no prompt).
Json completion(const std::string& model, const std::string& content, int promptTokens, int completionTokens,
    const std::string& id, double spentMs)
{
    return {{"choices", {{{"finish_reason", "stop"}, {"index", 0},
                {"message", {{"role", "assistant"}, {"content", content}}}}}},
        {"created", 1700000000}, {"model", model}, {"system_fingerprint", "b10587-fake"},
        {"object", "chat.completion"},
        {"usage", {{"completion_tokens", completionTokens}, {"prompt_tokens", promptTokens},
                      {"total_tokens", promptTokens + completionTokens},
                      {"prompt_tokens_details", {{"cached_tokens", 0}}}}},
        {"id", id},
        {"timings", {{"cache_n", 0}, {"prompt_n", promptTokens}, {"prompt_ms", 0.0},
                        {"predicted_n", completionTokens}, {"predicted_ms", spentMs}}}};
}

Json defaultCompletion(const std::string& model, double spentMs)
{
    return completion(model, "Hello from the fake server.", 24, 16, "chatcmpl-fake", spentMs);
}

void reply(httplib::Response& res, int status, const Json& body)
{
    res.status = status;
    res.set_content(body.dump(), "application/json; charset=utf-8");
}

} // namespace

int main(int argc, char** argv)
{
    // Signals are taken by a waiting thread, never by a handler.
    sigset_t watched;
    sigemptyset(&watched);
    for (int signal : kWatchedSignals)
        sigaddset(&watched, signal);
    pthread_sigmask(SIG_BLOCK, &watched, nullptr);

    if (std::string path = envOr("MIREL_FAKE_LLAMA_LOG"); !path.empty())
        logFd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (std::string path = envOr("MIREL_FAKE_LLAMA_SIGNAL_LOG"); !path.empty())
        signalLogFd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);

    Options options;
    if (!parseArguments(argc, argv, options))
        return 1;
    if (options.model.empty() || !std::filesystem::is_regular_file(options.model)) {
        std::fprintf(stderr, "error: failed to load model '%s'\n", options.model.c_str());
        return 1;
    }
    // The files are read as the real server reads them, but only once it
    // listens: a model it cannot load ends it while it loads.
    std::string unloadable;
    auto weights = mirel::llama::readGgufLayout(std::filesystem::path(options.model));
    if (!weights)
        unloadable = options.model + ": " + weights.error();
    else if (!weights->architecture)
        unloadable = options.model + ": it names no architecture";
    if (unloadable.empty() && !options.mmproj.empty()) {
        if (auto projector = mirel::llama::readGgufLayout(std::filesystem::path(options.mmproj)); !projector)
            unloadable = options.mmproj + ": " + projector.error();
    }
    std::atomic<bool> loadingSaid = false;
    const std::string key = envOr("LLAMA_API_KEY");
    const std::string parentText = envOr("MIREL_PARENT_PID");
    logLine({{"event", "start"}, {"pid", ::getpid()}, {"arguments", options.all}, {"apiKey", key},
        {"parentPid", parentText}, {"ppid", ::getppid()}});
    // Anything written here must reach mirel-llama's standard error, never its channel.
    std::printf("{\"result\":\"llama-server output that must stay off the channel\"}\n");
    std::fflush(stdout);

    Script script = readScript();
    std::atomic<int> loadingLeft = script.loading;
    std::atomic<std::size_t> chatIndex = 0;
    std::atomic<std::size_t> speechIndex = 0;

    httplib::Server server;
    // Runs first in every route (the body has been read by then): logs the
    // request, then answers as the real server does while loading and for
    // a missing or wrong token. True when it has answered.
    auto gate = [&](const httplib::Request& req, httplib::Response& res) {
        Json body = Json::parse(req.body, nullptr, false);
        logLine({{"event", "request"}, {"at", monotonicNanoseconds()}, {"method", req.method}, {"path", req.path},
            {"authorization", req.get_header_value("Authorization")},
            {"contentType", req.get_header_value("Content-Type")},
            {"body", body.is_discarded() ? Json(req.body) : body}});
        while (frozen)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (script.exitWhileLoading) {
            logLine({{"event", "exit"}, {"reason", "crash"}});
            std::_Exit(3);
        }
        if (!unloadable.empty()) {
            if (req.path != "/health" && loadingSaid.exchange(true)) {
                logLine({{"event", "exit"}, {"reason", "model"}});
                std::fprintf(stderr, "error: failed to load model '%s'\n", unloadable.c_str());
                std::_Exit(1);
            }
            reply(res, 503, {{"error", {{"message", "Loading model"}, {"type", "unavailable_error"}, {"code", 503}}}});
            return true;
        }
        if (loadingLeft > 0 || script.loading < 0) {
            // The real server loads for a time; the fake for a count of
            // readiness polls, which the service's health checks beside
            // them do not shorten.
            if (req.path != "/health")
                --loadingLeft;
            reply(res, 503, {{"error", {{"message", "Loading model"}, {"type", "unavailable_error"}, {"code", 503}}}});
            return true;
        }
        // The real server answers these to anyone, with any token or none.
        if (req.path == "/health" || req.path == "/v1/models" || req.path == "/models")
            return false;
        std::string authorization = req.get_header_value("Authorization");
        bool authorized = key.empty() || authorization == "Bearer " + key || authorization == key
            || req.get_header_value("X-Api-Key") == key;
        if (!authorized) {
            reply(res, 401, {{"error", {{"message", "Invalid API Key"}, {"type", "authentication_error"}, {"code", 401}}}});
            return true;
        }
        return false;
    };
    // Each answer's time, for the fake's own time per request ("at" of the
    // request line to "at" here).
    // A chat answer's "timings" are logged too: what the server said the
    // model took, as a benchmark reads it from the real server's answers.
    server.set_post_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        Json line{{"event", "answered"}, {"at", monotonicNanoseconds()}, {"path", req.path}, {"status", res.status}};
        Json answer = Json::parse(res.body, nullptr, false);
        if (answer.is_object() && answer.contains("timings"))
            line["timings"] = answer["timings"];
        logLine(line);
        serverLog("request: " + req.method + " " + req.path + " " + std::to_string(res.status));
    });
    server.Get("/health", [&](const httplib::Request& req, httplib::Response& res) {
        if (!gate(req, res))
            reply(res, 200, {{"status", "ok"}});
    });
    auto models = [&](const httplib::Request& req, httplib::Response& res) {
        if (gate(req, res))
            return;
        Json entry{{"id", options.model}, {"object", "model"}, {"owned_by", "llamacpp"}};
        if (script.modelsAsArray)
            reply(res, 200, Json::array({entry}));
        else
            reply(res, 200, {{"models", {{{"name", options.model}, {"model", options.model}}}}, {"object", "list"}, {"data", {entry}}});
    };
    server.Get("/v1/models", models);
    server.Get("/models", models);
    server.Post("/v1/chat/completions", [&](const httplib::Request& req, httplib::Response& res) {
        const auto arrived = std::chrono::steady_clock::now();
        if (gate(req, res))
            return;
        Json body = Json::parse(req.body, nullptr, false);
        if (body.is_discarded()) {
            reply(res, 500, errorBody(500, "[json.exception.parse_error.101] parse error", "server_error"));
            return;
        }
        if (!body.contains("messages")) {
            reply(res, 400, errorBody(400, "'messages' is required", "invalid_request_error"));
            return;
        }
        // Started without a projector, the server's model hears nothing.
        if (options.mmproj.empty() && holdsAudio(body["messages"])) {
            reply(res, 400, errorBody(400, kNoAudioInput, "invalid_request_error"));
            return;
        }
        const std::size_t index = chatIndex++;
        Json scripted = answerAt(script.chat, index);
        if (scripted.is_object() && scripted.value("freeze", false))
            frozen = true;
        if (scripted.is_object() && (scripted.value("hold", false) || scripted.value("freeze", false))) {
            // The request was logged on arrival; the test ends us with its client.
            for (;;)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (scripted.is_object() && scripted.contains("random")) {
            const Json& series = scripted["random"];
            auto drawn = mirel::fakes::randomReply(series.value("seed", std::uint64_t(0)), index,
                series.value("minDelayMs", 0), series.value("maxDelayMs", 0));
            std::this_thread::sleep_for(std::chrono::milliseconds(drawn.delayMs));
            logLine({{"event", "random-reply"}, {"index", index}, {"content", drawn.text}});
            reply(res, 200,
                completion(options.model, drawn.text, int(req.body.size() / 4) + 1, int(drawn.text.size() / 4) + 1,
                    "chatcmpl-random-" + std::to_string(index), millisecondsSince(arrived)));
            return;
        }
        if (scripted.is_object() && scripted.contains("delayMs"))
            std::this_thread::sleep_for(std::chrono::milliseconds(scripted.value("delayMs", 0)));
        if (scripted.is_null()) {
            reply(res, 200, defaultCompletion(options.model, millisecondsSince(arrived)));
            return;
        }
        res.status = scripted.value("status", 200);
        std::string content = scripted.contains("text") ? scripted["text"].get<std::string>() : scripted["body"].dump();
        if (scripted.contains("endAfterBytes") || scripted.contains("closeAfterBytes")) {
            // The head announces the whole body; the process ends (or only
            // the connection closes) once its first bytes are on the way.
            const bool end = scripted.contains("endAfterBytes");
            const std::size_t sent = std::min<std::size_t>(
                scripted.value(end ? "endAfterBytes" : "closeAfterBytes", 0), content.size());
            res.set_content_provider(content.size(), "application/json; charset=utf-8",
                [content, sent, end](std::size_t, std::size_t, httplib::DataSink& sink) {
                    sink.write(content.data(), sent);
                    if (end) {
                        logLine({{"event", "exit"}, {"reason", "killed while answering"}});
                        ::kill(::getpid(), SIGKILL);
                    }
                    return false;
                });
            return;
        }
        res.set_content(content, "application/json; charset=utf-8");
    });
    server.Post("/v1/audio/speech", [&](const httplib::Request& req, httplib::Response& res) {
        if (gate(req, res))
            return;
        Json scripted = answerAt(script.speech, speechIndex++);
        if (scripted.is_null()) {
            // This build of the real server has no speech path.
            reply(res, 404, {{"error", {{"message", "File Not Found"}, {"type", "not_found_error"}, {"code", 404}}}});
            return;
        }
        if (scripted.contains("body")) {
            reply(res, scripted.value("status", 200), scripted["body"]);
            return;
        }
        res.status = scripted.value("status", 200);
        std::string audio(scripted.value("bytes", 0), '\0');
        for (std::size_t i = 0; i < audio.size(); ++i)
            audio[i] = static_cast<char>(i * 7);
        res.set_content(audio, scripted.value("contentType", "audio/pcm"));
    });
    auto notFound = [&](const httplib::Request& req, httplib::Response& res) {
        if (!gate(req, res))
            reply(res, 404, {{"error", {{"message", "File Not Found"}, {"type", "not_found_error"}, {"code", 404}}}});
    };
    server.Get(".*", notFound);
    server.Post(".*", notFound);

    std::jthread signals([&](std::stop_token) {
        bool stopping = false;
        for (;;) {
            int received = 0;
            if (stopping) {
                // The real server takes a moment to stop; a second SIGTERM
                // meanwhile ends it at once from its handler, status 1.
                timespec linger{0, 50'000'000};
                received = sigtimedwait(&watched, nullptr, &linger);
                if (received < 0) {
                    if (errno == EINTR)
                        continue;
                    logLine({{"event", "exit"}, {"reason", "SIGTERM"}});
                    std::_Exit(0);
                }
            } else if (sigwait(&watched, &received) != 0) {
                continue;
            }
            logSignal(received);
            if (received != SIGTERM && received != SIGINT)
                continue;
            if (stopping) {
                logLine({{"event", "exit"}, {"reason", "second SIGTERM"}});
                std::_Exit(1);
            }
            stopping = true;
        }
    });
    std::jthread parentWatch([&](std::stop_token stop) {
        if (envOr("MIREL_FAKE_LLAMA_NO_PARENT_WATCH") == "1" || parentText.empty())
            return;
        const pid_t parent = static_cast<pid_t>(std::atoi(parentText.c_str()));
        while (!stop.stop_requested()) {
            if (::getppid() != parent) {
                logLine({{"event", "exit"}, {"reason", "parent"}});
                std::_Exit(0);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });

    // The real server refuses connections for a moment while it starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const std::string host = options.host.empty() ? "127.0.0.1" : options.host;
    if (server.bind_to_port(host, options.port)) {
        serverLog("main: server is listening on http://" + host + ":" + std::to_string(options.port));
        server.listen_after_bind();
    } else {
        std::fprintf(stderr, "error: couldn't bind HTTP server socket\n");
        std::fflush(stderr);
        std::_Exit(1); // the signal thread would wait for ever
    }
    std::_Exit(0); // not reached: only a signal or a lost parent ends the fake
}
