// SIGTERM, SIGHUP and SIGINT (`kill`, a logout, Ctrl+C in the starting terminal) as a Qt signal
// on the GUI thread, so that the program ends by its ordinary road instead of dying with the
// processes it started and their temporary folders left behind.
#pragma once

#include <QObject>

class QSocketNotifier;

class TerminationSignals final : public QObject
{
    Q_OBJECT

public:
    // Installs the handlers where they are not in place (on the GUI thread, once the application
    // object exists) and returns the one object, the same on every call. A signal the program was
    // started with ignored (nohup ignores SIGHUP) stays ignored. A handler the process had in
    // place before is still called for each signal, from ours.
    static TerminationSignals &install();

    // Puts back the handlers that were in place before install(), for when no event loop is left
    // to hear the signals: a signal then ends the process as the system would, so an end that
    // hangs can still be stopped. Signals that came and were not handled go with the loop; a
    // later install() takes the signals over again.
    static void uninstall();

    // True when `signalNumber` is one of the three and its handler is in place.
    static bool handles(int signalNumber);

signals:
    // Emitted on the GUI thread for each wake-up by one or more signals; the number is the first
    // of them. Signals that come while an earlier one is still being handled wake it again, which
    // must be harmless to whoever listens.
    void received(int signalNumber);

private:
    TerminationSignals();
    void readPending();

    QSocketNotifier *notifier_ = nullptr;
};
