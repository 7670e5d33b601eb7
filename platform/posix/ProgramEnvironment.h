#pragma once
// Links between the process start and the environment it prepares for
// Windows programs; not for the code above the framework.
#include <string>

namespace tarnis {

// Returns once the work PrepareProgramEnvironment started has ended, or at
// once when none runs; bounded, so a runner that hangs delays a start only
// for a while. Meanwhile the application's messages run (RunMessagesUntil):
// its windows paint and follow the pointer, and take no clicks or keys.
void WaitForProgramEnvironment();

}  // namespace tarnis
