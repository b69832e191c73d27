#pragma once
// The fixture of the tests of a model of the user's own: a fresh home, a
// copy of the installation with the shipped catalog, scripts/use-own-model.sh
// run as the documents show it, what it installed, and its runs stopped or
// killed where a test aims.

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "common/crypto/digest.h"
#include "common/fs/files.h"
#include "native/llama/testing/ServiceHarness.h"
#include "tests/support/child_harness.h"
#include "tests/support/desktop_bridge.h"
#include "tests/support/omni_installation.h"
#include "tests/support/process_tree.h"
#include "tests/support/shell_command.h"
#include "tests/support/wait_for.h"

namespace mirel::testing {

using nlohmann::json;

class OwnModel : public DesktopBridge {
protected:
    void SetUp() override
    {
        DesktopBridge::SetUp();
        // The programs beside each other, the resource folder beside them.
        std::filesystem::create_directories(installation_);
        for (const char* program : {"mirel-desktop", "mirel-llama"})
            std::filesystem::copy_file(testing::buildDirectory() / "bundle" / program, installation_ / program);
        std::filesystem::copy_file(testing::buildDirectory() / "fakes/llama-server", installation_ / "llama-server");
        std::filesystem::create_directories(resources_ / "runtime");
        std::filesystem::copy_file(
            testing::buildDirectory() / "bundle/resources/runtime/catalog.json", resources_ / "runtime/catalog.json");
        std::filesystem::create_directory_symlink(resources_.path(), installation_ / "resources");
        program_ = installation_ / "mirel-desktop";
        // HOME alone decides where the script and the programs look.
        for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
            ::unsetenv(name);
    }

    // The folders as a user's session has them: HOME alone decides, and
    // the resources are those beside the programs.
    std::vector<std::pair<std::string, std::string>> userEnvironment(
        std::vector<std::pair<std::string, std::string>> extra = {}) const
    {
        auto all = environment(std::move(extra));
        std::erase_if(all, [](const auto& entry) {
            return entry.first.starts_with("XDG_") || entry.first == "MIREL_RESOURCE_DIR";
        });
        return all;
    }

    // Runs the script as the documents show it; its exit status and output.
    std::pair<std::optional<ExitStatus>, std::string> useOwnModel(
        const std::vector<std::string>& arguments, std::optional<std::filesystem::path> folder = std::nullopt)
    {
        ChildHarness script(running(arguments, std::move(folder)));
        std::string output;
        while (auto line = script.readLine(std::chrono::seconds(30)))
            output += *line + "\n";
        return {script.waitExit(std::chrono::seconds(30)), output + script.standardError()};
    }

