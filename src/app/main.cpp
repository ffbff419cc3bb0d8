// Program entry: one window, run until it closes.
#include "app/frmgl.h"

int main(int argc, char** argv)
{
    return RunProgram(PlatCommandLine(argc, argv));
}
