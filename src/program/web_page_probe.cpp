// Test program: the web page host of mirel-desktop, with the program's own
// context, states and commands, serving a small test page instead of the
// controller. The page plays one scenario (the first argument) and hands its
// result to the command "probe_report", which prints it as one JSON line and
// ends the program through the shell, as a quit does. Two scenarios measure
// the host for bench/web_host.sh.
//   web-page-probe store <text> | store-then-term <text> |
//                  store-then-restart <text> | read | timers | commands |
//                  roundtrip | events | idle (a page that never reports) |
//                  loop (a prompt waits on the page, whose script then
//                  loops for good; its next load reports) | slow (a prompt
//                  waits on the page while the page awaits a slow command)

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <unistd.h>
#include <string>
#include <thread>

#include <QFile>
#include <QWebChannel>
#include <brotli/encode.h>
#include <openssl/evp.h>

#include "src/program/context.h"
#include "src/program/dispatcher.h"
#include "src/program/run.h"
#include "src/shell/after_loop.h"
#include "src/shell/shell.h"
#include "src/shell/web/web_page_host.h"

namespace {

using nlohmann::json;

// Speaks the shell object's lines as the controller page does, then runs
// `scenario(invoke, outcome, heard)` and reports what it returns.
constexpr const char* kPrelude = R"JS(
new QWebChannel(qt.webChannelTransport, (channel) => {
  const shell = channel.objects.shell;
  const pending = new Map();
  const heard = [];
  let next = 1;
  shell.message.connect((line) => {
    const message = JSON.parse(line);
    if (typeof message.event === 'string') {
      heard.push([message.event, message.payload]);
      return;
    }
    const call = pending.get(message.id);
    pending.delete(message.id);
    if ('reject' in message) call.reject(message.reject);
    else call.resolve(message.resolve);
  });
  const invoke = (command, args = {}) =>
    new Promise((resolve, reject) => {
      const id = next++;
      pending.set(id, { resolve, reject });
      shell.post(JSON.stringify({ id, invoke: command, args }));
    });
  const outcome = (promise) => promise.then((value) => ({ resolve: value }), (error) => ({ reject: error }));
  scenario(invoke, outcome, heard).then(
    (result) => invoke('probe_report', { result }),
    (error) => invoke('probe_report', { result: { error: String(error) } }));
});
)JS";

// Returns the JavaScript that defines `scenario` for the given name. Scenarios that store text
// embed it as a JSON string literal, which the script reads as one string whatever the text holds.
// Any name not matched here, "commands" included, gets the last script.
std::string scenario_script(const std::string& name, const std::string& text)
{
    if (name == "store")
        return "const scenario = async () => { localStorage.setItem('probe', " + json(text).dump()
            + "); return { stored: localStorage.getItem('probe') }; };";
    // The page writes, then asks the host to signal its own process. The promise never settles, so
    // this run prints nothing; a later "read" run shows what survived.
    if (name == "store-then-term")
        return "const scenario = async (invoke) => { localStorage.setItem('probe', " + json(text).dump()
            + "); await invoke('probe_terminate'); return new Promise(() => {}); };";
    // As with store-then-term, this run reports nothing; the program started again after the loop
    // reports what it reads.
    if (name == "store-then-restart")
        return "const scenario = async (invoke) => { localStorage.setItem('probe', " + json(text).dump()
            + "); await invoke('probe_restart'); return new Promise(() => {}); };";
    if (name == "read")
        return "const scenario = async () => ({ read: localStorage.getItem('probe') });";
    if (name == "idle")
        return "const scenario = () => new Promise(() => {});";
    // The load counter is 1 on the first load of this process, so that load registers a prompt and
    // then blocks its script thread forever. A later load sees 2 or more and reports it.
    if (name == "loop")
        return R"JS(const scenario = async (invoke) => {
  const load = await invoke('probe_load');
  if (load === 1) {
    await invoke('probe_await');
    for (;;) {}
  }
  return { load };
};)JS";
    // A prompt is registered and the page then waits 6000 milliseconds on a command answered from
    // another thread; after that it reports its load count.
    if (name == "slow")
        return R"JS(const scenario = async (invoke) => {
  await invoke('probe_await');
  await invoke('probe_slow', { ms: 6000 });
  return { load: await invoke('probe_load') };
};)JS";
    // Schedules 100 zero-delay timeouts one after another, each only after the last has fired.
    // `ms` therefore shows how much the engine delays timers, and `visibility` shows whether the
    // page counts as hidden.
    if (name == "timers")
        return R"JS(const scenario = async () => {
  const started = performance.now();
  await new Promise((done) => {
    let left = 100;
    const tick = () => (--left === 0 ? done() : setTimeout(tick, 0));
    setTimeout(tick, 0);
  });
  return { ms: performance.now() - started, visibility: document.visibilityState };
};)JS";
    // Makes 3000 calls one at a time and drops the first 500, leaving 2500 times. After sorting,
    // the median is index 2500 >> 1 = 1250 and p95 is index floor(2500 × 0.95) = 2375.
    if (name == "roundtrip")
        return R"JS(const scenario = async (invoke) => {
  const times = [];
  for (let i = 0; i < 3000; ++i) {
    const started = performance.now();
    await invoke('update_activity', { busy: false });
    times.push(performance.now() - started);
  }
  times.splice(0, 500); // the engine warming up
  times.sort((a, b) => a - b);
  return { calls: times.length, medianMs: times[times.length >> 1], p95Ms: times[Math.floor(times.length * 0.95)] };
};)JS";
    // The timer starts before the flood command, so the rate covers sending and delivery. The page
    // polls every millisecond until all 100000 events are in `heard`.
    if (name == "events")
        return R"JS(const scenario = async (invoke, outcome, heard) => {
  const count = 100000;
  await invoke('plugin:event|listen', { event: 'probe-flood', handler: 1 });
  const started = performance.now();
  await invoke('probe_flood', { count });
  while (heard.length < count) await new Promise((next) => setTimeout(next, 1));
  const seconds = (performance.now() - started) / 1000;
  return { events: heard.length, perSecond: Math.round(heard.length / seconds) };
};)JS";
    // Each call is wrapped by outcome, so a rejection becomes data in the result instead of ending
    // the scenario. `heard` keeps every event line the host sends, so comparing the emits before
    // and after unlisten shows what the host forwarded. evalRefused records whether the page may
    // run eval.
    return R"JS(const scenario = async (invoke, outcome, heard) => {
  const updater = await outcome(invoke('plugin:updater|check'));
  const windowTitle = await outcome(invoke('plugin:window|title'));
  const listen = await outcome(invoke('plugin:event|listen', { event: 'probe-event', handler: 7 }));
  const close = await outcome(invoke('close_conversation', { conversationId: '' }));
  let evalRefused = false;
  try { eval('1'); } catch { evalRefused = true; }
  await invoke('probe_emit');
  const unlisten = await outcome(invoke('plugin:event|unlisten', { event: 'probe-event', eventId: 7 }));
  await invoke('probe_emit');
  return { updater, windowTitle, listen, close, evalRefused, unlisten, heard };
};)JS";
}

