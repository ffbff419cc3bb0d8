/* A helper for the Wine tests, run in the program's prefix: waits up to a
   given time for a message box of the given title, prints its text in UTF-8
   and presses its OK button. Exits 0 when it found one, 1 when not.
   Usage: read-box.exe TITLE MILLISECONDS [positions]
   With "positions", for a box whose text is an edit control, a line
   "@@ positions" follows the text, then a line for each of the text's lines:
   the x of each of its characters in the control, in pixels. */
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
    /* An edit control's lines end in CR LF; the text is told with LF alone. */
    int kept = 0;
    for (int i = 0; i < n; ++i)
        if (text[i] != L'\r')
            text[kept++] = text[i];
    char utf8[32768];
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, kept, utf8, sizeof utf8, NULL, NULL);
    DWORD written = 0;
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    WriteFile(out, utf8, (DWORD)(bytes > 0 ? bytes : 0), &written, NULL);
    if (argc >= 4 && lstrcmpW(argv[3], L"positions") == 0) {
        HWND edit = GetDlgItem(box, BOX_TEXT_ID);
        const int lines = (int)SendMessageW(edit, EM_GETLINECOUNT, 0, 0);
        char line[65536];
        int at = wsprintfA(line, "\n@@ positions\n");
        WriteFile(out, line, (DWORD)at, &written, NULL);
        for (int l = 0; l < lines; ++l) {
            const int start = (int)SendMessageW(edit, EM_LINEINDEX, (WPARAM)l, 0);
            const int length = (int)SendMessageW(edit, EM_LINELENGTH, (WPARAM)start, 0);
            at = 0;
            for (int k = 0; k < length && at < (int)sizeof line - 16; ++k) {
                const LRESULT pos = SendMessageW(edit, EM_POSFROMCHAR, (WPARAM)(start + k), 0);
                at += wsprintfA(line + at, k ? " %d" : "%d", (int)(short)LOWORD(pos));
            }
            line[at++] = '\n';
            WriteFile(out, line, (DWORD)at, &written, NULL);
        }
    }
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    return 0;
}
