// Command ids the framework itself defines (usable from resource scripts).
#pragma once

#define ID_HELP 0xE146  // 57670: the standard help command
