// For tests of the 3-D view's long work: small steps, so that a small picture takes many, and a
// progress that records the steps and stops the work at a chosen one.
#pragma once

#include "platform/Progress.h"
#include "views/Surface3D.h"

#include <algorithm>
#include <cstdint>

// Surface3D::setStepBytes for the lifetime of the object.
class SmallSteps
{
public:
    explicit SmallSteps(std::size_t bytes) { Surface3D::setStepBytes(bytes); }
    ~SmallSteps() { Surface3D::setStepBytes(0); }
    SmallSteps(const SmallSteps &) = delete;
    SmallSteps &operator=(const SmallSteps &) = delete;
};

// Records how far each step got and the largest advance between two steps (the work done without
// a chance to process events); cancels from step `stopAt` on (0: never).
class SteppedRun final : public Progress
{
public:
    explicit SteppedRun(int stopAt = 0) : stopAt_(stopAt) { }

    void step(int64_t done, int64_t total) override
    {
        ++steps;
        largestAdvance = std::max(largestAdvance, done - lastDone);
        backwards = backwards || done < lastDone || done < 0 || done > total;
        lastDone = done;
        lastTotal = total;
    }
    bool cancelled() const override { return stopAt_ > 0 && steps >= stopAt_; }

    int steps = 0;
    int64_t lastDone = 0;
    int64_t lastTotal = 0;
    int64_t largestAdvance = 0;
    bool backwards = false; // a step back, or outside 0..total

private:
    int stopAt_;
};
