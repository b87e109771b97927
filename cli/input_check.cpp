#include "cli/input_check.h"

#include "cli/paths.h"
#include "platform/file.h"

namespace cli {

std::optional<std::uint64_t> ReadableInputSize(const std::string& path) {
    const platform::File file = platform::File::OpenRead(ToPath(path));
    if (!file.IsOpen()) return std::nullopt;
    const std::int64_t size = file.Size();
    return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

}  // namespace cli
