#pragma once
// The one instance of a class per process: its constructor registers it, its destructor clears
// the registration, and the first GetInstance makes it on the heap. Not locked: the first call
// comes from the main thread before any other thread can make one.

namespace pdcvt {

template <class T>
class cSingleton {
 public:
  static T* GetInstance() {
    if (s_instance == nullptr) new T();
    return static_cast<T*>(s_instance);
  }
  static void ReleaseInstance() { delete static_cast<T*>(s_instance); }

  cSingleton(const cSingleton&) = delete;
  cSingleton& operator=(const cSingleton&) = delete;

 protected:
  cSingleton() { s_instance = this; }
  ~cSingleton() {
    if (s_instance == this) s_instance = nullptr;
  }

 private:
  // The base, not T: the derived part is not built yet when the base registers it.
  static inline cSingleton* s_instance = nullptr;
};

}  // namespace pdcvt
