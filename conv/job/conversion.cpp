#include "conv/job/conversion.h"

#include <algorithm>
#include <cmath>

#include "conv/csv/time_text.h"
#include "conv/job/block_piece.h"
#include "conv/job/outcome.h"
#ifdef KORVANE_PLACED_CSV
#include <cstring>

#include "conv/job/placed_csv.h"
#include "platform/output_space.h"
#endif
#include "conv/wfm/open_waveform.h"

WaveformConversion::WaveformConversion(const std::string& sourcePath, const std::string& outputPath,
                                       const OutputFormat& format)
    : m_sourcePath(sourcePath), m_outputPath(outputPath), m_format(format) {}

void WaveformConversion::Run(JobObserver& observer, const std::atomic<std::int32_t>& running) {
    // Declared here so that they close only after the end is told; a file of
    // the job's own is closed and settled (kept or removed) before.
    platform::File src;
    OutputFile csv;

    ConvStatus status;
    try {
        status = Convert(src, csv, observer, running);
    } catch (...) {
        // Out of memory while building a table or a block: the owner still
        // learns of the end.
        status = kConvInternalError;
    }
    // Before the owner learns of the end, the output path holds what it will
    // keep: the result, or what it held before.
    JobResult result = KeepOrRemoveOutput(status, csv);
    observer.Ended(std::move(result));
}

JobResult WaveformConversion::KeepOrRemoveOutput(ConvStatus status, OutputFile& csv) {
    JobResult result;
    result.rows = m_nRowsWritten;
    bool completed = false;
    if (csv.IsOpen() && !KeepsOutput(m_outputRules, status, m_bAllBlocks)) {
        csv.Abandon();
    } else if (csv.IsOpen()) {
        // A file's own size; a stream (a device, a pipe) has none but the
        // bytes sent to it.
        result.bytes =
            csv.IsOwnFile()
                ? static_cast<std::uint64_t>(std::max<std::int64_t>(0, csv.File().Size()))
                : m_nBytesWritten;
        OutputFailure why;
        const bool kept = m_outputRules.hold ? csv.Settle(why) : csv.Keep(why);
        if (!kept && status == kConvOk) {
            // A failure that came first keeps its code.
            m_outputFailure = why;
            status = why.kind == OutputFailure::kWrite ? kConvWriteFailed : kConvCsvCreate;
        }
        if (kept && m_outputRules.hold) result.held = std::move(csv);
        completed = kept && m_bAllBlocks;
    }
    result.status = status;
    result.end = JobEndOf(status, completed);
    if (status == kConvCsvCreate || status == kConvWriteFailed) {
        result.output = m_outputFailure.kind;
        result.reason = m_outputFailure.error;
    } else if (status == kConvOpenFailed) {
        result.reason = m_sourceError;
    }
    return result;
}

