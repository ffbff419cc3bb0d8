// The page's entry: each game the page starts is a run of the program, in
// the program's own folder, from the state of a fresh start.
#include <unistd.h>

#include <string>
#include <vector>

#include "app/frmgl.h"
#include "app/reset.h"
#include "platform/platform.h"

int main(int argc, char** argv)
{
    static bool first = true;
    if (!first)
        ResetAllGlobals();
    first = false;
    if (chdir("/") != 0)
        return 1;
    PlatStartOutput();
    // Kept outside this frame, so that nothing here needs cleaning up when
    // the message loop suspends and resumes through it.
    static std::vector<std::string> args;
    args = PlatCommandLine(argc, argv);
    return RunProgram(args);
}
