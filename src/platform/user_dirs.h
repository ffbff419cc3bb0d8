// The pictures folder of the XDG user directories, worked out from the
// environment's values and the text of the user-dirs file, without touching
// the system itself: the desktop backend supplies both.
#pragma once

#include <functional>
#include <optional>
#include <string>

struct TXdgEnvironment {
    const char* PicturesDir;  // XDG_PICTURES_DIR, or null
    const char* ConfigHome;   // XDG_CONFIG_HOME, or null
    const char* Home;         // HOME, or null
};

// Reads a whole text file; nullopt when it cannot be read.
using TReadText = std::function<std::optional<std::string>(const std::string& Path)>;

// XDG_PICTURES_DIR when it is an absolute path; else the last understood
// XDG_PICTURES_DIR line of user-dirs.dirs (in XDG_CONFIG_HOME, else
// ~/.config); else ~/Pictures. The file is data: a value is "$HOME", "$HOME/..."
// or an absolute path in double quotes, with backslash escapes; anything else
// a shell would expand makes the line not understood. Empty without a home.
std::string XdgPicturesFolder(const TXdgEnvironment& Env, const TReadText& ReadText);
