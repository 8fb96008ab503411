#pragma once
// Where the program's window comes from: main builds it after the application object, shows it
// and runs the event loop while it is open, releases the converter object, then destroys it.

#include <QWidget>

#include <memory>

namespace pdcvt {

// Builds the main window, whose construction makes the converter object (its first
// cSingleton<cPdConvert>::GetInstance). Null when the program has no window to show: main then
// enters no event loop.
std::unique_ptr<QWidget> CreateMainWindow();

}  // namespace pdcvt
