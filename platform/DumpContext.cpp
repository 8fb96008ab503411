/*
 * Turns each value into text with a format chosen by the argument's type and passes it to
 * DebugPrint. The class keeps no state, and its operators return the same object so that calls can
 * be chained. No separator or line break is added: the integers 1 and 2 come out as "12".
 */
#include "DumpContext.h"

#include "DebugOutput.h"

namespace kestor::mfc {

using utils::DebugPrint;

CDumpContext& CDumpContext::operator<<(int32_t value) {
  DebugPrint(u"%d", value);
  return *this;
}

CDumpContext& CDumpContext::DumpLong(int32_t value) {
  DebugPrint(u"%ld", value);
  return *this;
}

CDumpContext& CDumpContext::operator<<(uint32_t value) {
  DebugPrint(u"%x", value);
  return *this;
}

CDumpContext& CDumpContext::operator<<(float value) {
  DebugPrint(u"%f", static_cast<double>(value));
  return *this;
}

CDumpContext& CDumpContext::operator<<(double value) {
  DebugPrint(u"%lf", value);
  return *this;
}

CDumpContext& CDumpContext::operator<<(const char* text) {
  // With the Windows meanings, %S in a wide format takes a narrow string; a null pointer prints
  // nothing.
  DebugPrint(u"%S", text != nullptr ? text : "");
  return *this;
}

CDumpContext& CDumpContext::operator<<(const char16_t* text) {
  DebugPrint(u"%s", text != nullptr ? text : u"");
  return *this;
}

CDumpContext& CDumpContext::operator<<(const geometry::CPoint3d& point) {
  DebugPrint(u"(%.2f, %.2f, %.2f)", point.x, point.y, point.z);
  return *this;
}

CDumpContext& CDumpContext::operator<<(const geometry::CVector3d& vector) {
  DebugPrint(u"[%.4f, %.4f, %.4f]", vector.x, vector.y, vector.z);
  return *this;
}

CDumpContext& CDumpContext::operator<<(const CObject*) {
  DebugPrint(u"Only available in Debug build");
  return *this;
}

}  // namespace kestor::mfc
