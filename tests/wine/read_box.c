/* A helper for the Wine tests, run in the program's prefix: waits up to a
   given time for a message box of the given title, prints its text in UTF-8
   and presses its OK button. Exits 0 when it found one, 1 when not.
   Usage: read-box.exe TITLE MILLISECONDS */
#include <windows.h>
#include <stdlib.h>

/* The text of a message box is the static control of this number. */
#define BOX_TEXT_ID 0xFFFF

int WINAPI wWinMain(HINSTANCE Instance, HINSTANCE Previous, PWSTR Line, int Show)
{
    (void)Instance;
    (void)Previous;
    (void)Line;
    (void)Show;
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 3)
        return 2;
    const DWORD patience = (DWORD)_wtoi(argv[2]);
    const DWORD start = GetTickCount();
    HWND box = NULL;
    while (!(box = FindWindowW(L"#32770", argv[1])) && GetTickCount() - start < patience)
        Sleep(100);
    if (!box)
        return 1;
    wchar_t text[8192];
    /* The box may be found before its text is set. */
    int n = 0;
    while ((n = GetDlgItemTextW(box, BOX_TEXT_ID, text, 8192)) == 0 && GetTickCount() - start < patience)
        Sleep(50);
    char utf8[32768];
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, n, utf8, sizeof utf8, NULL, NULL);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), utf8, (DWORD)(bytes > 0 ? bytes : 0), &written, NULL);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    return 0;
}