ConvStatus WaveformConversion::Convert(platform::File& src, OutputFile& csv, JobObserver& observer,
                                       const std::atomic<std::int32_t>& running) {
    OpenedWaveform opened =
        m_source.file.IsOpen() ? std::move(m_source) : OpenWaveform(m_sourcePath);
    src = std::move(opened.file);
    if (opened.status != kConvOk) {
        m_sourceError = opened.openError;
        return opened.status;
    }
    std::int64_t size = opened.size;
    const WfmHeader& header = opened.header;
    std::vector<WfmChannel> channels = std::move(opened.channels);

    // The rows are those of the whole capture, whichever channels are
    // written, or of the window chosen in it; the blocks cover the window.
    RowPlan rows;
    const ConvStatus planned =
        PlanRows(m_choices.rows, opened.rows, header.samplingFrequency, rows);
    if (planned != kConvOk) return planned;
    const BlockPlan plan = BlockPlan::For(rows.WindowRows());
    // Each channel's samples in the window.
    const auto inWindow = [&rows](const WfmChannel& channel) {
        return channel.dataLength > rows.first
                   ? std::min(channel.dataLength - rows.first, rows.WindowRows())
                   : 0;
    };
    // Every record's data is checked against the file's end, whichever are
    // written: a file is refused for a record running past its end however
    // its channels are chosen.
    std::vector<RecordExtent> extents;
    extents.reserve(channels.size());
    for (const WfmChannel& channel : channels)
        extents.push_back(RecordExtent{.offset = std::uint64_t{channel.dataOffset} + rows.first,
                                       .length = inWindow(channel)});
    if (!m_choices.records.empty()) {
        std::vector<WfmChannel> chosen;
        chosen.reserve(m_choices.records.size());
        for (std::size_t r : m_choices.records) {
            // Chosen from this file's records; a file that changed since fails.
            if (r >= channels.size()) return kConvBadHeader;
            chosen.push_back(channels[r]);
        }
        channels = std::move(chosen);
    }
    const RowShape shape{rows.rows, m_choices.time && m_format.timeColumn, m_choices.settingsBlock,
                         rows};
    std::vector<std::uint32_t> lengths;
    lengths.reserve(channels.size());
    for (const WfmChannel& channel : channels) lengths.push_back(inWindow(channel));
    if (shape.time && !HasSampleTimes(header.samplingFrequency)) return kConvNoSampleTime;

    // Refuses the waveform file itself and the rules' inputs (by identity,
    // not by name), at a path or behind the stream: writing there would
    // destroy the data being read.
    if (m_stream.IsOpen()) {
        csv = OutputFile::ForStream(std::move(m_stream), m_outputRules, &src, m_outputFailure);
    } else {
        // A FIFO is waited for until its reader comes, as any writer does,
        // or until the job is stopped.
        const auto wait = [&observer, &running](bool first) {
            if (first) observer.Waiting();
            return running.load() != 0;
        };
        csv = OutputFile::Create(m_outputPath, m_outputRules, &src, m_outputFailure, wait);
    }
    if (!csv.IsOpen()) return kConvCsvCreate;
    if (const std::optional<ConvStatus> placed = ConvertPlaced(
            src, csv, observer, running, header, channels, shape, plan, lengths, extents))
        return *placed;

    // Overlapped (the default), each piece is composed and written on one of
    // the sink's two lanes while the other composes the next. The module
    // outlives the sink, whose lanes may still compose its pieces.
    const std::unique_ptr<FormatModule> format = m_format.make();
    // The source stays open until the end is told, past the module's End.
    format->ReadSource([&src](std::uint64_t position, std::uint8_t* out, std::size_t n) {
        return src.ReadAt(position, out, n);
    });
    OutputSink sink(csv.File(), m_writing);
    // A stream that was at the path before is not the job's to cut back.
    if (!csv.IsOwnFile()) sink.NeverCut();
    ConvStatus status = sink.Begin(*format, header, channels, shape);
    if (status != kConvOk) return FinishWriting(sink, *format, status);
    sink.MarkWhole();

    // Kept from block to block: their memory is allocated (and its pages
    // touched) once, not once per block.
    SampleCodes buffers(channels.size());
    std::unique_ptr<RowPicker> picker;
    if (rows.Picks()) picker = std::make_unique<RowPicker>(rows, channels.size());
    for (std::uint32_t block = 1; block <= BlockPlan::kBlocks && running.load(); ++block) {
        if (m_format.samples) {
            status = ConvertBlock(block, plan, rows, channels, lengths, extents, src, size, buffers,
                                  sink, *format, picker.get());
            if (status != kConvOk) return FinishWriting(sink, *format, status);
            sink.MarkWhole();
        }
        // Told once the block's rows are written, not merely composed.
        sink.AfterWritten([&observer] { observer.Progress(); });
        if (block == BlockPlan::kBlocks) m_bAllBlocks = true;
    }
    return FinishWriting(sink, *format, kConvOk);
}

