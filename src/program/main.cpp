#include <csignal>
#include <string>
#include <vector>

#include "common/system/display_platform.h"
#include "src/program/run.h"

int main(int argc, char** argv)
{
    // A write to a child that has ended must fail with an error for the
    // writer, not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    mirel::chooseDisplayPlatformForThisProcess();
    mirel_desktop_lib::main_body(std::vector<std::string>(argv + 1, argv + argc));
}
