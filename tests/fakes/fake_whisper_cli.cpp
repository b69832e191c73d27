// Stands in for whisper-cli in tests of the widget's local Whisper. It reads
// the real program's command line and checks what it relies on: it writes
// to FAKE_WHISPER_LOG a JSON object with its arguments, its MIREL_PARENT_PID,
// its process id, the size of the "-f" audio file and the permissions of
// the folder that holds it. Then, as FAKE_WHISPER_MODE says:
//   (unset)  write FAKE_WHISPER_TEXT to "<-of>.txt", exit 0
//   fail     exit 1 without a transcript
//   hang     start a helper process that waits too (its pid is "helperPid"
//            in the log), write the log, then wait until terminated
// A command line other than the eleven arguments exits 2.

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json/json_lines.h"

namespace {

void writeFile(const std::string& path, const std::string& bytes)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    (void)mirel::writeAll(fd, bytes);
    ::close(fd);
}

std::string valueAfter(const std::vector<std::string>& arguments, const std::string& flag)
{
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == flag)
            return arguments[i + 1];
    }
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string audio = valueAfter(arguments, "-f");
    std::string folder = audio.substr(0, audio.rfind('/'));
    struct stat audioStat {};
    struct stat folderStat {};
    bool audioFound = ::stat(audio.c_str(), &audioStat) == 0;
    bool folderFound = ::stat(folder.c_str(), &folderStat) == 0;
    const char* parent = std::getenv("MIREL_PARENT_PID");
    std::string mode = std::getenv("FAKE_WHISPER_MODE") ? std::getenv("FAKE_WHISPER_MODE") : "";
    // A transcriber may start helpers of its own; a cancel must end them too.
    pid_t helper = -1;
    if (mode == "hang" && arguments.size() == 11) {
        helper = ::fork();
        if (helper == 0) {
            for (;;)
                ::pause();
        }
    }
    nlohmann::json log{{"arguments", arguments}, {"parentPid", parent ? nlohmann::json(parent) : nlohmann::json(nullptr)},
        {"pid", ::getpid()}, {"audioBytes", audioFound ? static_cast<long long>(audioStat.st_size) : -1},
        {"folderMode", folderFound ? static_cast<int>(folderStat.st_mode & 07777) : -1}, {"helperPid", helper}};
    if (const char* logPath = std::getenv("FAKE_WHISPER_LOG"))
        writeFile(logPath, log.dump() + "\n");
    if (arguments.size() != 11)
        return 2;
    if (mode == "fail")
        return 1;
    if (mode == "hang") {
        for (;;)
            ::pause();
    }
    const char* text = std::getenv("FAKE_WHISPER_TEXT");
    writeFile(valueAfter(arguments, "-of") + ".txt", text ? text : "");
    return 0;
}
