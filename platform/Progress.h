// How a long operation reports how far it got and learns that the user cancelled, and what an
// engine returns. Engines take a Progress and show nothing; the window side implements it (event
// pump, status-bar progress, Cancel) and shows the result's message through Dialogs.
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
