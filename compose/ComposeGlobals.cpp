/*
 * Defines the title globals; the window starts null, and UpdateTitle checks that before writing.
 */
#include "compose/ComposeGlobals.h"

fw::Dialog* g_mainWindow = nullptr;
std::string g_productName = "Splicora";
std::string g_version;
std::string g_title;
