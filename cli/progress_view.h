// What the converter shows on standard error while it works: message lines
// (errors; on a terminal or with -v each skipped and each finished file and
// a closing summary, else one line that counts the skipped files), and on a terminal a one-line bar
// with the batch's progress, elapsed time, throughput and time left and each running file's
// progress, redrawn in place from the jobs' progress messages.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// Which lines besides errors reach standard error.
enum class Chatter {
    ErrorsOnly,  // -q
    Notes,       // also one line counting the skipped files (standard error is
                 // not a terminal: a big re-run's errors stay in sight)
    Full,        // also each skipped and finished file, and the summary (a
                 // terminal, or -v)
};

class ProgressView {
  public:
    // `bar`: draw the bar (standard error is a terminal and not -q).
    ProgressView(bool bar, std::size_t files, Chatter chatter = Chatter::Notes);
    ~ProgressView();
    ProgressView(const ProgressView&) = delete;
    ProgressView& operator=(const ProgressView&) = delete;

    bool ShowsBar() const { return m_bar; }

    // While folders are walked the total is not known: the bar says how many
    // files were found so far. SetFiles ends that with the total.
    void Counting(std::size_t found);
    void SetFiles(std::size_t files);

    // The input's size, known before it starts: the bar weighs files by it.
    void InputSize(std::size_t file, std::uint64_t bytes);
    void Started(std::size_t file, std::string name);
    // One of the job's 100 progress messages.
    void Step(std::size_t file);
    // The file is done, whatever the outcome.
    void Finished(std::size_t file);
    // A converted file: "IN -> OUT (216 kB, 8000 rows, 0.02 s)" with Full chatter.
    void Converted(std::size_t file, std::string_view inOut, std::uint64_t outputBytes,
                   std::uint64_t rows);
    // An output left alone (-n); the line is shown with Full chatter, and
    // counted for Notes. `sameFile`: another output of the file skipped just
    // before (its description), which that count does not count again.
    void Skipped(std::string_view text, bool sameFile = false);
    // A file that failed with `status` (0: no status of its own); the summary
    // counts the failures by status.
    void Failed(unsigned status);
    // A line above the bar (without its line end), its control characters
    // escaped (Visible).
    void Line(std::string_view text);
    // Removes the bar.
    void End();
    // Removes the bar and, with Full chatter and more than one file, prints
    // "4 converted, 1 failed (status 1: 1), 2 skipped in 3.2 s (1.9 GB
    // written)"; after an
    // interrupt the running files count as interrupted and the rest as not
    // started. With Notes chatter it prints "wfm2csv: skipped 2 files whose
    // outputs exist (-v names them)" when any file was skipped.
    void Summary(bool interrupted);

    // The bar's text for a terminal `width` columns wide, `elapsed` seconds
    // after the batch began.
    std::string Render(int width, double elapsed) const;

  private:
    struct Running {
        std::size_t file;
        std::string name;
        unsigned steps;
    };

    bool Sized() const { return m_sizedFiles > 0; }
    // The file's weight in the bar's sums: its size once any size is known, else one.
    double Weight(std::size_t file, bool sized) const;
    void Draw(bool force);
    void Clear();

    bool m_bar;
    Chatter m_chatter;
    std::size_t m_files;
    std::size_t m_finished = 0;
    std::size_t m_converted = 0;
    std::size_t m_skipped = 0;       // outputs
    std::size_t m_skippedFiles = 0;  // inputs
    std::uint64_t m_bytesWritten = 0;
    std::vector<std::uint64_t> m_inputBytes;  // per file; 0 when unknown
    std::vector<bool> m_done;
    std::vector<bool> m_started;
    std::vector<std::chrono::steady_clock::time_point> m_startedAt;
    std::vector<Running> m_running;
    std::map<unsigned, std::size_t> m_failedByStatus;
    // Sums over the files, kept as they change so that a redraw does not
    // look at every file: by size and by count, done, and done by a job.
    std::size_t m_sizedFiles = 0;
    std::uint64_t m_totalBytes = 0, m_doneBytes = 0, m_workedBytes = 0;
    std::size_t m_doneFiles = 0, m_workedFiles = 0;
    std::size_t m_found = 0;
    bool m_counting = false;
    std::chrono::steady_clock::time_point m_begin;
    int m_drawnWidth = 0;
    std::chrono::steady_clock::time_point m_lastDraw{};
};

// Columns a UTF-8 text takes (wide East Asian characters count two).
int DisplayWidth(std::string_view utf8);
// `name` cut in the middle to at most `columns` columns: "run-of-th...ft.wfm".
std::string ShortenMiddle(std::string_view name, int columns);

}  // namespace cli
