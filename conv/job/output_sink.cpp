#include "conv/job/output_sink.h"

ConvStatus OutputSink::Begin(FormatModule& format, const WfmHeader& header,
                             const std::vector<WfmChannel>& channels, const RowShape& shape) {
    const ConvStatus status = format.Begin(header, channels, shape, *this);
    return status != kConvOk ? status : m_pipe.Status();
}

ConvStatus OutputSink::Rows(FormatModule& format, const SampleCodes& codes, std::size_t rows,
                            const RowNumbers& numbers) {
    // Settled however Rows is left: the compositions that read the codes
    // are done before the codes can change or go.
    WritePipe::SettleOnExit settle(m_pipe);
    format.Rows(codes, rows, numbers, *this);
    return m_pipe.Settle();
}

ConvStatus OutputSink::End(FormatModule& format, ConvStatus status) {
    const ConvStatus ended = format.End(status, *this);
    if (status == kConvOk) status = ended;
    // Everything sent is written first; a write that failed meanwhile ends a
    // job that was about to succeed.
    const ConvStatus written = m_pipe.Drain();
    if (written == kConvInternalError || (status == kConvOk && written != kConvOk))
        status = written;
    const bool failed = status == kConvWriteFailed || status == kConvReadShort;
    if (m_mayCut && failed && (m_pipe.Written() != m_marked || status == kConvWriteFailed))
        m_out.Truncate(m_marked);
    return status;
}
