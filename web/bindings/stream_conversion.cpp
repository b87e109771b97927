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

// The input's name with its extension replaced, as wfm2csv names an output
// beside its input.
std::string OutputNameFor(const std::string& source, const std::string& extension) {
    const std::size_t slash = source.rfind('/');
    const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = source.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > name;
    return source.substr(name, (hasExtension ? dot : source.size()) - name) + extension;
}

}  // namespace

StreamOutcome ConvertToStream(const std::string& source, const std::string& outputPath,
                              const StreamChoices& choices, void (*progress)()) {
    const OutputFormat* found = FindOutputFormat(choices.format);
    const OutputFormat& format = found ? *found : DefaultOutputFormat();
    StreamOutcome outcome;
    outcome.outputName = OutputNameFor(source, format.extension);

    WaveformConversion job(CString(source), CString(outcome.outputName), format);
    if (!choices.channels.empty()) {
        // As wfm2csv: a file whose records cannot be read is left to the job.
        const OpenedWaveform opened = OpenWaveform(CString(source));
        if (opened.HasRecords()) {
            ChannelChoice choice = ChooseChannels(choices.channels, opened.channels);
            if (!choice.error.empty()) {
                outcome.usage = true;
                outcome.sentence = "-C " + choices.channels + ": " + choice.error;
                return outcome;
            }
            job.SetChannels(std::move(choice.records));
        }
    }
    job.SetTimeColumn(choices.time && format.timeColumn);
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
