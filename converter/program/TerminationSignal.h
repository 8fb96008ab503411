#pragma once
// Ending the session (SIGTERM, SIGINT, SIGHUP) closes the window the ordinary way, so the chosen
// version and the settings are still written, as when the user closes it.

class QWidget;

namespace pdcvt {

// Installs the handlers; a signal that comes before the window exists waits for it.
void CatchTerminationSignals();
// From now on a caught signal closes `window` and ends the event loops.
void CloseOnTerminationSignal(QWidget* window);

}  // namespace pdcvt
