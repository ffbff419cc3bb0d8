// Program entry: one window, run until it closes.
#include "app/frmgl.h"

int main()
{
    return RunProgram();
}
