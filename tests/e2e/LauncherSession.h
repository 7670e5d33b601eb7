#pragma once
// One end-to-end session: a temporary root with its own X server, lock
// folder, registry store and sound file, in which the real launcher binary is
// copied into a game folder and run as a player runs it.
//
//   root/
//     config/     XDG_CONFIG_HOME: the registry store
//     locks/      TARNIS_LOCK_DIR: the single-instance lock
//     launcher.log  what the launcher printed
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/Desktop.h"

class LauncherSession : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // What the test's X server is started with beyond its screen.
    virtual std::vector<std::string> ServerOptions() const { return {}; }

    // Copies the launcher binary into `folder` (a copy: the launcher finds
    // its game folder through its own path, which a link would resolve back
    // into the build folder).
    void InstallLauncher(const std::string& folder);
    // Starts the launcher copy of `folder` there, as a player would.
    void StartLauncher(Program& launcher, const std::string& folder);
    // What the launchers printed so far.
    std::string LauncherLog() const;

    // Saves the picture beside the build's other test output, named after the
    // test, for a person to look at.
    void Keep(const Shot& shot, const std::string& name) const;

    // The registry store's text, "" when there is none.
    std::string RegistryStore() const;

    std::string root_;
    Desktop desktop_;
    Program launcher_;
};

// The game folder as the launcher records it: the physical path without the
// trailing "/".
std::string PhysicalFolder(const std::string& folder);

std::string ReadWholeFile(const std::string& path);
