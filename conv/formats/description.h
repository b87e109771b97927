// The capture's description as one JSON object: the header's fields (numbers,
// with the words of the enumerated ones) and texts, and per channel its name,
// scale, offset, unit, probe, coupling, length and the volts of codes 0 and
// 255. Text bytes that are not UTF-8 are taken one by one as Latin-1
// characters, so the output is always valid JSON.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "conv/wfm/row_choice.h"
#include "conv/wfm/wfm_format.h"

// `rows` is the capture's row count (RowCount of all its records), which a
// description of some of its channels keeps. Indented by `indent` spaces per
// level, or on one line when `indent` < 0. Ends without a line end. A `file`
// that is not empty comes first, as "file".
std::string DescribeCapture(const WfmHeader& header, const std::vector<WfmChannel>& channels,
                            std::uint64_t rows, int indent, std::string_view file = {});

// The same description of a capture whose rows `plan` chose, with the
// choice after the channels: "rows" holds the window's first row ("from"),
// the row after its last ("to"), "every" or the peak-detect "buckets", and
// the rows the output holds ("count").
std::string DescribeCapture(const WfmHeader& header, const std::vector<WfmChannel>& channels,
                            const RowPlan& plan, int indent);

// `bytes` as UTF-8: valid sequences kept, every other byte taken as the
// Latin-1 character of its value.
std::string AsUtf8(std::string_view bytes);
// True when every byte of `bytes` is part of a valid UTF-8 sequence (no
// overlong forms, surrogates or code points past U+10FFFF).
bool IsUtf8(std::string_view bytes);
