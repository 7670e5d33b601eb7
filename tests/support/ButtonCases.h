#pragma once
// The buttons of the launcher's menu, as one table that the Linux and the
// Windows launcher tests both run: play (with first-run configuration and the
// loader picture), configure, update and quit; the programs each starts, the
// messages, the window afterwards and whether the launcher still holds its
// mutex.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/GameFolder.h"

struct SExpectedStart {
    const char* program;
    std::vector<std::string> arguments;
};

enum class EButtonWindow { Menu, Loader, Closed };

struct SButtonCase {
    const char* name;
    int button;
    const char* settings;           // "tarnis.ini"; nullptr: none
    bool configures = true;         // the configuration program sets firstrun=0
    const char* missing = nullptr;  // program removed before the click
    const char* loader = "background=loader.bmp\nDelay=15\n";  // the [Loader] section
    std::vector<SExpectedStart> starts = {};
    std::vector<std::string> messages = {};
    EButtonWindow window = EButtonWindow::Menu;
    bool mutexOurs = true;  // the launcher owns the mutex afterwards
};

inline void PrintTo(const SButtonCase& c, std::ostream* os) { *os << c.name; }

// The messages of the buttons, with the default error summary.
inline const std::string kErrorRunConfig =
    "Unable to run the configuration program.\n\nPlease restore the installation or reinstall the game.";
inline const std::string kErrorRunGame = "Unable to start the game.\n\nPlease restore the installation or reinstall the game.";
inline const std::string kErrorRunUpdate =
    "Unable to run the update program.\n\nPlease restore the installation or reinstall the game.";
inline const std::string kNoConfiguration = "The game must be configured prior to starting.";

// The standard skin with `loader` as its [Loader] section.
inline std::string SkinWithLoader(std::string skin, const std::string& loader)
{
    skin.replace(skin.find("[Loader]\n") + 9, std::string::npos, loader);
    return skin;
}

inline std::vector<SButtonCase> ButtonCases()
{
    const SExpectedStart game{"tarnis.exe", {}};
    const SExpectedStart firstRun{"tnconfig.exe", {"-firstrun"}};
    const char* configured = "[config]\nfirstrun=0\n";
    using W = EButtonWindow;

    std::vector<SButtonCase> cases;
    auto add = [&](SButtonCase c) { cases.push_back(std::move(c)); };
    // Play.
    add({.name = "PlayConfiguredShowsLoader", .button = 1, .settings = configured, .starts = {game},
         .window = W::Loader, .mutexOurs = false});
    add({.name = "PlayWithoutSettingsConfiguresFirst", .button = 1, .settings = nullptr, .starts = {firstRun, game},
         .window = W::Loader, .mutexOurs = false});
    add({.name = "PlayAnyNonZeroFirstRunConfiguresFirst", .button = 1, .settings = "[config]\nfirstrun=7\n",
         .starts = {firstRun, game}, .window = W::Loader, .mutexOurs = false});
    add({.name = "PlayStillUnconfiguredStaysInMenu", .button = 1, .settings = "[config]\nfirstrun=1\n",
         .configures = false, .starts = {firstRun}, .messages = {kNoConfiguration}});
    add({.name = "PlayWithoutConfigurationProgram", .button = 1, .settings = nullptr, .missing = "tnconfig.exe",
         .messages = {kErrorRunConfig}});
    add({.name = "PlayWithoutGameProgram", .button = 1, .settings = configured, .missing = "tarnis.exe",
         .messages = {kErrorRunGame}});
    add({.name = "PlayFirstRunWithoutGameProgram", .button = 1, .settings = nullptr, .missing = "tarnis.exe",
         .starts = {firstRun}, .messages = {kErrorRunGame}});
    // A loader picture that can't be shown closes the launcher at once.
    for (const auto& [name, loader] : std::vector<std::pair<const char*, const char*>>{
             {"PlayEmptyLoaderCloses", "background=\n"},
             {"PlayNoLoaderKeyCloses", ""},
             {"PlayMissingLoaderCloses", "background=nothere.bmp\n"},
             {"PlayUnloadableLoaderCloses", "background=broken.bmp\n"},
             {"PlayDelayZeroCloses", "background=loader.bmp\nDelay=0\n"},
             {"PlayNegativeDelayCloses", "background=loader.bmp\nDelay=-5\n"}})
        add({.name = name, .button = 1, .settings = configured, .loader = loader, .starts = {game},
             .window = W::Closed, .mutexOurs = false});
    add({.name = "PlayUnreadableDelayTakesDefault", .button = 1, .settings = configured,
         .loader = "background=loader.bmp\nDelay=soon\n", .starts = {game}, .window = W::Loader, .mutexOurs = false});
    // Configure.
    add({.name = "ConfigureWaitsAndReturnsToMenu", .button = 2, .settings = configured, .configures = false,
         .starts = {{"tnconfig.exe", {}}}});
    add({.name = "ConfigureWithoutProgram", .button = 2, .settings = configured, .missing = "tnconfig.exe",
         .messages = {kErrorRunConfig}});
    // Update.
    add({.name = "UpdateStartsAndCloses", .button = 3, .settings = nullptr, .starts = {{"tnupdate.exe", {"-launch"}}},
         .window = W::Closed, .mutexOurs = false});
    add({.name = "UpdateWithoutProgram", .button = 3, .settings = nullptr, .missing = "tnupdate.exe",
         .messages = {kErrorRunUpdate}});
    // Every other number quits; the process keeps its mutex until it ends.
    for (const auto& [name, number] : std::vector<std::pair<const char*, int>>{
             {"Button4Quits", 4}, {"Button5Quits", 5}, {"Button0Quits", 0}, {"Button99Quits", 99}})
        add({.name = name, .button = number, .settings = nullptr, .window = W::Closed});
    return cases;
}

// The starts a button made, against the case: `atReturn` is the log when the
// click returned, `starts` once every expected start is recorded whole;
// `folder` is the game folder as a started program sees its current folder.
inline void ExpectButtonStarts(const SButtonCase& c, const GameFolder& game, const std::vector<SRecordedStart>& atReturn,
                               const std::vector<SRecordedStart>& starts, const std::string& folder)
{
    ASSERT_EQ(starts.size(), c.starts.size());
    for (size_t i = 0; i < starts.size(); ++i) {
        SCOPED_TRACE(starts[i].program);
        EXPECT_EQ(starts[i].program, c.starts[i].program);
        EXPECT_EQ(starts[i].path, game.Path() + c.starts[i].program);
        EXPECT_EQ(starts[i].arguments, c.starts[i].arguments);
        EXPECT_EQ(starts[i].folder, folder);
        // The mutex is given up before any program starts.
        EXPECT_EQ(starts[i].mutex, "owned");
        if (starts[i].program == "tnconfig.exe") {
            ASSERT_LT(i, atReturn.size());
            EXPECT_TRUE(atReturn[i].ended) << "the configuration program is waited for";
        }
        if (starts[i].program == "tnupdate.exe") {
            EXPECT_FALSE(game.ReadLog()[i].ended) << "the update program is not waited for";
        }
    }
}