// Reads qwebchannel.js from the Qt resources. An empty result, when the resource cannot be opened,
// makes main stop with an error.
std::string channel_client()
{
    QWebChannel loaded; // the library that holds the resource
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

// Returns the script's SHA-256 digest in base64, in the 'sha256-…' form of a content security
// policy source.
std::string script_hash(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    // For a 32-byte digest this is 4 × 11 + 1 = 45 bytes. EVP_EncodeBlock writes 44 characters
    // plus a terminating NUL and returns 44, so the resize drops the NUL.
    std::string base64(4 * ((length + 2) / 3) + 1, '\0');
    base64.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest, static_cast<int>(length))));
    return "'sha256-" + base64 + "'";
}

// Compressed files live as long as the program.
std::vector<unsigned char>& compressed(const std::string& bytes)
{
    static std::vector<std::vector<unsigned char>> store;
    // Sized for the worst case; `size` goes in as the buffer's capacity and comes back as the
    // compressed length.
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(bytes.size()));
    std::size_t size = out.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
        reinterpret_cast<const std::uint8_t*>(bytes.data()), &size, out.data());
    out.resize(size);
    store.push_back(std::move(out));
    return store.back();
}

// The page is an index.html that loads /assets/probe.js as a module script. Each asset carries its
// path, its Brotli-compressed bytes and its uncompressed size. The script's hash goes into
// scriptHashes.
mirel_desktop_lib::shell::AssetSet test_assets(const std::string& script)
{
    static const std::string html = "<!doctype html>\n<html lang=\"en\">\n  <head>\n    <meta charset=\"UTF-8\" />\n"
                                    "    <script type=\"module\" crossorigin src=\"/assets/probe.js\"></script>\n"
                                    "  </head>\n  <body></body>\n</html>\n";
    mirel_desktop_lib::shell::AssetSet set;
    set.assets.push_back({"/index.html", compressed(html), html.size()});
    set.assets.push_back({"/assets/probe.js", compressed(script), script.size()});
    set.scriptHashes.push_back(script_hash(script));
    return set;
}

} // namespace

