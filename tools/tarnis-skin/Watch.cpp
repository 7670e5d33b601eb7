#include "tools/tarnis-skin/Watch.h"
namespace tarnis {
int RunWatch(const std::string&, const std::string&) { return 1; }
}
