#include "platform/user_dirs.h"

namespace {

bool Absolute(const char* Path) { return Path && Path[0] == '/'; }

// The value of one user-dirs line for Key, or nullopt when the line is not
// that key's or is not understood.
std::optional<std::string> LineValue(const std::string& Line, const std::string& Key, const std::string& Home)
{
    size_t i = Line.find_first_not_of(" \t");
    if (i == std::string::npos || Line.compare(i, Key.size(), Key) != 0)
        return std::nullopt;
    i += Key.size();
    if (i >= Line.size() || Line[i] != '=' || ++i >= Line.size() || Line[i] != '"')
        return std::nullopt;
    ++i;
    std::string value;
    if (Line.compare(i, 5, "$HOME") == 0 && (i + 5 >= Line.size() || Line[i + 5] == '/' || Line[i + 5] == '"')) {
        if (Home.empty())
            return std::nullopt;
        value = Home;
        i += 5;
    } else if (i >= Line.size() || Line[i] != '/') {
        return std::nullopt;
    }
    for (; i < Line.size(); ++i) {
        const char c = Line[i];
        if (c == '"') {
            // Only blanks or a comment may follow the closing quote.
            size_t rest = Line.find_first_not_of(" \t\r", i + 1);
            if (rest != std::string::npos && Line[rest] != '#')
                return std::nullopt;
            return value;
        }
        if (c == '\\') {
            if (++i >= Line.size())
                return std::nullopt;
            value += Line[i];
        } else if (c == '$' || c == '`') {
            return std::nullopt;  // a shell would expand it; we do not
        } else {
            value += c;
        }
    }
    return std::nullopt;  // no closing quote
}

}  // namespace

std::string XdgPicturesFolder(const TXdgEnvironment& Env, const TReadText& ReadText)
{
    if (Absolute(Env.PicturesDir))
        return Env.PicturesDir;
    const std::string home = Env.Home ? Env.Home : "";
    const std::string config = Absolute(Env.ConfigHome) ? std::string(Env.ConfigHome)
                               : home.empty()           ? std::string()
                                                        : home + "/.config";
    std::optional<std::string> found;
    if (!config.empty()) {
        if (std::optional<std::string> text = ReadText(config + "/user-dirs.dirs")) {
            size_t start = 0;
            while (start <= text->size()) {
                size_t end = text->find('\n', start);
                if (end == std::string::npos)
                    end = text->size();
                // The last line that sets it counts, as it would for a shell.
                if (auto v = LineValue(text->substr(start, end - start), "XDG_PICTURES_DIR", home))
                    found = v;
                start = end + 1;
            }
        }
    }
    if (found)
        return *found;
    return home.empty() ? std::string() : home + "/Pictures";
}