int main(int argc, char** argv)
{
    // Only the scenario name is required; the text defaults to empty.
    if (argc < 2) {
        std::fprintf(stderr, "usage: web-page-probe store <text> | read | timers | commands\n");
        return 2;
    }
    std::string scenario = argv[1];
    std::string text = argc > 2 ? argv[2] : "";
    std::string client = channel_client();
    if (client.empty()) {
        std::fprintf(stderr, "no web channel client\n");
        return 1;
    }
    // The channel client must come first, because the prelude constructs QWebChannel as soon as it
    // runs. The scenario definition comes before the prelude, so `scenario` is initialized by the
    // time the channel callback calls it.
    static std::string script = client + "\n" + scenario_script(scenario, text) + "\n" + kPrelude;

    auto context = mirel_desktop_lib::generate_context();
    if (!context)
        return 1;
    // The test page replaces the context's assets before the page options are derived from that
    // context.
    context->assets = test_assets(script);
    auto options = mirel_desktop_lib::shell::web::web_page_options(*context);
    if (!options) {
        std::fprintf(stderr, "%s\n", options.error().c_str());
        return 1;
    }

    mirel_desktop_lib::shell::Builder builder;
    auto states = mirel_desktop_lib::register_states(builder);
    auto activity = states.activity;
    auto desktop = mirel_desktop_lib::make_invoke_handler(std::move(states));
    // Probe commands are handled here. Any other name goes to the program's own handler, so
    // update_activity, close_conversation and plugin calls behave as they do in the program.
    builder.invoke_handler([desktop, activity](mirel_desktop_lib::shell::CommandCall call) {
        if (call.name == "probe_report") {
            // The result is printed as one line of compact JSON and flushed at once, before the
            // shell shuts down.
            std::printf("%s\n", call.args["result"].dump().c_str());
            std::fflush(stdout);
            // Resolved before the exit, so the page's call settles.
            call.resolver.resolve(nullptr);
            call.app->exit(0);
            return true;
        }
        if (call.name == "probe_terminate") {
            // What the session does at log-out, right after the page wrote.
            call.resolver.resolve(nullptr);
            ::kill(::getpid(), SIGTERM);
            return true;
        }
        if (call.name == "probe_restart") {
            // As an installed update does: the new program reads what the
            // old page wrote just before.
            mirel_desktop_lib::shell::run_after_loop([] {
                static char name[] = "web-page-probe";
                static char read[] = "read";
                char* arguments[] = {name, read, nullptr};
                ::execv("/proc/self/exe", arguments);
            });
            call.resolver.resolve(nullptr);
            call.app->exit(0);
            return true;
        }
        if (call.name == "probe_load") {
            // Counted by the program, which outlives the page's loads.
            static std::atomic<int> loads = 0;
            call.resolver.resolve(++loads);
            return true;
        }
        if (call.name == "probe_await") {
            // As a prompt of the widget, which the page now answers.
            activity->track({{"type", "prompt"}, {"id", "probe"}});
            call.resolver.resolve(nullptr);
            return true;
        }
        if (call.name == "probe_slow") {
            // The resolver is copied into a detached thread, and the handler returns at once. The
            // call stays open for `ms` milliseconds (0 when absent) without blocking the handler.
            auto resolver = call.resolver;
            auto ms = call.args.value("ms", 0);
            std::thread([resolver, ms] {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                resolver.resolve(nullptr);
            }).detach();
            return true;
        }
        if (call.name == "probe_emit") {
            // Events come from any thread in the program.
            auto app = call.app;
            // Emits from another thread and joins it, so both events are emitted before the
            // command resolves. Only "probe-event" is listened for; "other-event" shows whether
            // events nobody listens to reach the page.
            std::thread([app] {
                (void)app->emit_event("probe-event", {{"n", 1}});
                (void)app->emit_event("other-event", {{"n", 2}});
            }).join();
            call.resolver.resolve(nullptr);
            return true;
        }
        if (call.name == "probe_flood") {
            auto app = call.app;
            auto count = call.args.value("count", 0);
            // All `count` events are emitted before the command resolves, and the page then polls
            // until it has heard them all.
            std::thread([app, count] {
                for (int i = 0; i < count; ++i)
                    (void)app->emit_event("probe-flood", {{"n", i}});
            }).join();
            call.resolver.resolve(nullptr);
            return true;
        }
        // Any command not handled above goes to the program's own handler.
        return desktop(std::move(call));
    });
    mirel_desktop_lib::shell::ShellOptions shellOptions;
    shellOptions.pageHost = std::make_shared<mirel_desktop_lib::shell::web::WebPageHost>(std::move(*options));
    // The watch is set up on the same page host that the shell is given.
    mirel_desktop_lib::watch_page_while_prompts_wait(*activity, shellOptions.pageHost);
    auto shell = builder.build(std::move(*context), std::move(shellOptions));
    if (!shell)
        return 1;
    // std::_Exit ends the process without flushing C streams, running atexit handlers or
    // destroying statics. The fflush before it writes out any pending output.
    int code = (*shell)->run();
    std::fflush(nullptr);
    std::_Exit(code);
}
