#include "conv/job/output_file.h"

#include <algorithm>

namespace {

// The refusal of an output that is the job's source (first) or one of the
// rules' inputs; kNone when it is neither.
OutputFailure::Kind InputKindOf(const std::optional<platform::FileId>& id,
                                const std::vector<platform::FileId>& ids,
                                const std::optional<platform::FileId>& source) {
    if (!id) return OutputFailure::kNone;
    if (id == source) return OutputFailure::kIsSource;
    if (std::find(ids.begin(), ids.end(), *id) != ids.end()) return OutputFailure::kIsInput;
    return OutputFailure::kNone;
}

}  // namespace

OutputFile OutputFile::Create(const std::string& path, const OutputRules& rules,
                              const platform::File* source, OutputFailure& why,
                              const platform::ReaderWait& wait) {
    why = OutputFailure{};
    OutputFile out;
    out.m_replace = rules.replace;
    out.m_sync = rules.sync;
    out.m_place = platform::OutputPlace::For(path, why.error);
    if (!out.m_place.IsOpen()) {
        why.kind = OutputFailure::kCreate;
        return OutputFile();
    }
    const platform::EntryInfo there = out.m_place.Look(why.error);
    if (why.error.IsSet()) {
        why.kind = OutputFailure::kCreate;
        return OutputFile();
    }
    const std::optional<platform::FileId> sourceId =
        source ? platform::IdOf(*source) : std::nullopt;
    why.kind = InputKindOf(there.id, rules.inputs, sourceId);
    if (why.kind != OutputFailure::kNone) return OutputFile();

    using platform::Entry;
    switch (there.entry) {
        case Entry::kFolder:
            why.kind = OutputFailure::kIsFolder;
            return OutputFile();
        case Entry::kDeviceName:
            why.kind = OutputFailure::kDeviceName;
            return OutputFile();
        case Entry::kStream:
        case Entry::kStorage: {
            // A block device holds data, so it is written only where
            // replacing is allowed; a stream loses nothing.
            if (there.entry == Entry::kStorage && !rules.replace) {
                why.kind = OutputFailure::kExists;
                return OutputFile();
            }
            out.m_file = out.m_place.OpenExisting(true, why.error, wait);
            // What was opened is checked again: the name may have changed.
            if (out.m_file.IsOpen()) {
                why.kind = InputKindOf(platform::IdOf(out.m_file), rules.inputs, sourceId);
                if (why.kind != OutputFailure::kNone) return OutputFile();
            }
            break;
        }
        case Entry::kFile:
        case Entry::kLink:
            if (!rules.replace) {
                why.kind = OutputFailure::kExists;
                return OutputFile();
            }
            [[fallthrough]];
        case Entry::kNothing:
            out.m_file = out.m_place.CreateTemporary(there, why.error);
            out.m_ownFile = true;
            break;
    }
    if (!out.m_file.IsOpen()) {
        why.kind = OutputFailure::kCreate;
        return OutputFile();
    }
    return out;
}

OutputFile OutputFile::ForStream(platform::File stream, const OutputRules& rules,
                                 const platform::File* source, OutputFailure& why) {
    why = OutputFailure{};
    const std::optional<platform::FileId> sourceId =
        source ? platform::IdOf(*source) : std::nullopt;
    why.kind = InputKindOf(platform::IdOf(stream), rules.inputs, sourceId);
    if (why.kind != OutputFailure::kNone) return OutputFile();
    OutputFile out;
    out.m_file = std::move(stream);
    return out;
}

bool OutputFile::Settle(OutputFailure& why) {
    if (!m_ownFile || !m_file.IsOpen()) return true;
    if (m_sync && !m_file.Sync()) {
        why = OutputFailure{OutputFailure::kWrite, platform::OsError::Last()};
        Abandon();
        return false;
    }
    m_id = platform::IdOf(m_file);
    return true;
}

bool OutputFile::Place(OutputFailure& why) {
    if (!m_ownFile) return true;
    // The place closes the file, before or after the move as its system
    // needs; a close that fails (a network share) lost what was written.
    const platform::PlaceFailure failed =
        m_place.PlaceTemporary(m_file, m_replace, m_sync, why.error);
    if (failed != platform::PlaceFailure::kNone) {
        // Not moved at all, or moved but its folder not flushed: either way
        // what the path holds is not known to last, and the failure is told.
        // A name taken is the refusal to replace only where replacing was
        // not allowed; where it was, the place failed (a temporary name that
        // was never free) and is told as any failure to create.
        const bool refused = !m_replace && why.error.IsAlreadyExists();
        why.kind = failed == platform::PlaceFailure::kClose   ? OutputFailure::kWrite
                   : failed == platform::PlaceFailure::kInUse ? OutputFailure::kInUse
                   : refused                                  ? OutputFailure::kExists
                                                              : OutputFailure::kCreate;
        Abandon();
        return false;
    }
    m_ownFile = false;
    m_placedFree = !m_replace;
    return true;
}

void OutputFile::Unplace() {
    if (m_placedFree && m_id) m_place.RemovePlaced(*m_id);
    m_placedFree = false;
}

void OutputFile::Abandon() {
    m_file.Close();
    if (m_ownFile) m_place.RemoveTemporary();
    m_ownFile = false;
}

bool KeepsOutput(const OutputRules& rules, ConvStatus status, bool finished) {
    switch (status) {
        case kConvOk:
            return finished || rules.keepUnfinished;
        case kConvReadShort:
        case kConvWriteFailed:
            return rules.keepCutShort;
        default:
            return rules.keepUnfinished;
    }
}

std::optional<OutputKey> OutputKeyOf(const std::string& path) {
    platform::OsError error;
    const platform::OutputPlace place = platform::OutputPlace::For(path, error);
    const std::optional<platform::FileId> folder = place.FolderId();
    if (!folder) return std::nullopt;
    return OutputKey{*folder, place.NameKey()};
}
