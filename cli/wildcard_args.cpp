#include "cli/wildcard_args.h"

#include <iterator>
#include <utility>

#include "platform/wildcard.h"

namespace cli {

bool ExpandWildcardArgs(std::vector<std::string>& args,
                        const std::function<void(const std::string& line)>& failed) {
    bool ok = true;
    std::vector<std::string> expanded;
    expanded.reserve(args.size());
    for (std::string& arg : args) {
        platform::WildcardExpansion found = platform::ExpandWildcard(arg);
        if (!found.pattern) {
            expanded.push_back(std::move(arg));
            continue;
        }
        if (found.error.IsSet() || found.paths.empty()) {
            ok = false;
            if (failed)
                failed("wfm2csv: " + arg + ": " +
                       (found.error.IsSet() ? "cannot read the folder: " + found.error.Text()
                                            : std::string("no file matches this pattern")));
            continue;
        }
        expanded.insert(expanded.end(), std::make_move_iterator(found.paths.begin()),
                        std::make_move_iterator(found.paths.end()));
    }
    args = std::move(expanded);
    return ok;
}

}  // namespace cli
