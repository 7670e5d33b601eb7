// The program entry. No command line is read.
#include "launcher/Main.h"

int main()
{
    return tarnis::RunLauncher();
}
