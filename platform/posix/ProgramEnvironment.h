#pragma once
// Links between the process start and the environment it prepares for
// Windows programs; not for the code above the framework.
#include <string>

namespace tarnis {

// The Windows runner: WINE when set, else "wine" (looked up on PATH).
std::string WindowsRunner();

// Returns once the work PrepareProgramEnvironment started has ended, or at
// once when none runs; bounded, so a runner that hangs delays a start only
// for a while.
void WaitForProgramEnvironment();

}  // namespace tarnis
