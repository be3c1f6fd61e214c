// How a long operation reports how far it got and learns that the user cancelled, and what an
// engine returns.
//
// The convention for engines (processing, analysis, views cores):
// - an engine is a plain function or class of a core library; it takes its input, its
//   parameters and a `Progress &` (NoProgress for short calls), and shows nothing: no message
//   box, no event loop, no widget;
// - it returns EngineResult, or a result struct of its own that carries `ok`, `message` and, where
//   it can stop early, `cancelled`; a failure says why in words the user can read;
// - it asks cancelled() between steps (rows, frames, passes) and on Cancel returns with the
//   output as before the call or as after a completed step, never half-written;
// - the window runs it under a LongOperation (platform/LongOperation.h), which implements
//   Progress with the event pump, the status-bar progress and Cancel, and shows a failure's
//   message through Dialogs (a cancel needs none).
// Data-file readers follow it too: they return a LoadResult (data/LoadResult.h), which carries
// an EngineResult and the kind of box its message belongs in.
#pragma once

#include <QString>
#include <cstdint>

class Progress
{
public:
    virtual ~Progress() = default;
    // `done` of `total` steps are complete. May process pending events, so the caller must not
    // hold anything across the call that another window could free.
    virtual void step(int64_t done, int64_t total) = 0;
    // True once the user asked to stop; the engine then returns without a half-written result.
    virtual bool cancelled() const = 0;
    // Asked once the work is done, just before its result is taken (put over a file, in place of
    // frames): takes the input that came since the last step, however short the time, and then
    // answers cancelled(). A Cancel made while the work ran is so honoured, and is not left
    // waiting to act on the window once the work is over. May process events, as step() may.
    virtual bool cancelledAtLastLook() { return cancelled(); }
};

// Reports nowhere and never cancels: for tests, benchmarks and short calls.
class NoProgress final : public Progress
{
public:
    void step(int64_t, int64_t) override {}
    bool cancelled() const override { return false; }
};

// The outcome of an engine call: ok, or a message for the user; `cancelled` when the user stopped
// it (the data are then as before the call or as after a completed step, never half-written).
struct EngineResult
{
    bool ok = true;
    bool cancelled = false;
    QString message;

    static EngineResult success() { return {}; }
    static EngineResult failure(QString text) { return {false, false, std::move(text)}; }
    static EngineResult stopped() { return {false, true, {}}; }
    explicit operator bool() const { return ok; }
};
