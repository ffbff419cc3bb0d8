// Files on POSIX systems: a name is its bytes, given to the C library as they are.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"

// Passes file and folder requests straight to the C library and turns its results into the
// platform layer's bools and kinds. The folder lookups size or check their buffers themselves and
// return an empty result when they fail. The calls share no state except the process's current
// folder.
std::FILE* PlatOpenFile(const std::string& Path, const char* Mode) { return std::fopen(Path.c_str(), Mode); }

TFileKind PlatFileKind(const std::string& Path)
{
    struct stat st {};
    // ENOTDIR means that a part of the path is not a folder, so nothing can exist there. Other
    // errors, such as a refused access, leave the answer open.
    if (stat(Path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? TFileKind::Missing : TFileKind::Unknown;
    if (S_ISREG(st.st_mode))
        return TFileKind::Regular;
    return S_ISDIR(st.st_mode) ? TFileKind::Folder : TFileKind::Other;
}

bool PlatEnterFolder(const std::string& Path) { return chdir(Path.c_str()) == 0; }

std::string PlatCurrentFolder()
{
    std::string buf(4096, '\0');
    for (;;) {
        if (getcwd(buf.data(), buf.size())) {
            buf.resize(std::char_traits<char>::length(buf.c_str()));
            return buf;
        }
        // ERANGE means the buffer was too small: it doubles from 4096 up to 2097152 bytes, and
        // then the search gives up.
        if (errno != ERANGE || buf.size() > (1u << 20))
            return {};
        buf.resize(buf.size() * 2);
    }
}

bool PlatRemoveFile(const std::string& Path) { return std::remove(Path.c_str()) == 0; }

char PlatFolderSeparator() { return '/'; }

bool PlatAbsolutePath(const std::string& Path) { return !Path.empty() && Path[0] == '/'; }

std::vector<std::string> PlatGameFolders()
{
    std::vector<std::string> folders;
    std::string exe(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size());
    // readlink adds no terminator and cuts silently, so a completely filled buffer may hold a
    // shortened path.
    if (n > 0 && static_cast<size_t>(n) < exe.size()) {
        exe.resize(static_cast<size_t>(n));
        const size_t cut = exe.find_last_of('/');
        if (cut != std::string::npos)
            folders.push_back(cut == 0 ? std::string("/") : exe.substr(0, cut));
    }
#ifdef QUANDOR_DATA_FOLDER
    if (folders.empty() || folders[0] != QUANDOR_DATA_FOLDER)
        folders.push_back(QUANDOR_DATA_FOLDER);
#endif
    return folders;
}

bool PlatReplaceFile(const std::string& From, const std::string& To) { return std::rename(From.c_str(), To.c_str()) == 0; }