    // The script's command as the documents show it, run by the user whose
    // home is `home` (this test's own by default).
    ChildHarness::Options running(const std::vector<std::string>& arguments,
        std::optional<std::filesystem::path> folder = std::nullopt,
        std::optional<std::filesystem::path> home = std::nullopt) const
    {
        std::vector<std::string> all = {(testing::sourceDirectory() / "scripts/use-own-model.sh").string()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        auto environment = userEnvironment();
        if (home) {
            for (auto& [name, value] : environment) {
                if (name == "HOME")
                    value = home->string();
            }
        }
        return {"/bin/bash", all, std::move(environment), std::move(folder), true};
    }

    // What an installation consists of: the link to the weights, the
    // revision in ".installed", the record of the file in ".own-model.json"
    // and the installation's catalog (which the script only reads).
    struct Installed {
        std::optional<std::filesystem::path> link;
        std::optional<std::string> revision;
        std::optional<std::string> record;
        json catalog;
        bool operator==(const Installed&) const = default;
        friend void PrintTo(const Installed& installed, std::ostream* out)
        {
            *out << "link " << (installed.link ? installed.link->string() : "none") << ", .installed "
                 << installed.revision.value_or("none") << ", record " << installed.record.value_or("none")
                 << ", catalog " << installed.catalog.dump();
        }
    };
    Installed installedNow() const
    {
        auto revision = readWholeFile(models() / ".installed");
        auto record = readWholeFile(models() / ".own-model.json");
        return {linkedFile(), revision ? std::optional(*revision) : std::nullopt,
            record ? std::optional(*record) : std::nullopt, catalogNow()};
    }

    // The file the weights' name in the model folder of the user whose
    // home is `home` leads to through Mirel's own links: the script's link
    // through its folder, or an older version's straight link. None when
    // there is no link.
    std::optional<std::filesystem::path> linkedFile(std::optional<std::filesystem::path> home = std::nullopt) const
    {
        const auto folder = models(std::move(home));
        std::error_code error;
        auto link = std::filesystem::read_symlink(folder / "LFM3-Omni-2B-Q4_K_M.gguf", error);
        // Mirel's own links are relative, within the model folder.
        for (int hops = 0; !error && link.is_relative() && hops < 4; ++hops)
            link = std::filesystem::read_symlink(folder / link, error);
        if (error)
            return std::nullopt;
        return link;
    }

    // The script's reader (sha256sum) once it has started; -1 when it
    // does not within 20 s.
    static pid_t hasherOf(ChildHarness& run)
    {
        pid_t hasher = -1;
        testing::waitFor(
            [&] {
                for (pid_t child : testing::childrenOf(run.pid())) {
                    if (testing::processName(child) == "sha256sum")
                        hasher = child;
                }
                return hasher > 0;
            },
            std::chrono::seconds(20));
        return hasher;
    }

    // A tmpfs mounted at `folder` with `options` ("size=1m"), unmounted
    // when it goes; none where no tmpfs can be mounted (it needs root).
    struct Mounted {
        std::filesystem::path folder;
        ~Mounted() { testing::runShell("umount -l " + folder.string(), std::nullopt, true); }
    };
    static std::unique_ptr<Mounted> mountedTmpfs(const std::filesystem::path& folder, const std::string& options)
    {
        std::filesystem::create_directories(folder);
        if (::geteuid() != 0
            || !testing::runShell(
                "mount -t tmpfs -o " + options + " mirel-small-disk " + folder.string(), std::nullopt, true))
            return nullptr;
        return std::make_unique<Mounted>(folder);
    }

    // Weights of 4 GB that start as GGUF does (a sparse file at `path`):
    // hashing them lasts long enough for a test to stop the reader on any
    // machine.
    static void makeLargeWeights(const std::filesystem::path& path)
    {
        std::ofstream(path) << "GGUF";
        std::filesystem::resize_file(path, std::uintmax_t(4) << 30);
    }

    // Stops the reader, and waits until it has stopped, not only been
    // asked to: a read still under way would set its place after the test
    // has moved it. False when it does not stop within 20 s.
    static bool stopped(pid_t hasher)
    {
        if (::kill(hasher, SIGSTOP) != 0)
            return false;
        return testing::waitFor(
            [&] {
                std::ifstream stat("/proc/" + std::to_string(hasher) + "/stat");
                std::string line;
                std::getline(stat, line);
                auto end = line.rfind(')');
                return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'T';
            },
            std::chrono::seconds(20));
    }

    // Moves the stopped reader to the end of what it reads (through a copy
    // of its own descriptor) and lets it go on: it finishes at once, on any
    // machine, having read only part of the file.
    static bool finishedAtOnce(pid_t hasher)
    {
        int process = int(::syscall(SYS_pidfd_open, hasher, 0));
        if (process < 0)
            return false;
        int reading = int(::syscall(SYS_pidfd_getfd, process, 0, 0));
        ::close(process);
        if (reading < 0)
            return false;
        const bool moved = ::lseek(reading, 0, SEEK_END) >= 0;
        ::close(reading);
        return moved && ::kill(hasher, SIGCONT) == 0;
    }

    // The script's steps that change files: each run of mv, ln, rm and
    // mktemp, through wrappers first in its PATH that count and log them,
    // one line each ("<step> <command> <arguments>"), and stop a run before
    // the step a test aims at: by its number, or the first run of a command.
    std::filesystem::path steps() const { return home_ / "steps"; }
    std::vector<std::string> stepLog() const
    {
        std::vector<std::string> lines;
        std::ifstream in(steps() / "log");
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // The script's command with the wrappers, stopping before step `stopAt`
    // ("0": at none). The count and the log start afresh.
    ChildHarness::Options runningInSteps(const std::vector<std::string>& arguments, const std::string& stopAt)
    {
        namespace fs = std::filesystem;
        const fs::path bin = steps() / "bin";
        if (!fs::exists(bin)) {
            fs::create_directories(bin);
            for (const char* command : {"mv", "ln", "rm", "mktemp"}) {
                auto real = findExecutable(command);
                EXPECT_TRUE(real) << command;
                std::ofstream(bin / command) << "#!/bin/sh\n"
                                                "step=$(($(cat \"$STEP_FOLDER/count\") + 1))\n"
                                                "echo \"$step\" >\"$STEP_FOLDER/count\"\n"
                                                "echo \"$step $(basename \"$0\") $*\" >>\"$STEP_FOLDER/log\"\n"
                                                "if [ \"$step\" = \"$STOP_AT\" ] || [ \"$(basename \"$0\")\" = \"$STOP_AT\" ]; then\n"
                                                "  echo $$ >\"$STEP_FOLDER/stopped\"\n"
                                                "  kill -STOP $$\n"
                                                "fi\n"
                                                "exec '"
                                             << real.value_or(command).string() << "' \"$@\"\n";
                fs::permissions(bin / command, fs::perms::owner_all);
            }
        }
        std::ofstream(steps() / "count") << "0";
        fs::remove(steps() / "log");
        fs::remove(steps() / "stopped");
        auto options = running(arguments);
        const char* path = std::getenv("PATH");
        options.environment.emplace_back("PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin"));
        options.environment.emplace_back("STEP_FOLDER", steps().string());
        options.environment.emplace_back("STOP_AT", stopAt);
        return options;
    }

    // Runs the script in steps and kills it outright, with everything it
    // started, before step `stopAt`: the step never happens. False, with a
    // failure, when the run does not reach it.
    bool killedBeforeStep(const std::vector<std::string>& arguments, const std::string& stopAt)
    {
        ChildHarness run(runningInSteps(arguments, stopAt));
        const bool reached = waitFor([&] { return std::filesystem::exists(steps() / "stopped"); },
            std::chrono::seconds(60));
        // The script waits on the stopped step (through a subshell, maybe):
        // all of them go, the script first.
        std::vector<pid_t> all{run.pid()};
        for (std::size_t i = 0; i < all.size(); ++i) {
            auto children = childrenOf(all[i]);
            all.insert(all.end(), children.begin(), children.end());
        }
        for (pid_t pid : all)
            ::kill(pid, SIGKILL);
        run.waitExit(std::chrono::seconds(20));
        if (!reached)
            ADD_FAILURE() << "the run did not reach step " << stopAt << ": " << run.standardError();
        return reached && lockIsFree();
    }

    // Whether no run holds the script's lock (its children gone too).
    bool lockIsFree() const
    {
        return waitFor(
            [&] {
                int lock = ::open((models().parent_path().parent_path() / "use-own-model.lock").c_str(),
                    O_RDONLY | O_CLOEXEC);
                const bool taken = lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) == 0;
                if (lock >= 0)
                    ::close(lock);
                return taken;
            },
            std::chrono::seconds(20));
    }

