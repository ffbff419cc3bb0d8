/*
 * Runs each test of the program in its own temporary folder. SetUp enters that folder, resets
 * global and backend state and fixes the random source. Tests then write maps under Home and call
 * Start, and TearDown destroys the form before deleting the folder.
 */
#include "support/app_fixture.h"

#include <fstream>
#include <string>
#include <unistd.h>

#include "app/frmgl.h"
#include "app/reset.h"
#include "common/random.h"
#include "platform/headless.h"

namespace {
uint32_t FixedSeed() { return 20261222u; }
}  // namespace

void TAppTest::SetUp()
{
    Saved = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "quandor-app-XXXXXX").string();
    Home = mkdtemp(pattern.data());
    std::filesystem::current_path(Home);
    ResetAllGlobals();
    HeadlessReset();
    // Set after ResetAllGlobals, so the reset cannot undo it.
    RandomizeSource = FixedSeed;
}

void TAppTest::TearDown()
{
    if (frmGL)
        frmGL->FormDestroy();
    frmGL = nullptr;
    HeadlessReset();
    std::filesystem::current_path(Saved);
    std::error_code ec;
    // A test may have taken away rights on Home, which would block the removal. The error code
    // keeps cleanup from throwing.
    std::filesystem::permissions(Home, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(Home, ec);
}

void TAppTest::WriteFile(const std::string& RelativePath, const std::string& Text)
{
    std::filesystem::path p = Home / RelativePath;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << Text;
}

void TAppTest::WriteMap(const std::string& MapName, const std::vector<std::string>& Rows)
{
    // A second call overwrites this file, so the last map written is the one named.
    WriteFile("Maps/MapFile.txt", MapName + "\n");
    std::string text;
    for (const auto& r : Rows)
        text += r + "\n";
    WriteFile("Maps/" + MapName, text);
}

void TAppTest::Start()
{
    CreateMainForm();
}

std::vector<std::string> SmallMaze()
{
    return {
        "##########",
        "#  ^^^   #",
        "# o^@^ 0 #",
        "#  ^^^   #",
        "#### #####",
        "#        #",
        "#  o   o #",
        "##########",
    };
}
