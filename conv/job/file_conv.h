// CFileConv: runs one WaveformConversion on its own thread, telling its
// observer of each of the 100 blocks and, exactly once, of the end. On
// Windows a job made with a window posts WM_CONV_PROGRESS, WM_CONV_WAITING
// and WM_CONV_DONE (with the ConvStatus) to it instead (see
// conv/job/window_notifier_win32.h). Deleting a running job stops it at the
// next block boundary (or its wait) and waits for its thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conv/conv_status.h"
#include "conv/csv/row_writer.h"
#include "conv/csv/value_table.h"
#include "conv/formats/registry.h"
#include "conv/job/conversion.h"
#include "conv/job/job_observer.h"
#include "conv/job/job_thread.h"
#include "conv/job/output_file.h"
#include "platform/cstring.h"
#include "platform/file.h"

#ifdef _WIN32
#include "conv/job/window_notifier_win32.h"
#endif

class CFileConv : public CThread {
  public:
    // `observer` outlives the job's thread: it learns of the end last.
    CFileConv(const CString& srcPath, JobObserver& observer, const CString& csvPath,
              const OutputFormat& format = DefaultOutputFormat());
#ifdef _WIN32
    // Posts the job's messages to `notifyWnd`.
    CFileConv(const CString& srcPath, HWND notifyWnd, const CString& csvPath,
              const OutputFormat& format = DefaultOutputFormat());
#endif
    ~CFileConv() override;

    int Run() override;

    // What to write and how, set before Start (see WaveformConversion).
    void SetSource(OpenedWaveform opened) {
        m_conversion.SetSource(std::move(opened));
    }
    void SetChoices(JobChoices choices) {
        m_conversion.SetChoices(std::move(choices));
    }
    void SetOutputStream(platform::File stream) {
        m_conversion.SetOutputStream(std::move(stream));
    }
    // Overlapped (the default), or inline for a caller that keeps every
    // processor busy with jobs already.
    void SetWriting(Writing writing) {
        m_conversion.SetWriting(writing);
    }
    void SetOutputRules(OutputRules rules) {
        m_conversion.SetOutputRules(std::move(rules));
    }

    // Writes CSV rows of one block from m_valueTables (one table per column),
    // numbered on from m_nRowIndex: one row per sample index, the running row
    // number, then each channel's table text (empty where a buffer ran out).
    // False when the write failed or was short. The job's own conversion goes
    // through the CSV format's writer; both compose rows with
    // RowWriter::ComposeInto.
    bool WriteCsvRows(const std::vector<std::vector<std::uint8_t>>& buffers, platform::File& file);

#ifdef _WIN32
    // Identifies this job's messages (their lParam) among those of earlier jobs.
    LPARAM JobId() const {
        return m_window ? m_window->JobId() : 0;
    }
#endif
    // Asks a running job to stop at its next block boundary and waits for its
    // thread to end; what the destructor does first.
    void StopAndWait();

  protected:
#ifdef _WIN32
    HWND m_hNotifyWnd = nullptr;
#endif
    CString m_strSrcPath;
    CString m_strCsvPath;
    std::atomic<std::int32_t> m_bRunning{1};
    std::uint32_t m_nRowIndex = 0;
    std::vector<ValueTable> m_valueTables;

  private:
    WaveformConversion m_conversion;
    JobObserver* m_observer = nullptr;
#ifdef _WIN32
    std::optional<WindowNotifier> m_window;  // the observer of a job made with a window
#endif
    std::unique_ptr<RowWriter> m_rowWriter;  // made from m_valueTables on first use
};
