// The joiner's kept tokens.
#include "net/net_token.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Keeps join tokens as lines of text, one per host and port, in a file under the given folder.
// Loading and saving both read through ReadLines, which drops lines that do not parse. Saving
// rewrites the whole file from the lines that were kept, first into a temporary file and then by a
// rename.
fs::path FilePath(const std::string& Folder)
{
    return fs::path(reinterpret_cast<const char8_t*>(Folder.c_str())) / "join-tokens";
}

// A line's words: host and token carry no blanks, a token only letters and
// digits; anything else in the file is passed over.
bool Plain(const std::string& S, bool Token)
{
    if (S.empty() || S.size() > 255)
        return false;
    // The bytes are unsigned because isalnum is undefined for negative values. Blanks are refused
    // since they separate the words of a line.
    for (unsigned char c : S)
        if (c <= ' ' || c >= 127 || (Token && !std::isalnum(c)))
            return false;
    return true;
}

struct TLine {
    std::string Host, Port, Token;
};

std::vector<TLine> ReadLines(const std::string& Folder)
{
    std::vector<TLine> out;
    std::ifstream in(FilePath(Folder));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        TLine l;
        if (words >> l.Host >> l.Port >> l.Token && Plain(l.Host, false) && Plain(l.Token, true))
            out.push_back(l);
    }
    return out;
}

}  // namespace

std::string LoadJoinToken(const std::string& Folder, const std::string& Host, uint16_t Port)
{
    if (Folder.empty())
        return {};
    for (const TLine& l : ReadLines(Folder))
        if (l.Host == Host && l.Port == std::to_string(Port))
            return l.Token;
    return {};
}

bool SaveJoinToken(const std::string& Folder, const std::string& Host, uint16_t Port, const std::string& Token,
                   std::string& Error)
{
    if (Folder.empty()) {
        Error = "no folder for the user's state";
        return false;
    }
    if (!Plain(Host, false) || (!Token.empty() && !Plain(Token, true))) {
        Error = "a host name or token that a line cannot hold";
        return false;
    }
    std::vector<TLine> lines;
    // The old entry is dropped and the new one goes to the end, so the trim below removes the
    // entries saved longest ago.
    for (const TLine& l : ReadLines(Folder))
        if (!(l.Host == Host && l.Port == std::to_string(Port)))
            lines.push_back(l);
    if (!Token.empty())
        lines.push_back({Host, std::to_string(Port), Token});
    // A handful of hosts is plenty.
    while (lines.size() > 32)
        lines.erase(lines.begin());
    std::error_code e;
    const fs::path file = FilePath(Folder);
    fs::create_directories(file.parent_path(), e);
    // The temporary file lies in the same folder, so the rename stays within one file system.
    const fs::path temp = file.string() + ".new";
    {
        std::ofstream out(temp, std::ios::trunc);
        // Access is narrowed before the first token is written.
        fs::permissions(temp, fs::perms::owner_read | fs::perms::owner_write, e);
        for (const TLine& l : lines)
            out << l.Host << ' ' << l.Port << ' ' << l.Token << '\n';
        // Flushing brings buffered write errors into the stream's state before it is tested.
        out.flush();
        if (!out) {
            Error = "cannot write " + temp.string();
            fs::remove(temp, e);
            return false;
        }
    }
    // The stream is closed by now, and a failure up to here has left the old file untouched.
    fs::rename(temp, file, e);
    if (e) {
        Error = "cannot write " + file.string() + ": " + e.message();
        fs::remove(temp, e);
        return false;
    }
    return true;
}
