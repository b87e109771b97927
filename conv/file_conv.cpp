#include "conv/file_conv.h"

#include <algorithm>

#include "conv/csv_header.h"
#include "conv/wfm_reader.h"
#include "platform/message_queue.h"

namespace {

LPARAM NextJobId() {
    static std::atomic<std::int32_t> next{1};
    return static_cast<LPARAM>(next++);
}

}  // namespace

CFileConv::CFileConv(const CString& srcPath, HWND notifyWnd, const CString& csvPath)
    : m_hNotifyWnd(notifyWnd), m_strSrcPath(srcPath), m_strCsvPath(csvPath), m_nJobId(NextJobId()) {
    m_valueTables.reserve(256);
}

CFileConv::~CFileConv() {
    StopAndWait();
}

void CFileConv::StopAndWait() {
    // A job that ended by itself after success has cleared the flag: no wait.
    // After a failure the flag is still set, so the wait lasts until its
    // thread has closed both files.
    if (m_bRunning.load() && m_hThread.IsValid()) {
        do {
            m_bRunning.store(0);
        } while (!m_hThread.Wait(10));
    }
}

int CFileConv::Run() {
    // Copied first: once WM_CONV_DONE is posted the owner may delete the job.
    const HWND notify = m_hNotifyWnd;
    const LPARAM id = m_nJobId;
    // Declared here so that they close only after WM_CONV_DONE is posted;
    // a file of the job's own is closed and settled (kept or removed) before.
    platform::File src;
    OutputFile csv;

    ConvStatus status;
    try {
        status = Convert(src, csv);
    } catch (...) {
        // Out of memory while building a table or a block: the owner still
        // learns of the end. The flag stays set, so it waits for the thread.
        status = kConvInternalError;
    }
    // Before the owner learns of the end, the CSV path holds what it will
    // keep: the result, or what it held before.
    status = Finish(status, csv);
    if (status == kConvOk) m_bRunning.store(0);
    platform::PostNotify(notify, WM_CONV_DONE, status, id);
    return status == kConvOk ? 0 : -1;
}

ConvStatus CFileConv::Finish(ConvStatus status, OutputFile& csv) {
    if (!csv.IsOpen()) return status;
    if (!KeepsOutput(m_outputRules, status, m_bAllBlocks)) {
        csv.Abandon();
        return status;
    }
    OutputFailure why;
    if (!csv.Keep(why)) {
        // A failure that came first keeps its code.
        if (status != kConvOk) return status;
        m_csvFailure = why;
        return why.kind == OutputFailure::kWrite ? kConvWriteFailed : kConvCsvCreate;
    }
    if (m_bAllBlocks) m_bCompleted.store(true);
    return status;
}

ConvStatus CFileConv::Convert(platform::File& src, OutputFile& csv) {
    src = platform::File::OpenRead(m_strSrcPath);
    if (!src.IsOpen()) {
        m_sourceError = platform::OsError::Last();
        return kConvOpenFailed;
    }

    std::int64_t size = src.Size();
    if (size < 0) return kConvOpenFailed;
    if (size == 0) return kConvEmptyFile;

    WfmHeader header;
    std::vector<WfmChannel> channels;
    std::int32_t read = ReadWfmHeader(src, header, channels);
    if (read == 0) return kConvBadHeader;
    if (read < 0) return kConvNotWaveform;
    const std::uint64_t consumed =
        kWfmHeaderSize + static_cast<std::uint64_t>(kWfmChannelSize) * channels.size();
    if (consumed >= static_cast<std::uint64_t>(size)) return kConvNoData;

    for (const WfmChannel& channel : channels) {
        m_valueTables.emplace_back();
        BuildValueTable(channel, m_valueTables.back());
    }

    // Refuses the waveform file itself and the rules' inputs (by identity,
    // not by name): putting the CSV there would destroy the data being read.
    csv = OutputFile::Create(m_strCsvPath, m_outputRules, &src, m_csvFailure);
    if (!csv.IsOpen()) return kConvCsvCreate;
    m_bCsvCreated.store(true);

    std::uint32_t longest = 0;
    for (const WfmChannel& channel : channels) longest = std::max(longest, channel.dataLength);
    const BlockPlan plan = BlockPlan::For(longest);

    m_nCsvBytes = WriteCsvHeader(header, channels, csv.File());
    if (m_nCsvBytes == 0) return CutToWholeRows(csv);

    std::vector<std::vector<std::uint8_t>> buffers(channels.size());
    for (std::uint32_t block = 1; block <= BlockPlan::kBlocks && m_bRunning.load(); ++block) {
        const std::uint32_t off = plan.Offset(block);
        for (std::size_t j = 0; j < channels.size(); ++j) {
            const std::uint32_t n = plan.BytesIn(block, channels[j].dataLength);
            std::vector<std::uint8_t>& buf = buffers[j];
            buf.clear();
            if (n == 0) continue;
            // 64-bit positions: an offset past 4 GiB must not wrap to the header.
            const std::uint64_t pos = static_cast<std::uint64_t>(channels[j].dataOffset) + off;
            // Data past the end of the file fails before its buffer is made, so
            // a crafted record cannot make the job allocate what the file lacks.
            if (pos + n > static_cast<std::uint64_t>(size)) {
                size = src.Size();
                if (pos + n > static_cast<std::uint64_t>(size < 0 ? 0 : size))
                    return kConvReadShort;
            }
            buf.resize(n);
            if (src.ReadAt(pos, buf.data(), n) != n) return kConvReadShort;
        }
        if (!WriteCsvRows(buffers, csv.File())) return CutToWholeRows(csv);
        platform::PostNotify(m_hNotifyWnd, WM_CONV_PROGRESS, 0, m_nJobId);
        if (block == BlockPlan::kBlocks) m_bAllBlocks = true;
    }
    return kConvOk;
}

bool CFileConv::WriteCsvRows(const std::vector<std::vector<std::uint8_t>>& buffers,
                             platform::File& file) {
    if (!m_rowWriter) m_rowWriter = std::make_unique<RowWriter>(m_valueTables);
    const std::size_t n = m_rowWriter->Compose(buffers, &m_nRowIndex);
    if (n != 0 && file.Write(m_rowWriter->Text(), n) != n) return false;
    m_nCsvBytes += n;
    return true;
}

ConvStatus CFileConv::CutToWholeRows(OutputFile& csv) {
    m_csvFailure = OutputFailure{OutputFailure::kWrite, platform::OsError::Last()};
    // A write that failed part-way (a full disk) may have left a piece of a
    // row; cut the file back to the blocks written whole, so what stays is
    // well-formed. Cutting frees space, so it works on a full disk too. A
    // stream that was there before is not the job's to cut.
    if (csv.IsOwnFile()) csv.File().Truncate(m_nCsvBytes);
    return kConvWriteFailed;
}
