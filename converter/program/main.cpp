#include "MainWindow.h"

#include "PdConvert.h"
#include "TerminationSignal.h"

#include <QApplication>
#include <QTextCodec>

int main(int argc, char** argv) {
  // First, so that a session ending at any moment still closes the window in order.
  pdcvt::CatchTerminationSignals();
  // A second instance for the same data folder ends at once: no window, no setting touched.
  if (pdcvt::IsAlreadyRunning()) return 0;
  QApplication application(argc, argv);
  // Looked up but never made the locale codec, which would change the bytes of file names;
  // Qt strings and narrow text cross as UTF-8.
  [[maybe_unused]] QTextCodec* const chinese = QTextCodec::codecForName("gb2312");

  std::unique_ptr<QWidget> window = pdcvt::CreateMainWindow();
  int result = 0;
  if (window != nullptr) {
    pdcvt::CloseOnTerminationSignal(window.get());
    window->show();
    result = application.exec();
  }
  // Frees the model library and writes the settings, before the window goes.
  pdcvt::cSingleton<pdcvt::cPdConvert>::ReleaseInstance();
  window.reset();
  return result;
}