    // The script's folders in the model folder.
    std::set<std::filesystem::path> scriptFolders() const
    {
        std::set<std::filesystem::path> found;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(models(), error)) {
            if (entry.path().filename().string().starts_with(".use-own-model."))
                found.insert(entry.path());
        }
        return found;
    }

    // Runs the script on `weights` and kills it outright once it has made
    // its folder of new files, before it puts anything in place (before its
    // first link). Answers that folder, once the run's lock is free.
    std::optional<std::filesystem::path> killedOnceItsFolderIsMade(const std::filesystem::path& weights)
    {
        const auto before = scriptFolders();
        if (!killedBeforeStep({weights.string(), installation_.string()}, "ln"))
            return std::nullopt;
        const auto after = scriptFolders();
        std::vector<std::filesystem::path> left;
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(left));
        if (left.size() != 1) {
            ADD_FAILURE() << left.size() << " new folders";
            return std::nullopt;
        }
        return left.front();
    }

    // What lies at `path`: each entry by its path below it, with a file's
    // text and a link's target, to compare before and after a run.
    static std::map<std::string, std::string> contentsOf(const std::filesystem::path& path)
    {
        namespace fs = std::filesystem;
        std::map<std::string, std::string> contents;
        auto add = [&](const fs::path& entry) {
            const auto status = fs::symlink_status(entry);
            std::string& what = contents[entry.lexically_relative(path).string()];
            if (fs::is_symlink(status))
                what = "a link to " + fs::read_symlink(entry).string();
            else if (fs::is_directory(status))
                what = "a folder";
            else
                what = readWholeFile(entry).value_or("unreadable");
        };
        if (!fs::exists(fs::symlink_status(path)))
            return contents;
        add(path);
        if (fs::is_directory(fs::symlink_status(path))) {
            for (const auto& entry : fs::recursive_directory_iterator(path))
                add(entry.path());
        }
        return contents;
    }

    json catalogNow() const { return json::parse(std::ifstream(resources_ / "runtime/catalog.json")); }
    // The record the script wrote for the user whose home is `home`.
    json recordNow(std::optional<std::filesystem::path> home = std::nullopt) const
    {
        return json::parse(readWholeFile(models(home) / ".own-model.json").value_or("null"));
    }
    std::filesystem::path models(std::optional<std::filesystem::path> home = std::nullopt) const
    {
        return home.value_or(home_.path()) / ".local/share/com.mirel.desktop/models/LiquidAI--LFM3-Omni-2B-GGUF";
    }
    // The record of a file with `weights` as the script writes it.
    static json recordOf(const std::string& weights)
    {
        return {{"file", "LFM3-Omni-2B-Q4_K_M.gguf"}, {"id", testing::kOmni}, {"revision", testing::kOmniRevision},
            {"sha256", sha256Hex(weights).value()}, {"size", weights.size()}};
    }

    std::filesystem::path installation_ = home_ / "Mirel";
    std::error_code error_;
};

// The whole output of a refused run: one sentence, no tool's own error.
inline void expectRefusal(const std::pair<std::optional<ExitStatus>, std::string>& run, const std::string& sentence)
{
    ASSERT_TRUE(run.first);
    EXPECT_TRUE(run.first->exitedWith(1)) << run.second;
    EXPECT_EQ(run.second, sentence + "\n");
}

} // namespace mirel::testing
