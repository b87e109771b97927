// What a conversion job tells whoever runs it: a wait for a FIFO's reader,
// each block written, and its end.
#pragma once

#include "conv/job/job_result.h"

class JobObserver {
  public:
    virtual ~JobObserver() = default;

    // Once, when the output is a FIFO without a reader: the job waits for
    // one, or for a stop.
    virtual void Waiting() {}
    // After each of the 100 blocks, once its bytes are written (possibly on
    // one of the writer's threads, never two at once).
    virtual void Progress() {}
    // Exactly once, the last thing the job does with the observer or with
    // anything of its owner's: the owner may delete the job from here on.
    virtual void Ended(JobResult result) = 0;
};
