// Program-wide values of the window title.
#pragma once

#include <string>

namespace fw {
class Dialog;
}

// The top-level window (the main dialog); UpdateTitle writes its title.
extern fw::Dialog* g_mainWindow;
extern std::string g_productName;  // "Splicora"
extern std::string g_version;      // the stored version text, empty when none
extern std::string g_title;        // "<product> V<version>"
