// Program entry: one window, run until it closes.
#include "app/frmgl.h"
#include "platform/platform.h"

int main(int argc, char** argv)
{
    PlatStartOutput();
    return RunProgram(PlatCommandLine(argc, argv));
}
