// Runs the whole program against the headless backend in a temporary folder
// that holds a "Maps" folder written by the test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

class TAppTest : public ::testing::Test {
protected:
    std::filesystem::path Home;   // current directory while the program runs
    std::filesystem::path Saved;  // current directory before the test

    void SetUp() override;
    void TearDown() override;

    // Writes Maps/MapFile.txt naming MapName and Maps/<MapName> with the rows.
    void WriteMap(const std::string& MapName, const std::vector<std::string>& Rows);
    void WriteFile(const std::string& RelativePath, const std::string& Text);
    // Creates the main window and runs start-up.
    void Start();
};

// A small maze of rooms with a pillar, posts, a ceiling and the start "@".
std::vector<std::string> SmallMaze();
