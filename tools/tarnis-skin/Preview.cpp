#include "tools/tarnis-skin/Preview.h"
namespace tarnis {
std::vector<SPreview> RenderPreviews(const std::string&, const std::vector<std::string>&, std::vector<std::string>&) { return {}; }
TBitmapImage ContactSheet(const std::vector<SPreview>&) { return {}; }
int RunPreview(const std::string&, const std::vector<std::string>&, const std::string&) { return 1; }
}
