#include "conv/measure/capture_measures.h"

ConvStatus MeasureWindow(const RowChoice& choice, std::uint32_t rows, double frequency,
                         std::uint32_t& first, std::uint32_t& end) {
    RowChoice window;
    window.from = choice.from;
    window.to = choice.to;
    RowPlan plan;
    const ConvStatus status = PlanRows(window, rows, frequency, plan);
    first = plan.first;
    end = plan.end;
    return status;
}

ConvStatus MeasureCapture(platform::File& file, const WfmHeader& header,
                          const std::vector<WfmChannel>& channels,
                          const std::vector<std::size_t>& records, std::uint32_t first,
                          std::uint32_t end, std::vector<NamedMeasures>& out) {
    out.clear();
    for (std::size_t j : records) {
        const WfmChannel& c = channels.at(j);
        NamedMeasures named{.channel = ChannelName(c), .measures = {}};
        if (!MeasureChannel(file, c, first, end, header.samplingFrequency, named.measures))
            return kConvReadShort;
        out.push_back(std::move(named));
    }
    return kConvOk;
}
