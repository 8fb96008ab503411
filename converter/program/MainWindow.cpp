#include "MainWindow.h"

#include "PdConvert.h"

namespace pdcvt {

std::unique_ptr<QWidget> CreateMainWindow() {
  // No window yet: the converter object is made where the window's constructor would make it,
  // so the program still reads its settings, binds the library and tears down in order.
  cSingleton<cPdConvert>::GetInstance();
  return nullptr;
}

}  // namespace pdcvt
