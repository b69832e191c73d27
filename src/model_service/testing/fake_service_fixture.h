#pragma once
// For unit tests of the model client: a test application whose service
// program is the fake mirel-llama of the build, with its script and log in
// the test's home folder.

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "src/model_service/runtime.h"
#include "src/program/testing/test_app.h"

namespace mirel_desktop_lib::testing {

class FakeServiceTest : public ::testing::Test {
protected:
    FakeServiceTest()
    {
        std::filesystem::create_directories(t.home() / "resources/runtime");
        ::setenv("FAKE_LLAMA_LOG", log().c_str(), 1);
        ::setenv("FAKE_LLAMA_SCRIPT", script_path().c_str(), 1);
        script("");
        runtime().set_program_override(mirel::testing::buildDirectory() / "tests/fakes/fake-llama");
    }
    ~FakeServiceTest() override
    {
        ::unsetenv("FAKE_LLAMA_LOG");
        ::unsetenv("FAKE_LLAMA_SCRIPT");
    }

    Runtime& runtime() { return *t.states.runtime; }
    ModelService service() const { return t.states.model_service(); }
    std::filesystem::path log() const { return t.home() / "llama.log"; }
    std::filesystem::path script_path() const { return t.home() / "llama.script"; }
    void script(const std::string& text) { std::ofstream(script_path()) << text; }

    // The log's lines without their process ids, and the ids of the starts.
    std::vector<std::string> logged() const
    {
        std::vector<std::string> lines;
        std::ifstream in(log());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line.substr(line.find(' ') + 1));
        return lines;
    }
    std::vector<pid_t> starts() const
    {
        std::vector<pid_t> pids;
        std::ifstream in(log());
        for (std::string line; std::getline(in, line);) {
            auto space = line.find(' ');
            if (line.compare(space + 1, 5, "start") == 0)
                pids.push_back(std::stoi(line.substr(0, space)));
        }
        return pids;
    }
    // Waits until the fake has logged a line holding `text` (it logs a
    // request before acting on it).
    bool wait_for_log(const std::string& text, std::chrono::seconds timeout = std::chrono::seconds(20)) const
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            for (const auto& line : logged()) {
                if (line.find(text) != std::string::npos)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // True once the process is gone (reaped): its /proc entry has vanished.
    static bool gone(pid_t pid)
    {
        return pid > 0 && !std::filesystem::exists("/proc/" + std::to_string(pid));
    }

    TestApp t;
};

} // namespace mirel_desktop_lib::testing
