// The one table of outcomes: every ConvStatus code with the text the dialog
// shows for it and the English reason the command line prints. Both front
// ends take their texts from here; a code the table lacks reads as the
// catch-all "unknown error".
#pragma once

#include <cstdint>

#include "conv/job/conv_status.h"
#include "platform/cstring.h"

struct OutcomeText {
    const TCHAR_T* dialog;  // the dialog's whole status line
    const char* reason;     // English, without the file name or the code
};

// How a job ended as its owner sees it: a success only when it wrote every
// block; a job stopped on request posts kConvOk but is not a success.
enum class JobEnd { kConverted, kStopped, kFailed };

// The texts of `code`; the catch-all row for any code not in ConvStatus.
const OutcomeText& OutcomeFor(std::uint32_t code);
// True when `code` is one of ConvStatus's values.
bool IsKnownStatus(std::uint32_t code);
// Combines the posted code with whether the job wrote its last block.
JobEnd JobEndOf(ConvStatus status, bool completed);

// The reason of a stopped job, which has no code of its own.
inline constexpr const char* kStoppedReason = "the conversion stopped before the end";