std::optional<ConvStatus> WaveformConversion::ConvertPlaced(
    platform::File& src, OutputFile& csv, JobObserver& observer,
    const std::atomic<std::int32_t>& running, const WfmHeader& header,
    const std::vector<WfmChannel>& channels, const RowShape& shape, const BlockPlan& plan,
    const std::vector<std::uint32_t>& lengths, const std::vector<RecordExtent>& extents) {
#ifdef KORVANE_PLACED_CSV
    // Only a CSV file of the job's own, under rules that keep nothing
    // unfinished (blocks are done out of order, so there is no prefix to
    // keep), and with rows picked without carrying a bucket from block to
    // block (each thread picks its own blocks' rows).
    const CsvWriting& writing = m_csvWriting;
    if (writing.mode == CsvWriting::kStream || std::strcmp(m_format.id, "csv") != 0 ||
        !csv.IsOwnFile() || m_writing != Writing::kOverlapped || m_outputRules.keepCutShort ||
        m_outputRules.keepUnfinished || shape.plan.buckets > 0)
        return std::nullopt;
    // A record past the file's end fails at its block, as written.
    const std::int64_t sourceSize = src.Size();
    for (const RecordExtent& extent : extents)
        if (extent.length != 0 &&
            extent.offset + extent.length >
                static_cast<std::uint64_t>(std::max<std::int64_t>(0, sourceSize)))
            return std::nullopt;
    // Small outputs are not worth the threads.
    if (!writing.Places(shape.rows * std::max<std::size_t>(1, channels.size())))
        return std::nullopt;
    const PlacedCsv job{.header = header,
                        .channels = channels,
                        .shape = shape,
                        .plan = plan,
                        .lengths = lengths,
                        .format = m_format};
    // A file system that cannot allocate ahead, or a full one, leaves the
    // file empty: it is then written as any other (and meets the full disk
    // as a failed write).
    const std::optional<PlacedCsvEnd> placed = WritePlacedCsv(
        job, src, csv.File(), observer, running, writing.Threads(), [&](std::uint64_t total) {
            platform::OsError refused;
            return total != 0 && platform::ReserveFileSpace(csv.File(), total, refused);
        });
    if (!placed) return std::nullopt;
    const PlacedCsvEnd& end = *placed;
    m_nRowsWritten = end.rows;
    m_bAllBlocks = end.allBlocks;
    m_nBytesWritten = end.allBlocks ? end.bytes : 0;
    if (end.status == kConvWriteFailed)
        m_outputFailure = OutputFailure{OutputFailure::kWrite, end.error};
    return end.status;
#else
    (void)src, (void)csv, (void)observer, (void)running, (void)header, (void)channels, (void)shape,
        (void)plan, (void)lengths, (void)extents;
    return std::nullopt;
#endif
}

ConvStatus WaveformConversion::FinishWriting(OutputSink& sink, FormatModule& format,
                                             ConvStatus status) {
    // The sink waits for the last pieces; a write that failed meanwhile
    // changes the status. Its reason was taken on the thread that wrote.
    status = sink.End(format, status);
    m_nBytesWritten = sink.Written();
    if (status == kConvWriteFailed)
        m_outputFailure = OutputFailure{OutputFailure::kWrite, sink.WriteError()};
    return status;
}

ConvStatus WaveformConversion::ConvertBlock(
    std::uint32_t block, const BlockPlan& plan, const RowPlan& window,
    const std::vector<WfmChannel>& channels, const std::vector<std::uint32_t>& lengths,
    const std::vector<RecordExtent>& extents, platform::File& src, std::int64_t& size,
    SampleCodes& buffers, OutputSink& sink, FormatModule& format, RowPicker* picker) {
    // The block's place in each channel: its offset in the window, past the
    // window's first row.
    const std::uint32_t off = plan.Offset(block);
    const std::uint64_t into = static_cast<std::uint64_t>(window.first) + off;
    // Data past the end of the file fails before any of the block is read or
    // written, so a crafted record cannot make the job allocate what the file
    // lacks, and the output ends on the block before.
    // Every record's part of the block is checked, chosen or not.
    // Rows of the longest channel, chosen or not: past the chosen channels'
    // ends the format makes rows of empty cells.
    const std::size_t rows = plan.BytesIn(block, plan.longest);
    for (const RecordExtent& extent : extents) {
        const std::uint32_t n = plan.BytesIn(block, extent.length);
        if (n == 0) continue;
        // 64-bit positions: an offset past 4 GiB must not wrap to the header.
        const std::uint64_t end = extent.offset + off + n;
        if (end > static_cast<std::uint64_t>(size)) {
            size = src.Size();
            if (end > static_cast<std::uint64_t>(size < 0 ? 0 : size)) return kConvReadShort;
        }
    }

    const std::size_t piece = PieceRows(kReadPieceBytes, channels.size());
    for (std::size_t first = 0; first < rows; first += piece) {
        const ConvStatus read =
            ReadBlockPiece(src, channels, lengths, plan, block, into, first, piece, buffers);
        if (read != kConvOk) return read;
        const std::size_t count = std::min(piece, rows - first);
        const auto row = static_cast<std::uint32_t>(into + first);
        if (picker) {
            // Only the rows picked reach the format, with their own numbers.
            picker->Take(buffers, row, count, m_picked, m_pickedRows);
            if (m_pickedRows.empty()) continue;
            const ConvStatus status = sink.Rows(format, m_picked, m_pickedRows.size(),
                                                RowNumbers{.first = row, .list = &m_pickedRows});
            if (status != kConvOk) return status;
            m_nRowsWritten += m_pickedRows.size();
            continue;
        }
        const ConvStatus status = sink.Rows(format, buffers, count, RowNumbers{.first = row});
        if (status != kConvOk) return status;
        m_nRowsWritten += count;
    }
    return kConvOk;
}
