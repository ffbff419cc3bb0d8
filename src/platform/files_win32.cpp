// Files on Windows: UTF-8 names become UTF-16 for the C library's wide calls,
// which reach the system's own. The narrow calls would read the name in the
// ANSI code page and lose every letter it lacks.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <direct.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32_text.h"

// Converts each UTF-8 path to UTF-16, makes the wide call, and converts paths that come back to
// UTF-8. Failures come out as null, false, an empty result or an unknown kind. Replacing a file
// goes through the Windows API instead of the C library, so it sets errno itself.
std::FILE* PlatOpenFile(const std::string& Path, const char* Mode)
{
    return _wfopen(WideText(Path).c_str(), WideText(Mode).c_str());
}

TFileKind PlatFileKind(const std::string& Path)
{
    struct _stat64 st {};
    if (_wstat64(WideText(Path).c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? TFileKind::Missing : TFileKind::Unknown;
    if ((st.st_mode & _S_IFMT) == _S_IFREG)
        return TFileKind::Regular;
    return (st.st_mode & _S_IFMT) == _S_IFDIR ? TFileKind::Folder : TFileKind::Other;
}

bool PlatEnterFolder(const std::string& Path) { return _wchdir(WideText(Path).c_str()) == 0; }

std::string PlatCurrentFolder()
{
    // With no buffer the call returns the size including the terminator, with one it returns the
    // length without it: 8 and then 7 for "C:\game".
    const DWORD n = GetCurrentDirectoryW(0, nullptr);
    if (n == 0)
        return {};
    std::wstring buf(n, L'\0');
    const DWORD got = GetCurrentDirectoryW(n, buf.data());
    // A result of n or more means that the current folder changed to a longer one between the two
    // calls.
    if (got == 0 || got >= n)
        return {};
    buf.resize(got);
    return Utf8Text(buf.c_str());
}

bool PlatRemoveFile(const std::string& Path) { return _wremove(WideText(Path).c_str()) == 0; }

char PlatFolderSeparator() { return '\\'; }

// "C:\..." or "C:/...", "\\server\..." and "\..." (the current drive's root).
bool PlatAbsolutePath(const std::string& Path)
{
    if (Path.size() >= 3 && Path[1] == ':' && (Path[2] == '\\' || Path[2] == '/'))
        return true;
    // "C:game" fails both tests, as it depends on the current folder of drive C.
    return !Path.empty() && (Path[0] == '\\' || Path[0] == '/');
}

std::vector<std::string> PlatGameFolders()
{
    std::wstring exe(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
    // A path that does not fit is cut and the buffer's size is returned, so that value counts as a
    // failure.
    if (n == 0 || n >= exe.size())
        return {};
    exe.resize(n);
    const size_t cut = exe.find_last_of(L"\\/");
    if (cut == std::wstring::npos)
        return {};
    return {Utf8Text(exe.substr(0, cut).c_str())};
}

bool PlatReplaceFile(const std::string& From, const std::string& To)
{
    // Write-through makes the call wait until the move has reached the disk.
    if (MoveFileExW(WideText(From).c_str(), WideText(To).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    // MoveFileExW reports through GetLastError, so its error is reduced to one of two errno
    // values.
    errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
    return false;
}
