#include "conv/job/file_conv.h"

#include <algorithm>
#include <cmath>

#include "conv/csv/time_text.h"
#include "conv/wfm/open_waveform.h"
#include "platform/message_queue.h"

namespace {

LPARAM NextJobId() {
    static std::atomic<std::int32_t> next{1};
    return static_cast<LPARAM>(next++);
}

}  // namespace

CFileConv::CFileConv(const CString& srcPath, HWND notifyWnd, const CString& csvPath,
                     const OutputFormat& format)
    : m_hNotifyWnd(notifyWnd),
      m_strSrcPath(srcPath),
      m_strCsvPath(csvPath),
      m_format(format),
      m_nJobId(NextJobId()) {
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
    // A file's own size; a stream (a device, a pipe) has none but the bytes
    // sent to it.
    m_nOutputBytes = csv.IsOwnFile()
                         ? static_cast<std::uint64_t>(std::max<std::int64_t>(0, csv.File().Size()))
                         : m_nBytesWritten;
    OutputFailure why;
    const bool kept = m_outputRules.hold ? csv.Settle(why) : csv.Keep(why);
    if (!kept) {
        // A failure that came first keeps its code.
        if (status != kConvOk) return status;
        m_csvFailure = why;
        return why.kind == OutputFailure::kWrite ? kConvWriteFailed : kConvCsvCreate;
    }
    if (m_outputRules.hold) m_heldOutput = std::move(csv);
    if (m_bAllBlocks) m_bCompleted.store(true);
    return status;
}

ConvStatus CFileConv::Convert(platform::File& src, OutputFile& csv) {
    OpenedWaveform opened = OpenWaveform(m_strSrcPath);
    src = std::move(opened.file);
    if (opened.status != kConvOk) {
        m_sourceError = opened.openError;
        return opened.status;
    }
    std::int64_t size = opened.size;
    const WfmHeader& header = opened.header;
    std::vector<WfmChannel> channels = std::move(opened.channels);

    // The rows are those of the whole capture, whichever channels are written.
    const BlockPlan plan = BlockPlan::For(opened.rows);
    if (!m_records.empty()) {
        std::vector<WfmChannel> chosen;
        chosen.reserve(m_records.size());
        for (std::size_t r : m_records) {
            // Chosen from this file's records; a file that changed since fails.
            if (r >= channels.size()) return kConvBadHeader;
            chosen.push_back(channels[r]);
        }
        channels = std::move(chosen);
    }
    const RowShape shape{opened.rows, m_time && m_format.timeColumn};
    if (shape.time && !HasSampleTimes(header.samplingFrequency)) return kConvNoSampleTime;

    // Refuses the waveform file itself and the rules' inputs (by identity,
    // not by name), at a path or behind the stream: writing there would
    // destroy the data being read.
    if (m_stream.IsOpen()) {
        csv = OutputFile::ForStream(std::move(m_stream), m_outputRules, &src, m_csvFailure);
    } else {
        // A FIFO is waited for until its reader comes, as any writer does,
        // or until the job is stopped.
        const auto wait = [this](bool first) {
            if (first) platform::PostNotify(m_hNotifyWnd, WM_CONV_WAITING, 0, m_nJobId);
            return m_bRunning.load() != 0;
        };
        csv = OutputFile::Create(m_strCsvPath, m_outputRules, &src, m_csvFailure, wait);
    }
    if (!csv.IsOpen()) return kConvCsvCreate;
    m_bCsvCreated.store(true);

    // Overlapped (the default), each piece is composed and written on one of
    // the sink's two lanes while the other composes the next. The module
    // outlives the sink, whose lanes may still compose its pieces.
    const std::unique_ptr<FormatModule> format = m_format.make();
    OutputSink sink(csv.File(), m_writing);
    // A stream that was at the path before is not the job's to cut back.
    if (!csv.IsOwnFile()) sink.NeverCut();
    ConvStatus status = sink.Begin(*format, header, channels, shape);
    if (status != kConvOk) return End(sink, *format, status);
    sink.MarkWhole();

    // Kept from block to block: their memory is allocated (and its pages
    // touched) once, not once per block.
    SampleCodes buffers(channels.size());
    for (std::uint32_t block = 1; block <= BlockPlan::kBlocks && m_bRunning.load(); ++block) {
        if (m_format.samples) {
            status = ConvertBlock(block, plan, channels, src, size, buffers, sink, *format);
            if (status != kConvOk) return End(sink, *format, status);
            sink.MarkWhole();
        }
        // Posted once the block's rows are written, not merely composed.
        sink.AfterWritten([notify = m_hNotifyWnd, id = m_nJobId] {
            platform::PostNotify(notify, WM_CONV_PROGRESS, 0, id);
        });
        if (block == BlockPlan::kBlocks) m_bAllBlocks = true;
    }
    return End(sink, *format, kConvOk);
}

