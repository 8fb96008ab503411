/*
 * Turns a termination signal into ordinary event-loop work: the handler writes a byte to a pipe,
 * and a notifier on its read end then closes the window.
 */
#include "TerminationSignal.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QWidget>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace pdcvt {

namespace termination_signal_detail {

int g_pipe[2] = {-1, -1};

void OnSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);  // the only safe thing here
  // The interrupted code may still have to read its errno, which write can change.
  errno = saved;
}

}  // namespace termination_signal_detail

void CatchTerminationSignals() {
  using termination_signal_detail::g_pipe;
  // Without a pipe no handler is installed, so the signals keep their former action.
  if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action = {};
  action.sa_handler = termination_signal_detail::OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

void CloseOnTerminationSignal(QWidget* window) {
  using termination_signal_detail::g_pipe;
  if (g_pipe[0] < 0 || window == nullptr) return;
  auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, window);
  QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
    char bytes[16];
    // Non-blocking reads empty the pipe; a byte left in it would activate the notifier again.
    while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
    window->close();
    QCoreApplication::quit();  // a dialog's own loop too
  });
}

}  // namespace pdcvt
