#include "platform/wildcard.h"

namespace platform {

// The shell has expanded the patterns: what arrives is a name.
WildcardExpansion ExpandWildcard(const std::string&) {
    return {};
}

}  // namespace platform
