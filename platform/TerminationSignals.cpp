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

// Only async-signal-safe calls: one write on a non-blocking socket. A full socket drops the byte;
// the bytes already waiting wake the GUI thread all the same.
void onTerminationSignal(int signalNumber)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(wakeSockets[1], &byte, 1);
    errno = savedErrno;
}

using SignalHandler = void (*)(int);

// The handler in place for `signalNumber`, SIG_ERR when it cannot be asked.
SignalHandler currentHandler(int signalNumber)
{
    struct sigaction current = {};
    return ::sigaction(signalNumber, nullptr, &current) == 0 ? current.sa_handler : SIG_ERR;
}

void installHandler(int signalNumber, struct sigaction &previous)
{
    const SignalHandler current = currentHandler(signalNumber);
    if (current == SIG_IGN || current == onTerminationSignal)
        return;
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // System calls of other code go on after the handler instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(signalNumber, &action, &previous);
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
    return currentHandler(signalNumber) == onTerminationSignal;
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
