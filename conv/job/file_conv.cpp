#include "conv/job/file_conv.h"

#include <algorithm>

#include "conv/job/unfilled_bytes.h"
#include "platform/path_text.h"

namespace {

// Clears the job's flag before a success is told, so that deleting the job
// from the end's handler does not wait for its thread; after a failure the
// flag stays set and the wait lasts until the thread has closed its files.
class ClearsRunningOnSuccess final : public JobObserver {
  public:
    ClearsRunningOnSuccess(JobObserver& next, std::atomic<std::int32_t>& running)
        : m_next(next), m_running(running) {}

    void Waiting() override { m_next.Waiting(); }
    void Progress() override { m_next.Progress(); }
    void Ended(JobResult result) override {
        succeeded = result.status == kConvOk;
        if (succeeded) m_running.store(0);
        m_next.Ended(std::move(result));
    }

    bool succeeded = false;

  private:
    JobObserver& m_next;
    std::atomic<std::int32_t>& m_running;
};

}  // namespace

CFileConv::CFileConv(const CString& srcPath, JobObserver& observer, const CString& csvPath,
                     const OutputFormat& format)
    : m_strSrcPath(srcPath),
      m_strCsvPath(csvPath),
      m_conversion(platform::ToUtf8(srcPath), platform::ToUtf8(csvPath), format),
      m_observer(&observer) {
    m_valueTables.reserve(256);
}

#ifdef _WIN32
CFileConv::CFileConv(const CString& srcPath, HWND notifyWnd, const CString& csvPath,
                     const OutputFormat& format)
    : m_hNotifyWnd(notifyWnd),
      m_strSrcPath(srcPath),
      m_strCsvPath(csvPath),
      m_conversion(platform::ToUtf8(srcPath), platform::ToUtf8(csvPath), format),
      m_window(WindowNotifier(notifyWnd)) {
    m_valueTables.reserve(256);
}
#endif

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
    // Copied first: once the end is told the owner may delete the job.
#ifdef _WIN32
    std::optional<WindowNotifier> window = m_window;
    JobObserver& observer = window ? *window : *m_observer;
#else
    JobObserver& observer = *m_observer;
#endif
    ClearsRunningOnSuccess told(observer, m_bRunning);
    // Nothing of the job is touched once the end is told.
    m_conversion.Run(told, m_bRunning);
    return told.succeeded ? 0 : -1;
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
    const auto text = UnfilledBytes(m_rowWriter->BytesFor(std::min(step, rows)));
    for (std::size_t first = 0; first < rows; first += step) {
        const std::size_t n = m_rowWriter->ComposeInto(text.get(), buffers, &m_nRowIndex, first,
                                                       std::min(step, rows - first));
        if (file.Write(text.get(), n) != n) return false;
    }
    return true;
}
