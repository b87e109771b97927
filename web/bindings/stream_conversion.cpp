#include "web/bindings/stream_conversion.h"

#include <fcntl.h>

#include <atomic>
#include <cstdint>
#include <utility>

#include "conv/formats/registry.h"
#include "conv/job/conversion.h"
#include "conv/job/outcome.h"
#include "conv/wfm/channel_choice.h"
#include "conv/wfm/open_waveform.h"
#include "platform/file.h"

namespace {

class ProgressRelay final : public JobObserver {
  public:
    ProgressRelay(void (*progress)(), JobResult& result) : m_progress(progress), m_result(result) {}
    void Progress() override {
        if (m_progress) m_progress();
    }
    void Ended(JobResult result) override { m_result = std::move(result); }

  private:
    void (*m_progress)();
    JobResult& m_result;
};

// The file's name without its folders: the input as the user named it.
std::string FileName(const std::string& source) {
    const std::size_t slash = source.rfind('/');
    return source.substr(slash == std::string::npos ? 0 : slash + 1);
}

// The input's name with its extension replaced, as wfm2csv names an output
// beside its input.
std::string OutputNameFor(const std::string& source, const std::string& extension) {
    const std::string name = FileName(source);
    const std::size_t dot = name.rfind('.');
    return name.substr(0, dot == std::string::npos || dot == 0 ? name.size() : dot) + extension;
}

}  // namespace

StreamOutcome ConvertToStream(const std::string& source, const std::string& outputPath,
                              const StreamChoices& choices, void (*progress)()) {
    const OutputFormat* found = FindOutputFormat(choices.format);
    const OutputFormat& format = found ? *found : DefaultOutputFormat();
    StreamOutcome outcome;
    outcome.outputName = OutputNameFor(source, format.extension);

    const auto refuse = [&outcome](std::string sentence) {
        StreamOutcome refused;
        refused.outputName = outcome.outputName;
        refused.sentence = std::move(sentence);
        refused.usage = true;
        return refused;
    };
    // wfm2csv's checks, in its order: the options, then the file.
    if (choices.plain && &format != &DefaultOutputFormat())
        return refuse("--plain leaves out the CSV's settings block; the " + std::string(format.id) +
                      " format has none");
    RowChoiceParse rows = ParseRowChoice(choices.rows);
    if (!rows.error.empty()) return refuse(std::move(rows.error));

    WaveformConversion job(CString(source), CString(outcome.outputName), format);
    if (!choices.channels.empty() || !rows.choice.IsWhole()) {
        // As wfm2csv: a file whose records cannot be read is left to the job.
        const OpenedWaveform opened = OpenWaveform(CString(source));
        if (opened.HasRecords() && !choices.channels.empty()) {
            ChannelChoice choice = ChooseChannels(choices.channels, opened.channels);
            if (!choice.error.empty())
                return refuse("-C " + choices.channels + ": " + choice.error);
            job.SetChannels(std::move(choice.records));
        }
        if (auto outside = RowsOutsideCapture(rows.choice, opened, FileName(source)))
            return refuse(std::move(*outside));
    }
    job.SetTimeColumn(choices.time && format.timeColumn);
    job.SetSettingsBlock(!choices.plain);
    job.SetRows(rows.choice);
    job.SetWriting(Writing::kInline);
    job.SetOutputStream(platform::File::FromNative(::open(outputPath.c_str(), O_WRONLY)));

    ProgressRelay relay(progress, outcome.result);
    const std::atomic<std::int32_t> running{1};
    job.Run(relay, running);
    if (outcome.result.end != JobEnd::kConverted) {
        OutputNaming naming;
        naming.path = outcome.outputName;
        naming.format = &format;
        outcome.sentence = OutcomeSentence(outcome.result, naming);
    }
    return outcome;
}
