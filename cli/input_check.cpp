#include "cli/input_check.h"

#include "cli/paths.h"
#include "platform/file.h"
#include "platform/os_error.h"

namespace cli {

InputCheck CheckInput(const std::string& path) {
    InputCheck check;
    const platform::File file = platform::File::OpenRead(ToPath(path));
    if (!file.IsOpen()) {
        check.reason = platform::OsError::Last().Text();
        return check;
    }
    check.readable = true;
    const std::int64_t size = file.Size();
    check.bytes = size > 0 ? static_cast<std::uint64_t>(size) : 0;
    return check;
}

}  // namespace cli
