#pragma once
// Commands run by the tests through the shell.
#include <string>

// Runs `command` through the shell; its standard output, or "" when it failed.
std::string Capture(const std::string& command);
// Runs `command` through the shell; true when it ended with 0.
bool Shell(const std::string& command);
