// Where a conversion's CSV file goes, and the rules that keep whatever the
// CSV path held before safe: the path shows either the finished result or
// what was there before. The rows go into a temporary file beside the path,
// which is moved into place when the job keeps its result and removed when
// it does not. A device, FIFO or descriptor's link at the path is written
// directly and never cut, renamed or removed. Both front ends use this.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "conv/conv_status.h"
#include "platform/cstring.h"
#include "platform/file.h"
#include "platform/os_error.h"
#include "platform/output_place.h"

// What a job may do at its output path. The defaults are the job's own
// behaviour: it replaces what is there and keeps whatever it wrote.
struct OutputRules {
    bool replace = true;  // an existing file (or link) at the path may be replaced
    // After kConvReadShort or kConvWriteFailed, the rows written so far go to the path.
    bool keepCutShort = true;
    bool keepUnfinished = true;  // after a stop or kConvInternalError likewise
    // Files the output must never be (the inputs of a batch): the path may
    // not lead to any of them, by identity, whatever its spelling.
    std::vector<platform::FileId> inputs;
    // A kept file is flushed to the storage device before it is moved onto
    // the path, and the folder after the move, so that a power cut leaves
    // either what was there before or the whole new file.
    bool sync = false;
    // A kept file is settled but stays in its temporary file, for the owner
    // to place (one of two outputs that are kept together or not at all).
    bool hold = false;
};

// Why the output file could not be made or kept.
struct OutputFailure {
    enum Kind {
        kNone,
        kIsSource,  // the path leads to the job's own waveform file
        kIsInput,   // the path leads to another waveform file being converted
        kExists,    // something is at the path and replacing was not allowed
        kIsFolder,  // the path names a folder
        kCreate,    // the system refused: `error` says why
        kWrite,     // a write failed: `error` says why
        // The path's name reads as a file's but opens a device (aux.csv on Windows).
        kDeviceName,
        // Another program holds the file at the path open; what it held is kept.
        kInUse,
    };
    Kind kind = kNone;
    platform::OsError error;
};

class OutputFile {
  public:
    OutputFile() = default;
    // An output neither kept nor abandoned is abandoned: the file closes
    // before the place, which removes its temporary file.
    ~OutputFile() = default;
    OutputFile(OutputFile&&) noexcept = default;
    OutputFile& operator=(OutputFile&&) noexcept = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens the output for `path` under `rules`. `source`, when given, is
    // refused as an output too. A FIFO at the path without a reader is
    // waited for as long as `wait` agrees (not at all without it). Not open,
    // with `why` set, on failure.
    static OutputFile Create(const std::string& path, const OutputRules& rules,
                             const platform::File* source, OutputFailure& why,
                             const platform::ReaderWait& wait = {});

    // The output is `stream` (standard output) as it stands: written, never
    // created, cut, moved or removed. Refused like a path when the stream is
    // open on `source` or one of the rules' inputs (a shell's `>>` or `1<>`
    // onto the waveform file): not open, with `why` set.
    static OutputFile ForStream(platform::File stream, const OutputRules& rules,
                                const platform::File* source, OutputFailure& why);

    bool IsOpen() const { return m_file.IsOpen(); }
    // What the rows are written to.
    platform::File& File() { return m_file; }
    // True for a file of the job's own, which may be cut back; a stream
    // that was there before is never cut.
    bool IsOwnFile() const { return m_ownFile; }

    // Moves the file into place at the path (a stream needs nothing). False,
    // with `why` set, when the last writes could not be completed or the
    // path was taken meanwhile by a file that may not be replaced. Settle,
    // then Place.
    bool Keep(OutputFailure& why) { return Settle(why) && Place(why); }
    // Completes the job's own file (flushed under the sync rule) so that
    // only the move remains. False, with `why` set and the file abandoned,
    // when its last writes failed.
    bool Settle(OutputFailure& why);
    // Moves a settled file onto the path. False, with `why` set and the file
    // abandoned, when the path was taken meanwhile or the move failed.
    bool Place(OutputFailure& why);
    // Removes a file that Place put at a free path (it replaced nothing),
    // while the path still holds it.
    void Unplace();
    // Closes and removes the job's own file; the path keeps what it held.
    void Abandon();

  private:
    platform::OutputPlace m_place;
    platform::File m_file;  // declared after the place: closed before the place removes it
    bool m_ownFile = false;
    bool m_replace = false;
    bool m_sync = false;
    std::optional<platform::FileId> m_id;  // of the settled file
    bool m_placedFree = false;             // Place put it at a free path
};

// Whether a job that ended with `status` keeps its output (moves it to the
// CSV path). `finished`: all of its blocks were written.
bool KeepsOutput(const OutputRules& rules, ConvStatus status, bool finished);

// What two outputs of one batch are compared by: the identity of the folder
// they go into and their name there, so that two spellings of one place
// (a linked folder, "./", "..") are found to collide.
struct OutputKey {
    platform::FileId folder;
    std::string name;  // the system's key for the name (UTF-8)
    // Written out: Emscripten's libc++ 14 cannot default <=> over a string.
    friend bool operator==(const OutputKey&, const OutputKey&) = default;
    friend bool operator<(const OutputKey& a, const OutputKey& b) {
        return a.folder == b.folder ? a.name < b.name : a.folder < b.folder;
    }
};

// Nothing when the path's folder cannot be opened (the job then fails to
// create the file anyway).
std::optional<OutputKey> OutputKeyOf(const std::string& path);