ConvStatus CFileConv::End(OutputSink& sink, FormatModule& format, ConvStatus status) {
    // The sink waits for the last pieces; a write that failed meanwhile
    // changes the status. Its reason was taken on the thread that wrote.
    status = sink.End(format, status);
    m_nBytesWritten = sink.Written();
    if (status == kConvWriteFailed)
        m_csvFailure = OutputFailure{OutputFailure::kWrite, sink.WriteError()};
    return status;
}

ConvStatus CFileConv::ConvertBlock(std::uint32_t block, const BlockPlan& plan,
                                   const std::vector<WfmChannel>& channels, platform::File& src,
                                   std::int64_t& size, SampleCodes& buffers, OutputSink& sink,
                                   FormatModule& format) {
    const std::uint32_t off = plan.Offset(block);
    // Data past the end of the file fails before any of the block is read or
    // written, so a crafted record cannot make the job allocate what the file
    // lacks, and the output ends on the block before.
    // Rows of the longest channel, chosen or not: past the chosen channels'
    // ends the format makes rows of empty cells.
    const std::size_t rows = plan.BytesIn(block, plan.longest);
    for (const WfmChannel& channel : channels) {
        const std::uint32_t n = plan.BytesIn(block, channel.dataLength);
        if (n == 0) continue;
        // 64-bit positions: an offset past 4 GiB must not wrap to the header.
        const std::uint64_t end = static_cast<std::uint64_t>(channel.dataOffset) + off + n;
        if (end > static_cast<std::uint64_t>(size)) {
            size = src.Size();
            if (end > static_cast<std::uint64_t>(size < 0 ? 0 : size)) return kConvReadShort;
        }
    }

    const std::size_t piece = std::max<std::size_t>(1, kReadPieceBytes / channels.size());
    for (std::size_t first = 0; first < rows; first += piece) {
        for (std::size_t j = 0; j < channels.size(); ++j) {
            const std::uint32_t n = plan.BytesIn(block, channels[j].dataLength);
            std::vector<std::uint8_t>& buf = buffers[j];
            buf.clear();
            if (n <= first) continue;
            const std::size_t count = std::min<std::size_t>(piece, n - first);
            const std::uint64_t pos =
                static_cast<std::uint64_t>(channels[j].dataOffset) + off + first;
            buf.resize(count);
            if (src.ReadAt(pos, buf.data(), count) != count) return kConvReadShort;
        }
        const ConvStatus status = sink.Rows(format, buffers, std::min(piece, rows - first));
        if (status != kConvOk) return status;
        m_nRowsWritten += std::min(piece, rows - first);
    }
    return kConvOk;
}

bool CFileConv::WriteCsvRows(const std::vector<std::vector<std::uint8_t>>& buffers,
                             platform::File& file) {
    if (!m_rowWriter) {
        std::vector<std::uint32_t> columns(m_valueTables.size());
        for (std::size_t j = 0; j < columns.size(); ++j) columns[j] = static_cast<std::uint32_t>(j);
        m_rowWriter = std::make_unique<RowWriter>(
            m_valueTables.size(),
            [this](std::size_t t, ValueTable& table) { table = m_valueTables[t]; }, columns);
    }
    std::size_t rows = 0;
    for (const auto& b : buffers) rows = std::max(rows, b.size());
    // In pieces, as the CSV format composes them, so a long block needs no
    // text of its whole length.
    const std::size_t step = std::max<std::size_t>(1, kRowPieceBytes / m_rowWriter->RowBound());
    const auto text =
        std::make_unique_for_overwrite<char[]>(m_rowWriter->BytesFor(std::min(step, rows)));
    for (std::size_t first = 0; first < rows; first += step) {
        const std::size_t n = m_rowWriter->ComposeInto(text.get(), buffers, &m_nRowIndex, first,
                                                       std::min(step, rows - first));
        if (file.Write(text.get(), n) != n) return false;
    }
    return true;
}
