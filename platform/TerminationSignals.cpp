// Termination signals turned into a Qt signal through a socket pair: the handler writes one byte,
// a socket notifier on the GUI thread reads it.
#include "platform/TerminationSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <iterator>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int Handled[] = {SIGTERM, SIGHUP, SIGINT};

// The socket pair: the handler writes into [1], the notifier reads [0]. Written once, before any
// handler is installed.
int wakeSockets[2] = {-1, -1};

// What each of Handled had before our handler took it, put back by uninstall().
struct sigaction previousActions[std::size(Handled)] = {};

// A handler of the process's own that was in place before ours hears each signal too: whoever
// set it up may want to know of the signal even while the program turns it into its own end.
// The system's actions (default, ignore) are ours to replace.
void passOnToPrevious(int signalNumber, siginfo_t *info, void *context)
{
    for (std::size_t i = 0; i < std::size(Handled); ++i) {
        if (Handled[i] != signalNumber)
            continue;
        const struct sigaction &previous = previousActions[i];
        if (previous.sa_flags & SA_SIGINFO)
            previous.sa_sigaction(signalNumber, info, context);
        else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN)
            previous.sa_handler(signalNumber);
    }
}

// Only async-signal-safe calls: one write on a non-blocking socket. A full socket drops the byte;
// the bytes already waiting wake the GUI thread all the same.
void onTerminationSignal(int signalNumber, siginfo_t *info, void *context)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(wakeSockets[1], &byte, 1);
    passOnToPrevious(signalNumber, info, context);
    errno = savedErrno;
}

// The action in place for `signalNumber`; empty (the default) when it cannot be asked.
struct sigaction currentAction(int signalNumber)
{
    struct sigaction current = {};
    ::sigaction(signalNumber, nullptr, &current);
    return current;
}

bool isOurs(const struct sigaction &action)
{
    return (action.sa_flags & SA_SIGINFO) && action.sa_sigaction == onTerminationSignal;
}

void installHandler(int signalNumber, struct sigaction &previous)
{
    const struct sigaction current = currentAction(signalNumber);
    if ((!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) || isOurs(current))
        return;
    // Kept before ours is in place: our handler may run on another thread at once and reads it.
    previous = current;
    struct sigaction action = {};
    action.sa_sigaction = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // System calls of other code go on after the handler instead of failing with EINTR.
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    ::sigaction(signalNumber, &action, nullptr);
}

// Reads every byte waiting in the socket; the number of the first signal among them, 0 for none.
int takeWaitingSignals()
{
    unsigned char bytes[64];
    int first = 0;
    ssize_t count = 0;
    while ((count = ::read(wakeSockets[0], bytes, sizeof bytes)) > 0
           || (count < 0 && errno == EINTR))
        if (count > 0 && first == 0)
            first = bytes[0];
    return first;
}

} // namespace

TerminationSignals &TerminationSignals::install()
{
    static TerminationSignals *instance = new TerminationSignals;
    // Without the socket a handler would have nowhere to write.
    if (instance->notifier_)
        for (std::size_t i = 0; i < std::size(Handled); ++i)
            installHandler(Handled[i], previousActions[i]);
    return *instance;
}

void TerminationSignals::uninstall()
{
    for (std::size_t i = 0; i < std::size(Handled); ++i)
        if (handles(Handled[i]))
            ::sigaction(Handled[i], &previousActions[i], nullptr);
    // Signals that came and were not handled belong to the loop that has ended: the next one
    // must not start by closing its window.
    if (wakeSockets[0] >= 0)
        takeWaitingSignals();
}

bool TerminationSignals::handles(int signalNumber)
{
    return isOurs(currentAction(signalNumber));
}

TerminationSignals::TerminationSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, wakeSockets) != 0)
        return;
    notifier_ = new QSocketNotifier(wakeSockets[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::readPending);
}

void TerminationSignals::readPending()
{
    if (const int first = takeWaitingSignals(); first != 0)
        emit received(first);
}
