#pragma once
// Tables for the value-structure functions over the opened library: a row is a call, the code
// it must give, and either the output it must write or, on failure, the proof that the output
// is as it was. Outputs start as a byte pattern no function writes, so that an untouched output
// is seen byte for byte.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "LoadedLibrary.h"

namespace value_tables {

// A bool output seen as its byte: exactly 1 or 0 when written, the pattern when not.
struct Flag {
  unsigned char byte;
};
inline bool* AsBool(Flag* flag) { return reinterpret_cast<bool*>(&flag->byte); }
inline constexpr Flag kTrue{1};
inline constexpr Flag kFalse{0};

// How doubles are compared: the same value (a NaN matches a NaN, -0 matches 0), the same bits, or
// within a positive distance.
inline constexpr double kSame = 0.0;
inline constexpr double kBits = -1.0;

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

template <class T>
T Pattern() {
  T value;
  std::memset(static_cast<void*>(&value), 0x5A, sizeof value);
  return value;
}

template <class T>
std::vector<double> Doubles(const T& value) {
  static_assert(sizeof(T) % sizeof(double) == 0, "a structure of doubles");
  std::vector<double> numbers(sizeof(T) / sizeof(double));
  std::memcpy(numbers.data(), &value, sizeof(T));
  return numbers;
}

inline bool SameDouble(double got, double want, double match) {
  if (match == kBits) return std::memcmp(&got, &want, sizeof got) == 0;
  if (std::isnan(want)) return std::isnan(got);
  if (match == kSame) return got == want;
  return std::fabs(got - want) <= match;
}

template <class T>
bool Matches(const T& got, const T& want, double match) {
  if constexpr (std::is_same_v<T, Flag>) {
    return got.byte == want.byte;
  } else {
    const std::vector<double> g = Doubles(got), w = Doubles(want);
    for (std::size_t i = 0; i < g.size(); ++i) {
      if (!SameDouble(g[i], w[i], match)) return false;
    }
    return true;
  }
}

template <class T>
std::string Describe(const T& value) {
  if constexpr (std::is_same_v<T, Flag>) {
    return "byte " + std::to_string(value.byte);
  } else {
    std::string text;
    char number[40];
    for (double d : Doubles(value)) {
      std::snprintf(number, sizeof number, "%s%.17g", text.empty() ? "" : ", ", d);
      text += number;
    }
    return "(" + text + ")";
  }
}

template <class T>
bool SameBytes(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// One call of a table. `start` is the value an in-and-out argument holds before the call; other
// outputs start as the pattern.
template <class T>
struct Row {
  std::string what;
  std::function<PDResult(T*)> call;
  PDResult code;
  T expected{};
  double match = kSame;
  std::optional<T> start{};
};

template <class T>
void CheckRows(const char* function, const std::vector<Row<T>>& rows) {
  for (const Row<T>& row : rows) {
    SCOPED_TRACE(std::string(function) + ": " + row.what);
    const T start = row.start ? *row.start : Pattern<T>();
    T slot = start;
    EXPECT_EQ(row.call(&slot), row.code);
    if (row.code == PD_ERROR_NONE) {
      EXPECT_TRUE(Matches(slot, row.expected, row.match))
          << "got " << Describe(slot) << ", expected " << Describe(row.expected);
    } else {
      EXPECT_TRUE(SameBytes(slot, start)) << "the failed call wrote " << Describe(slot);
    }
  }
}

// One check of a function: which pointer argument (by position) and the code when it is null.
struct Step {
  std::size_t argument;
  PDResult code;
};

template <class P>
P* Or(bool null, P* pointer) {
  return null ? nullptr : pointer;
}

// For each step: that pointer null together with every pointer checked after it gives the step's
// code (so the earlier check wins), and that pointer null alone gives it too; the output is
// untouched every time. `call(nulls, out)` passes the arguments, each null where nulls says.
template <std::size_t N, class T, class Call>
void CheckOrder(const char* function, const std::vector<Step>& order, Call call) {
  for (std::size_t k = 0; k < order.size(); ++k) {
    for (bool alone : {false, true}) {
      std::array<bool, N> nulls{};
      const std::size_t end = alone ? k + 1 : order.size();
      for (std::size_t j = k; j < end; ++j) nulls[order[j].argument] = true;
      const T start = Pattern<T>();
      T slot = start;
      EXPECT_EQ(call(nulls, &slot), order[k].code)
          << function << ": argument " << order[k].argument << (alone ? " null alone" : " null with the later ones");
      EXPECT_TRUE(SameBytes(slot, start)) << function << ": a failed check wrote the output";
    }
  }
}

inline bool* Slot(Flag* flag) { return AsBool(flag); }
template <class T>
T* Slot(T* out) {
  return out;
}

// --- the common shapes -----------------------------------------------------------------------------

// f(first, further, out): first 1, out 3, further 1.
template <class Out, class F, class A, class B>
void BinaryOrder(const char* function, F* f, A a, B b) {
  CheckOrder<3, Out>(
      function, {{0, PD_ERROR_NULL_POINTER_INPUT}, {2, PD_ERROR_NULL_POINTER_OUTPUT}, {1, PD_ERROR_NULL_POINTER_INPUT}},
      [&](const std::array<bool, 3>& n, Out* out) { return f(Or(n[0], &a), Or(n[1], &b), Or(n[2], Slot(out))); });
}
// f(input, out): input 1, out 3. Also the transformation applied to a value in place.
template <class Out, class F, class A>
void UnaryOrder(const char* function, F* f, A a) {
  CheckOrder<2, Out>(function, {{0, PD_ERROR_NULL_POINTER_INPUT}, {1, PD_ERROR_NULL_POINTER_OUTPUT}},
                     [&](const std::array<bool, 2>& n, Out* out) { return f(Or(n[0], &a), Or(n[1], Slot(out))); });
}
// f(value), the value changed in place: 1.
template <class T, class F>
void InPlaceOrder(const char* function, F* f) {
  CheckOrder<1, T>(function, {{0, PD_ERROR_NULL_POINTER_INPUT}},
                   [&](const std::array<bool, 1>& n, T* value) { return f(Or(n[0], value)); });
}

template <class Out, class F, class A, class B>
Row<Out> Binary(std::string what, F* f, A a, B b, PDResult code, Out want = {}, double match = kSame) {
  return {std::move(what), [=](Out* out) { return f(&a, &b, Slot(out)); }, code, want, match};
}
template <class Out, class F, class A>
Row<Out> Unary(std::string what, F* f, A a, PDResult code, Out want = {}, double match = kSame) {
  return {std::move(what), [=](Out* out) { return f(&a, Slot(out)); }, code, want, match};
}
// f(value) on a value that goes in and comes out.
template <class T, class F>
Row<T> InPlace(std::string what, F* f, T value, PDResult code, T want = {}, double match = kSame) {
  return {std::move(what), [=](T* slot) { return f(slot); }, code, want, match, value};
}
// f(transformation, value) on a value that goes in and comes out.
template <class T, class F, class X>
Row<T> Applied(std::string what, F* f, X transformation, T value, PDResult code, T want = {}, double match = kSame) {
  return {std::move(what), [=](T* slot) { return f(&transformation, slot); }, code, want, match, value};
}

// The library for a whole suite, and its functions by name.
class Library {
 public:
  static void Open() { s_library = new loaded_library::LoadedLibrary; }
  static void Close() {
    delete s_library;
    s_library = nullptr;
  }
  static const loaded_library::LoadedLibrary& Get() { return *s_library; }

 private:
  static inline loaded_library::LoadedLibrary* s_library = nullptr;
};

// A suite that runs over the opened library.
class LibrarySuite : public testing::Test {
 protected:
  static void SetUpTestSuite() { Library::Open(); }
  static void TearDownTestSuite() { Library::Close(); }
};

// The codes the tables expect, by short name.
constexpr PDResult kOk = PD_ERROR_NONE;
constexpr PDResult kNullIn = PD_ERROR_NULL_POINTER_INPUT;
constexpr PDResult kNullOut = PD_ERROR_NULL_POINTER_OUTPUT;
constexpr PDResult kRange = PD_ERROR_OUT_OF_RANGE;
constexpr PDResult kArgument = PD_ERROR_INVALID_ARGUMENT;

template <class Function>
Function* Require(Function* function, const char* name) {
  if (function == nullptr) throw std::runtime_error(std::string("not exported: ") + name);
  return function;
}

}  // namespace value_tables

// The function of that name from the suite's library, typed as the header declares it.
#define PD_VALUE_FUNCTION(name) value_tables::Require(PD_FUNCTION(value_tables::Library::Get(), name), #name)

namespace value_tables {

// The UTF-8 text of an interface string, as a test compares it (up to 255 bytes).
inline std::string Utf8Of(PDStringRef text) {
  char buffer[256] = {};
  size_t count = 0;
  EXPECT_EQ(PD_VALUE_FUNCTION(PDStringGetUTF8)(text, sizeof buffer, buffer, &count), PD_ERROR_NONE);
  return buffer;
}

}  // namespace value_tables
