// Text from outside (file names, texts from a file's header, the system's
// reasons) as it may reach a terminal: control characters are shown as
// escapes instead of acting on the terminal (moving the cursor, changing
// colours, splitting a line).
#pragma once

#include <string>
#include <string_view>

namespace cli {

// `text` with every control character escaped: \n, \r and \t, \xHH for the
// other bytes below 0x20 and for DEL, and \u0080 to \u009f for the C1
// controls written in UTF-8. Everything else, backslashes and bytes that are
// not UTF-8 included, is passed on as it is.
std::string Visible(std::string_view text);

}  // namespace cli
