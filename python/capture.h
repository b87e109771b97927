// A waveform file opened for reading in place: the header and channel records
// read and checked as the conversion job checks them, and the whole file
// mapped, so a channel's sample codes can be handed out where they lie in the
// file. The map is shared: arrays handed out over it keep it alive after the
// capture is closed or gone. The file stays open for the reads of volts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "conv/conv_status.h"
#include "conv/wfm/wfm_format.h"
#include "platform/cstring.h"
#include "platform/mapped_file.h"
#include "platform/os_error.h"

using SharedMap = std::shared_ptr<const platform::MappedFile>;
using SharedFile = std::shared_ptr<platform::File>;

class Capture {
  public:
    // Reads and checks `path`: kConvOk, or the status a conversion of it would
    // end with (kConvReadShort up front for a channel whose data runs past the
    // end of the file; kConvInternalError when the file cannot be mapped).
    ConvStatus Open(const CString& path);
    // After kConvOpenFailed: the system's reason, unset when it gave none.
    const platform::OsError& OpenError() const { return m_openError; }
    // Lets go of the file and its map; the records stay.
    void Close() {
        m_map.reset();
        m_file.reset();
    }
    bool IsOpen() const { return m_map != nullptr; }

    const WfmHeader& Header() const { return m_header; }
    const std::vector<WfmChannel>& Channels() const { return m_channels; }
    // The row count: the longest channel's length.
    std::uint32_t Rows() const { return m_rows; }
    const SharedMap& Map() const { return m_map; }
    // The file itself, for reads that must see it shrink (volts).
    const SharedFile& File() const { return m_file; }
    // The sample codes of channel `j` (in record order), inside the map; none
    // when the file has since been cut short of them, as a page of the map
    // past the file's end faults when touched.
    std::optional<std::span<const std::uint8_t>> Codes(std::size_t j) const;
    // What `wfm2csv --info --json` prints for this file, on one line.
    std::string Description() const;

  private:
    WfmHeader m_header{};
    std::vector<WfmChannel> m_channels;
    std::uint32_t m_rows = 0;
    platform::OsError m_openError;
    SharedMap m_map;
    SharedFile m_file;
};
