/*
 * Runs shell commands for the tests; captured output is kept only when the command ends with 0, so
 * partial output of a failed one is dropped.
 */
#include "tests/support/Shell.h"

#include <cstdio>
#include <cstdlib>

std::string Capture(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    return pclose(pipe) == 0 ? out : std::string();
}

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }
