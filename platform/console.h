// Standard output and standard error as the converter uses them: UTF-8 text
// written as it stands to files and pipes, and as UTF-16 to a Windows console
// so that non-ASCII file names read right whatever its code page. A write that
// fails (a reader that went away) is dropped: there is nowhere left to report it.
#pragma once

#include <string_view>

namespace platform {

enum class Stream { Out, Err };

bool IsTerminal(Stream s);
// Columns of the terminal behind the stream; 80 when it cannot be told.
int TerminalWidth(Stream s);
void Write(Stream s, std::string_view utf8);

}  // namespace platform
