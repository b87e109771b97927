/*
 * Paths are compared by file identity where one can be had, and claims also by text, against two
 * lists that grow in call order. Protect does not look back at claims already held, so a protected
 * file stops later claims alone.
 */
#include "conv/plan/path_claims.h"

#include "conv/plan/paths.h"

namespace plan {

void PathClaims::Protect(const std::string& path, std::string what) {
    if (auto id = platform::IdOfPath(path)) m_read.push_back({*id, std::move(what)});
}

std::optional<Clash> PathClaims::Claim(const std::string& path, std::string what) {
    if (auto id = platform::IdOfPath(path)) {
        for (const Read& r : m_read)
            if (r.id == *id) return Clash{true, r.what};
    }
    Written claim{OutputKeyOf(path), ComparablePath(path), std::move(what)};
    for (const Written& w : m_written) {
        // Text still decides when either key is missing, as for two outputs in one folder that is
        // not made yet.
        if ((claim.key && w.key && *claim.key == *w.key) || claim.text == w.text)
            return Clash{false, w.what};
    }
    m_written.push_back(std::move(claim));
    return std::nullopt;
}

std::optional<std::string> PathClaims::ReadFileBehind(const platform::File& stream) const {
    const std::optional<platform::FileId> id = platform::IdOf(stream);
    if (!id) return std::nullopt;
    for (const Read& r : m_read)
        if (r.id == *id) return r.what;
    return std::nullopt;
}

}  // namespace plan
