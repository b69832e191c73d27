#pragma once
// What a test under a window manager is given as its parameter, and the
// test's name for it. The parameter names the manager's program with any
// arguments ("xfwm4 --compositor=off"), or "none" for the X server alone,
// and after a "+" a compositing manager started beside it
// ("openbox+xcompmgr", "none+xcompmgr"): one word list covers every
// desktop the widget meets on X11, so a new one is a new value, not a new
// set-up.

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

namespace mirel::notch::testing {

struct WindowManagerParameter {
    // The manager's program; empty for none.
    std::string manager;
    std::vector<std::string> arguments;
    // The compositing manager's program; empty for none.
    std::string compositor;

    static WindowManagerParameter read(const std::string& parameter)
    {
        WindowManagerParameter read;
        const auto plus = parameter.find('+');
        if (plus != std::string::npos)
            read.compositor = parameter.substr(plus + 1);
        std::istringstream words(parameter.substr(0, plus));
        words >> read.manager;
        if (read.manager == "none")
            read.manager.clear();
        for (std::string word; words >> word;)
            read.arguments.push_back(word);
        return read;
    }
};

// The test's name for a parameter: "openbox+xcompmgr" as "openbox_xcompmgr",
// "xfwm4 --compositor=off" as "xfwm4_compositor_off".
inline std::string windowManagerName(const ::testing::TestParamInfo<const char*>& manager)
{
    std::string name;
    for (char c : std::string(manager.param)) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    return name;
}

} // namespace mirel::notch::testing
