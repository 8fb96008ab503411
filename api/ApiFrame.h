#pragma once
// The frame of every exported function: the checks of the argument shapes, which throw one
// exception type carrying the result code before anything changes, and the one wrapper that
// turns whatever leaves the work into a result.

#include "Exception.h"
#include "plandrix/PDTypes.h"

#include <cstddef>
#include <exception>
#include <new>
#include <type_traits>

class CCamera;
class CEntity;
class COptionsManager;

namespace plandrix::pdapi {

// A failed check or a refusal of the work, with its code. Not a std::exception, so that the
// wrapper's order cannot mistake it for a failure of the core.
class ResultError {
 public:
  explicit constexpr ResultError(PDResult code) noexcept : m_code(code) {}
  constexpr PDResult Code() const noexcept { return m_code; }

 private:
  PDResult m_code;
};

[[noreturn]] inline void Fail(PDResult code) { throw ResultError(code); }

// --- checks of the shapes ------------------------------------------------------------------------
// Each throws its code; none changes anything.

// The reference the function acts on: 2 when invalid.
template <class Ref>
void CheckSubject(const Ref& subject) {
  if (subject.ptr == nullptr) Fail(PD_ERROR_INVALID_INPUT);
}
// The pointer that receives the result: 3 when null.
inline void CheckOutput(const void* output) {
  if (output == nullptr) Fail(PD_ERROR_NULL_POINTER_OUTPUT);
}
// A required input pointer: 1 when null.
inline void CheckInput(const void* input) {
  if (input == nullptr) Fail(PD_ERROR_NULL_POINTER_INPUT);
}
// The address of a string or typed value the caller made: 3 when null, 4 when it is invalid.
template <class Ref>
void CheckInterfaceOutput(const Ref* output) {
  if (output == nullptr) Fail(PD_ERROR_NULL_POINTER_OUTPUT);
  if (output->ptr == nullptr) Fail(PD_ERROR_INVALID_OUTPUT);
}
// The output reference of a creating function: 3 when null, 5 when it already holds an object.
template <class Ref>
void CheckCreate(const Ref* output) {
  if (output == nullptr) Fail(PD_ERROR_NULL_POINTER_OUTPUT);
  if (output->ptr != nullptr) Fail(PD_ERROR_OVERWRITE_VALID);
}
// The address given to a release function: 1 when null, 2 when the reference is invalid.
template <class Ref>
void CheckRelease(const Ref* reference) {
  if (reference == nullptr) Fail(PD_ERROR_NULL_POINTER_INPUT);
  if (reference->ptr == nullptr) Fail(PD_ERROR_INVALID_INPUT);
}

// --- references ----------------------------------------------------------------------------------
// An entity reference of any family holds the address of the entity's CEntity part.

inline CEntity* EntityAt(const void* pointer) noexcept {
  return static_cast<CEntity*>(const_cast<void*>(pointer));
}
template <class Ref>
CEntity* EntityOf(const Ref& reference) noexcept {
  return EntityAt(reference.ptr);
}
template <class Ref>
Ref EntityRef(const CEntity* entity) noexcept {
  return Ref{const_cast<CEntity*>(entity)};
}
// Interface objects: the reference holds the object's address.
template <class Object, class Ref>
Object* ObjectOf(const Ref& reference) noexcept {
  return static_cast<Object*>(reference.ptr);
}

// --- model parts that are no entities -----------------------------------------------------------
// An options-manager reference holds the COptionsManager's address (cameras: PresentationRefs.h).

inline COptionsManager* OptionsManagerOf(const PDOptionsManagerRef& reference) noexcept {
  return static_cast<COptionsManager*>(reference.ptr);
}
inline PDOptionsManagerRef OptionsManagerRef(COptionsManager* manager) noexcept { return PDOptionsManagerRef{manager}; }

// --- the wrapper ---------------------------------------------------------------------------------

// Runs the checks and the work of one exported function. The work returns nothing (success) or
// a PDResult. A ResultError gives its own code; every other exception 11.
template <class Work>
PDResult Run(Work&& work) noexcept {
  try {
    if constexpr (std::is_void_v<decltype(work())>) {
      work();
      return PD_ERROR_NONE;
    } else {
      return work();
    }
  } catch (const ResultError& error) {
    return error.Code();
  } catch (const std::bad_alloc&) {
    return PD_ERROR_UNKNOWN_EXCEPTION;
  } catch (kestor::mfc::CException* exception) {
    exception->Delete();
    return PD_ERROR_UNKNOWN_EXCEPTION;
  } catch (const std::exception&) {
    return PD_ERROR_UNKNOWN_EXCEPTION;
  } catch (...) {
    return PD_ERROR_UNKNOWN_EXCEPTION;
  }
}

// The getter of one value of an entity: subject 2, out 3; then *out = read(entity as Object).
template <class Object, class Ref, class Out, class Read>
PDResult ReadOfEntity(const Ref& subject, Out* out, Read&& read) noexcept {
  return Run([&] {
    CheckSubject(subject);
    CheckOutput(out);
    const Out result = read(*static_cast<const Object*>(EntityOf(subject)));
    *out = result;
  });
}

// The getter of an entity's list: subject 2, array or count 3; then `walk(entity as Object, take)`
// hands items to `take` until it answers false, which it does once `len` items are written.
// The slots after the written ones are left as they were.
template <class Object, class Ref, class ItemRef, class Walk>
PDResult ListOfEntity(const Ref& subject, std::size_t len, ItemRef items[], std::size_t* count, Walk&& walk) {
  return Run([&] {
    CheckSubject(subject);
    CheckOutput(items);
    CheckOutput(count);
    std::size_t written = 0;
    if (len > 0) {
      walk(*static_cast<const Object*>(EntityOf(subject)), [&](const CEntity* item) {
        items[written++] = EntityRef<ItemRef>(item);
        return written < len;
      });
    }
    *count = written;
  });
}

}  // namespace plandrix::pdapi
