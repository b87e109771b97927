// The folder an output file goes into, and the few steps that put a new file
// under a name there without ever writing through what the name holds: a
// temporary file created exclusively beside the name, then moved onto it,
// either replacing whatever entry is there or only while the name is free.
// On Linux the temporary file has no name at all until it is placed
// (O_TMPFILE), so a process killed meanwhile leaves nothing; where the file
// system cannot do that, it is named as elsewhere.
// Where a name holds no file but a device, a FIFO or a descriptor's link, the
// output is that stream itself, opened without creating or cutting anything.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/cstring.h"
#include "platform/file.h"
#include "platform/os_error.h"
#include "platform/temporary_files.h"

namespace platform {

// A file's identity: device and inode, or volume serial and file index.
struct FileId {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    friend bool operator==(const FileId&, const FileId&) = default;
    friend bool operator<(const FileId& a, const FileId& b) {
        return a.volume != b.volume ? a.volume < b.volume : a.index < b.index;
    }
};

std::optional<FileId> IdOf(const File& f);
// Follows links; nothing when the path leads to nothing.
std::optional<FileId> IdOfPath(const std::string& path);

// What a name in a folder holds.
enum class Entry {
    kNothing,  // no file and no link
    kFile,     // a regular file, or a link to one
    kLink,     // a link that leads nowhere
    kStream,   // a character device, FIFO or socket, or a link to a descriptor (/dev/stdout)
    kStorage,  // a block device
    kFolder,
    // A file name that the system maps to a device (aux.csv, "nul .csv" on
    // Windows): no file would be made under it.
    kDeviceName,
};

struct EntryInfo {
    Entry entry = Entry::kNothing;
    std::optional<FileId> id;  // of what the name leads to
    unsigned mode = 0;         // permission bits (0777) of a regular file
};

// Asked again and again while a FIFO has no reader yet, `first` on the first
// time: true goes on waiting, false gives up.
using ReaderWait = std::function<bool(bool first)>;

// Why a temporary file was not placed.
enum class PlaceFailure {
    kNone,
    kClose,  // closing the file failed: what was written is lost
    kMove,   // the move (or the flush after it) failed
    kInUse,  // another program holds the file at the name open, so it cannot be replaced
};

// Marks the temporary files that have a name: "NAME.korvane-XXXXXX.tmp".
inline constexpr char kTemporaryMark[] = ".korvane-";

class OutputPlace {
  public:
    OutputPlace() = default;
    // Removes a temporary file that was never moved into place.
    ~OutputPlace();
    OutputPlace(OutputPlace&& other) noexcept;
    OutputPlace& operator=(OutputPlace&& other) noexcept;
    OutputPlace(const OutputPlace&) = delete;
    OutputPlace& operator=(const OutputPlace&) = delete;

    // The folder that `path` names its file in. Not open, with `error`
    // set, when that folder cannot be opened.
    static OutputPlace For(const std::string& path, OsError& error);

    bool IsOpen() const;
    std::optional<FileId> FolderId() const;
    // The name, as two names compare in this folder (case-folded on Windows).
    std::string NameKey() const;
    // What the name holds now; `error` is set when that cannot be told.
    EntryInfo Look(OsError& error) const;

    // Opens what the name holds for writing, without creating or cutting.
    // `append` keeps what a regular file behind a descriptor's link already
    // holds. A FIFO without a reader fails at once, or with `wait` is
    // waited for as long as `wait` agrees.
    File OpenExisting(bool append, OsError& error, const ReaderWait& wait = {}) const;
    // Creates the temporary file beside the name, exclusively, with the
    // permissions of `replaced` when it is a regular file.
    File CreateTemporary(const EntryInfo& replaced, OsError& error);
    // Moves the temporary file, written through `file`, onto the name:
    // replacing the entry there, a link as a link, or failing with "already
    // exists" unless the name is free. Atomic either way. `file` is closed
    // before or after the move, as the system needs. `sync`: the move itself
    // is on the storage device when this returns (the folder is flushed
    // after it).
    PlaceFailure PlaceTemporary(File& file, bool replace, bool sync, OsError& error);
    // Removes the name again while it still holds the file `placed` (an
    // output that was placed and must not stay after all); false otherwise.
    bool RemovePlaced(const FileId& placed);
    // Removes the temporary file, if there is one with a name; one without
    // goes as its file is closed.
    void RemoveTemporary();

  private:
    // The temporary file is gone, or has become the output.
    void ForgetTemporary();
#ifdef _WIN32
    std::wstring Full(const std::wstring& name) const {
        return m_prefix + name;
    }
    // The failure of a move that `error` refused.
    PlaceFailure MoveFailed(bool replace, OsError& error) const;

    bool m_open = false;
    std::wstring m_prefix;  // the path up to the name, separator included
    std::optional<FileId> m_folderId;
    bool m_marked = false;  // the temporary file is deleted when its handle closes
#else
    void Close();
    bool Move(bool replace, OsError& error);
    PlaceFailure PlaceAnonymous(File& file, bool replace, OsError& error);
    bool LinkTemporary(const File& file, OsError& error);

    int m_dir = -1;  // the folder, held open: every step acts on this one folder
    // The temporary file has no name: closing it discards it.
    bool m_anonymous = false;
#endif
    CString::String m_name;
    CString::String m_temp;    // the temporary file's name, while there is one
    ListedTemporary m_listed;  // m_temp, for a stop that ends the process at once
};

}  // namespace platform
