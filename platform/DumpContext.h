#pragma once
// The object layer's dump facility: each operation appends one value to the debugger output
// (DebugPrint), in a fixed format per kind. Nothing in the library calls it; it serves people
// looking at objects from a debugger.

#include "Object.h"
#include "Point3d.h"
#include "UString.h"
#include "Vector3d.h"

#include <cstdint>

namespace kestor::mfc {

class CDumpContext {
 public:
  CDumpContext& operator<<(int32_t value);   // "%d"
  CDumpContext& operator<<(uint32_t value);  // "%x"
  CDumpContext& operator<<(float value);     // "%f"
  CDumpContext& operator<<(double value);    // "%lf"
  CDumpContext& operator<<(const char* text);      // "%S"
  CDumpContext& operator<<(const char16_t* text);  // "%s"
  CDumpContext& operator<<(const utils::kestor_ustring& text) { return *this << text.c_str(); }
  CDumpContext& operator<<(const geometry::CPoint3d& point);    // "(%.2f, %.2f, %.2f)"
  CDumpContext& operator<<(const geometry::CVector3d& vector);  // "[%.4f, %.4f, %.4f]"
  // Object contents are dumped only by debug builds of the system; this answers so.
  CDumpContext& operator<<(const CObject* object);
  CDumpContext& operator<<(const CObject& object) { return *this << &object; }
  // A 32-bit "long" of the stored formats: "%ld".
  CDumpContext& DumpLong(int32_t value);
  // "%x"
  CDumpContext& DumpHex(uint32_t value) { return *this << value; }
};

}  // namespace kestor::mfc
