// Termination signals turned into a Qt signal through a socket pair: the handler writes one byte,
// a socket notifier on the GUI thread reads it.
#include "platform/TerminationSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int Handled[] = {SIGTERM, SIGHUP, SIGINT};

// The socket pair: the handler writes into [1], the notifier reads [0]. Written once, before any
// handler is installed.
int wakeSockets[2] = {-1, -1};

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

void installHandler(int signalNumber)
{
    if (currentHandler(signalNumber) == SIG_IGN)
        return;
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // System calls of other code go on after the handler instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(signalNumber, &action, nullptr);
}

} // namespace

TerminationSignals &TerminationSignals::install()
{
    static TerminationSignals *instance = new TerminationSignals;
    return *instance;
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
    for (const int signalNumber : Handled)
        installHandler(signalNumber);
}

void TerminationSignals::readPending()
{
    unsigned char bytes[64];
    int first = 0;
    ssize_t count = 0;
    while ((count = ::read(wakeSockets[0], bytes, sizeof bytes)) > 0
           || (count < 0 && errno == EINTR))
        if (count > 0 && first == 0)
            first = bytes[0];
    if (first != 0)
        emit received(first);
}
