/*
 * Restarts the whole program within one process, tearing down any earlier form first.
 */
#include "bench_start.h"

#include "app/frmgl.h"
#include "app/reset.h"
#include "common/random.h"
#include "platform/headless.h"

void StartProgramIn(const std::filesystem::path& Folder)
{
    if (frmGL)
        frmGL->FormDestroy();
    std::filesystem::current_path(Folder);
    ResetAllGlobals();
    HeadlessReset();
    HeadlessSetClientSize(1280, 720);
    // Fixed before the form is created, so that bot placement repeats on every run.
    RandomizeSource = [] { return 20261222u; };
    CreateMainForm();
    HeadlessRun(5);
}
