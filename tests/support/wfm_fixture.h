// Builds waveform files for tests: header and channel records from field
// values, sample bytes placed where the records say.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "conv/wfm/wfm_format.h"
#include "platform/cstring.h"

namespace fixture {

struct Channel {
    WfmChannel record{};
    std::vector<std::uint8_t> samples;  // written at record.dataOffset
};

struct Wfm {
    WfmHeader header{};
    std::vector<Channel> channels;

    // A plausible header: magic, texts, 1 ms/div, 1 GSa/s, channelCount set by
    // Layout(). Channels get 1 V/div, offset 0, probe 10X.
    static Wfm Typical(const std::vector<std::vector<std::uint8_t>>& samples);

    // Sets channelCount and places every channel's samples one after another
    // behind the records, filling dataLength and dataOffset.
    Wfm& Layout();
    // The file's bytes, little-endian.
    std::vector<std::uint8_t> Bytes() const;
};

// Encodes the records as file bytes (little-endian).
std::vector<std::uint8_t> EncodeHeader(const WfmHeader& h);
std::vector<std::uint8_t> EncodeChannel(const WfmChannel& c);

// Samples 0, 1, 2, ... (mod 256) of the given length.
std::vector<std::uint8_t> Ramp(std::size_t n, std::uint8_t start = 0);

// A path of a test, in UTF-8: what the core and the platform layer take,
// and as the system's path type for what takes that (CFileConv, the dialog).
class TestPath {
  public:
    explicit TestPath(std::string utf8);
    operator const std::string&() const { return m_utf8; }  // NOLINT: either kind of path
    operator const CString&() const { return m_system; }    // NOLINT
    const std::string& Utf8() const { return m_utf8; }
    // The system's path and its text, as CString gives them.
    const CString::String& str() const { return m_system.str(); }
    const CString::Char* GetString() const { return m_system.GetString(); }

  private:
    std::string m_utf8;
    CString m_system;
};

// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // The path of `name` inside the folder.
    TestPath Path(const std::string& name) const;
    std::string PathUtf8(const std::string& name) const;

  private:
    std::string m_dir;  // UTF-8 on every system (ASCII on Windows)
};

void WriteFileBytes(const std::string& pathUtf8, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> ReadFileBytes(const std::string& pathUtf8);
std::string ReadFileText(const std::string& pathUtf8);
bool FileExists(const std::string& pathUtf8);
// Files of the folder that this process holds open without a name: the
// temporary files made with O_TMPFILE, which show nowhere in the folder
// (none on Windows).
int UnnamedFilesOpenIn(const TempDir& dir);

// Converts a UTF-8 path to the system's path type.
CString ToPath(const std::string& utf8);
// A UTF-8 path as the standard library's path, on every system.
std::filesystem::path FsPath(const std::string& utf8);

// The number of CR LF ended lines in a text.
std::size_t CountLines(const std::string& text);

}  // namespace fixture
