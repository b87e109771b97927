#include "cli/input_check.h"

#include "cli/paths.h"
#include "platform/file.h"
#include "platform/os_error.h"

namespace cli {

std::string OpenFailureReason(const std::string& path) {
    const std::string system = platform::OsError::Last().Text();
    if (IsDirectory(path)) return "it is a folder";
    if (system.empty() && PathExists(path)) return "it is not a regular file";
    return system;
}

InputCheck CheckInput(const std::string& path) {
    InputCheck check;
    const platform::File file = platform::File::OpenRead(ToPath(path));
    if (!file.IsOpen()) {
        check.reason = OpenFailureReason(path);
        return check;
    }
    check.readable = true;
    const std::int64_t size = file.Size();
    check.bytes = size > 0 ? static_cast<std::uint64_t>(size) : 0;
    return check;
}

}  // namespace cli
