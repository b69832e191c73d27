/*
 * Starts xdg-desktop-portal and its KDE back end in a nested session's client environment, then
 * asks over gdbus for the GlobalShortcuts portal's version until it answers. It returns null with
 * `missing` set when a program is absent, or with `failure` set when either process fails to start
 * or no answer comes within a minute.
 */
#include "tests/support/kde_portal.h"

#include <chrono>
#include <filesystem>

#include "common/process/process.h"
#include "tests/support/wait_for.h"

namespace mirel::testing {

using namespace std::chrono_literals;

std::unique_ptr<KdePortal> KdePortal::start(const NestedDesktop& session, std::string& missing, std::string& failure)
{
    const std::filesystem::path frontEnd = "/usr/libexec/xdg-desktop-portal";
    const std::filesystem::path kde = "/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde";
    auto gdbus = mirel::findExecutable("gdbus");
    if (!std::filesystem::exists(frontEnd) || !std::filesystem::exists(kde) || !gdbus) {
        missing = "xdg-desktop-portal, xdg-desktop-portal-kde and gdbus";
        return nullptr;
    }
    auto environment = session.clientEnvironment();
    // Makes Qt in the back end use the session's Wayland display.
    environment.emplace_back("QT_QPA_PLATFORM", "wayland");
    std::unique_ptr<KdePortal> portal(new KdePortal);
    portal->backEnd_.emplace(ChildHarness::Options{.executable = kde, .environment = environment,
        .captureStandardError = true});
    // --replace lets this front end take the portal's name on the bus even if another already
    // holds it.
    portal->frontEnd_.emplace(ChildHarness::Options{.executable = frontEnd, .arguments = {"--replace"},
        .environment = environment, .captureStandardError = true});
    if (!portal->backEnd_->started() || !portal->frontEnd_->started()) {
        failure = "the portal did not start";
        return nullptr;
    }
    // The widget asks once, when it starts: the portal answers first.
    bool answers = waitFor(
        [&] {
            // Each attempt runs a fresh gdbus and reads its first line for up to ten seconds; a
            // reply containing "uint32" is the property's value.
            ChildHarness ask({.executable = *gdbus,
                .arguments = {"call", "--session", "--dest", "org.freedesktop.portal.Desktop", "--object-path",
                    "/org/freedesktop/portal/desktop", "--method", "org.freedesktop.DBus.Properties.Get",
                    "org.freedesktop.portal.GlobalShortcuts", "version"},
                .environment = environment});
            auto line = ask.readLine(10s);
            return line && line->find("uint32") != std::string::npos;
        },
        60s);
    if (!answers) {
        // Only the front end's standard error goes into the failure; backEndErrors() gives the
        // back end's.
        failure = "KDE's portal did not answer:\n" + portal->frontEnd_->standardError();
        return nullptr;
    }
    return portal;
}

} // namespace mirel::testing
