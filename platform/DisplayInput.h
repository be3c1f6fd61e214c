// Input as the display server sends it: what reached the server before a given moment.
//
// Input reaches the program's queue some time after the server has it: Qt reads the X connection
// on a thread of its own, so one pass of the event loop right after a blocking call can miss what
// came last. The server answers a mark the program sends it behind everything it had sent before,
// and stamps the answer with its clock, on which it stamps input too. Without an X connection
// (Qt's offscreen platform) there is no server and no mark: input is what the queue holds.
#pragma once

#include <QtGlobal>
#include <memory>

// A moment on the display server's clock, as the server stamps input.
class DisplayMoment
{
public:
    // The present moment: a mark sent to the server now.
    static DisplayMoment now();

    // True once the server has answered the mark: every input it had sent before is in the
    // program's queue (handled or not). True at once without an X connection; also once the
    // server has kept the answer too long.
    bool answered() const;
    // True when input stamped `timestamp` (QInputEvent::timestamp()) reached the server before
    // this moment. Input that arrives before the answer did. False for all input without an X
    // connection, or once the server has kept the answer too long.
    bool came(quint64 timestamp) const;

    struct Mark;

private:
    std::shared_ptr<const Mark> mark_;
};

// Handles everything the display server had sent to the program when this is called (a click, a
// key, and what else waits on the way: posted events, timers), and returns once it is handled.
void handleDisplayInput();
