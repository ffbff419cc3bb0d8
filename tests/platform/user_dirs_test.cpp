// The desktop's pictures folder: XDG_PICTURES_DIR, else the user-dirs file
// read as data (nothing in it is expanded but a leading $HOME), else
// ~/Pictures.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/user_dirs.h"

namespace {

// One row of the table: the three environment values handed to XdgPicturesFolder, the text of the
// user-dirs file and the folder that must come out. In the environment fields null stands for an
// unset variable, which is not the same input as the empty string.
struct TCase {
    const char* Name;
    const char* PicturesDir;
    // When set, it takes the place of Home plus "/.config" as the folder of the file.
    const char* ConfigHome;
    const char* Home;
    const char* File;  // user-dirs.dirs in the configuration folder, or null
    // Empty when no folder can be formed, as with $HOME in the file but no home.
    const char* Expected;
};

// Environment and file reader are both passed in as arguments, so a row needs neither real
// variables nor a file on disk.
TEST(UserDirs, PicturesFolderFromTheEnvironmentTheFileOrTheHome)
{
    // Rows whose line must be rejected expect /home/u/Pictures, so a line wrongly accepted shows
    // up as a different path. Escapes count twice: \\\" in the source is \" in the file and a
    // plain quote in the result.
    const TCase cases[] = {
        {"the variable", "/data/pics", nullptr, "/home/u", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "/data/pics"},
        {"a relative variable is ignored", "pics", nullptr, "/home/u", nullptr, "/home/u/Pictures"},
        {"an empty variable is ignored", "", nullptr, "/home/u", nullptr, "/home/u/Pictures"},
        {"the file under $HOME", nullptr, nullptr, "/home/u",
         "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
         "/home/u/Bilder"},
        {"an absolute path", nullptr, nullptr, "/home/u", "XDG_PICTURES_DIR=\"/srv/shots\"\n", "/srv/shots"},
        {"$HOME alone", nullptr, nullptr, "/home/u", "XDG_PICTURES_DIR=\"$HOME\"\n", "/home/u"},
        {"blanks, escapes, a trailing comment, no final newline", nullptr, nullptr, "/home/u",
         "  XDG_PICTURES_DIR=\"$HOME/My \\\"best\\\" \\$shots\"  # mine", "/home/u/My \"best\" $shots"},
        {"the last line counts", nullptr, nullptr, "/home/u",
         "XDG_PICTURES_DIR=\"$HOME/One\"\nXDG_PICTURES_DIR=\"$HOME/Two\"\n", "/home/u/Two"},
        {"Windows line ends", nullptr, nullptr, "/home/u", "XDG_PICTURES_DIR=\"$HOME/Fotos\"\r\n",
         "/home/u/Fotos"},
        {"a command is not run", nullptr, nullptr, "/home/u", "XDG_PICTURES_DIR=\"$(rm -rf ~)/x\"\n",
         "/home/u/Pictures"},
        {"backquotes are not run", nullptr, nullptr, "/home/u", "XDG_PICTURES_DIR=\"/tmp/`id`\"\n",
         "/home/u/Pictures"},
        {"another variable is not expanded", nullptr, nullptr, "/home/u",
         "XDG_PICTURES_DIR=\"$HOME/$USER\"\nXDG_PICTURES_DIR=\"$HOMEDIR/x\"\n", "/home/u/Pictures"},
        {"a relative path is not understood", nullptr, nullptr, "/home/u", "XDG_PICTURES_DIR=\"Pictures\"\n",
         "/home/u/Pictures"},
        {"no closing quote", nullptr, nullptr, "/home/u", "XDG_PICTURES_DIR=\"$HOME/Bilder\n", "/home/u/Pictures"},
        {"text after the quote", nullptr, nullptr, "/home/u", "XDG_PICTURES_DIR=\"$HOME/A\"; rm x\n",
         "/home/u/Pictures"},
        {"a commented line", nullptr, nullptr, "/home/u", "#XDG_PICTURES_DIR=\"$HOME/Old\"\n", "/home/u/Pictures"},
        {"another key", nullptr, nullptr, "/home/u", "XDG_PICTURES_DIRS=\"$HOME/A\"\n", "/home/u/Pictures"},
        {"XDG_CONFIG_HOME holds the file", nullptr, "/etc/u", "/home/u", "XDG_PICTURES_DIR=\"$HOME/Cfg\"\n",
         "/home/u/Cfg"},
        {"no file", nullptr, nullptr, "/home/u", nullptr, "/home/u/Pictures"},
        {"no home, an absolute path in the file", nullptr, "/etc/u", nullptr, "XDG_PICTURES_DIR=\"/srv/p\"\n",
         "/srv/p"},
        {"no home, $HOME in the file", nullptr, "/etc/u", nullptr, "XDG_PICTURES_DIR=\"$HOME/P\"\n", ""},
        {"no home at all", nullptr, nullptr, nullptr, nullptr, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The file is where XDG_CONFIG_HOME, else ~/.config, says.
        const std::string at =
            std::string(c.ConfigHome ? c.ConfigHome : (c.Home ? std::string(c.Home) + "/.config" : "")) +
            "/user-dirs.dirs";
        // Made anew for each row, so no file carries over from the row before.
        std::map<std::string, std::string> files;
        // A null File leaves the map empty, which the reader reports as a missing file rather than
        // an empty one.
        if (c.File)
            files[at] = c.File;
        std::string asked;
        const auto read = [&](const std::string& Path) -> std::optional<std::string> {
            asked += Path + ";";
            auto it = files.find(Path);
            if (it == files.end())
                return std::nullopt;
            return it->second;
        };
        // The call has filled asked by the time a failure message is built, so the message lists
        // the paths tried.
        EXPECT_EQ(XdgPicturesFolder({c.PicturesDir, c.ConfigHome, c.Home}, read), c.Expected) << asked;
    }
}

}  // namespace
