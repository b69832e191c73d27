#pragma once
// KDE's own global shortcuts portal for a nested session: xdg-desktop-portal
// with its KDE back end, both on the session's bus, answering once the
// desktop's shortcut interface is there.

#include <memory>
#include <optional>
#include <string>

#include "tests/support/child_harness.h"
#include "tests/support/nested_desktop.h"

namespace mirel::testing {

class KdePortal {
public:
    // None with `missing` set when a program it needs is not installed, or
    // with `failure` (what the portal wrote) when it does not answer within
    // a minute.
    static std::unique_ptr<KdePortal> start(const NestedDesktop& session, std::string& missing, std::string& failure);
    // What the KDE back end wrote so far.
    std::string backEndErrors() { return backEnd_->standardError(); }

private:
    KdePortal() = default;
    std::optional<ChildHarness> backEnd_;
    std::optional<ChildHarness> frontEnd_;
};

} // namespace mirel::testing
