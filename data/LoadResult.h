// What a data-file reader returns, and the seam through which it speaks to the user while it
// reads. Readers show nothing: a message after which reading goes on, a Yes/No question and a beep
// go through LoadDialogue, which the opener implements with the program's dialogs; how the read
// ended comes back as one LoadResult, whose message the opener shows.
#pragma once

#include "platform/Dialogs.h"
#include "platform/Progress.h"

#include <QString>
#include <utility>

struct LoadResult
{
    // ok: the data are read and their window opens. A message with ok says what went wrong in
    // a file whose format keeps what was read before the damage: the window still opens. Not ok:
    // nothing opens; the message says why, or is empty when the user stopped the load or chose
    // nothing (cancelled).
    EngineResult outcome;
    // The box the message is shown in.
    MsgKind kind = MsgKind::Error;

    static LoadResult success() { return {}; }
    static LoadResult failure(QString text, MsgKind kind = MsgKind::Error)
    {
        return {EngineResult::failure(std::move(text)), kind};
    }
    static LoadResult partial(QString text, MsgKind kind = MsgKind::Error)
    {
        return {{true, false, std::move(text)}, kind};
    }
    static LoadResult stopped() { return {EngineResult::stopped(), MsgKind::Error}; }

    bool ok() const { return outcome.ok; }
    bool cancelled() const { return outcome.cancelled; }
    const QString &message() const { return outcome.message; }
    explicit operator bool() const { return outcome.ok; }
};

class LoadDialogue
{
public:
    virtual ~LoadDialogue() = default;
    // A message after which reading goes on (a value assumed, a channel left out).
    virtual void note(const QString &text, MsgKind kind) = 0;
    // A question with Yes and No in an error box; true for Yes.
    virtual bool askYesNo(const QString &text) = 0;
    // The system beep (samples out of range).
    virtual void beep() = 0;
};

// Nobody to speak to (benchmarks, scripted loads): notes and beeps go nowhere, and questions are
// answered No, the answer that loads nothing the user did not agree to.
LoadDialogue &unattendedLoad();
