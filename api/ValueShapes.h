#pragma once
// The shapes of the value-structure functions: the first input 1, the output 3, each further
// input 1, then the work, which may refuse with its own code. Every input is read before the
// output is written, so an output may be the same structure as an input.

#include "ApiFrame.h"

namespace plandrix::pdapi {

// first input, further input, output: *out = work(*a, *b).
template <class A, class B, class Out, class Work>
PDResult BinaryValue(const A* a, const B* b, Out* out, Work&& work) noexcept {
  return Run([&] {
    CheckInput(a);
    CheckOutput(out);
    CheckInput(b);
    const auto result = work(*a, *b);
    *out = result;
  });
}

// input, output: *out = work(*a).
template <class A, class Out, class Work>
PDResult UnaryValue(const A* a, Out* out, Work&& work) noexcept {
  return Run([&] {
    CheckInput(a);
    CheckOutput(out);
    const auto result = work(*a);
    *out = result;
  });
}

// A value changed in place, checked as an input: *value = work(*value).
template <class Value, class Work>
PDResult InPlaceValue(Value* value, Work&& work) noexcept {
  return Run([&] {
    CheckInput(value);
    const Value result = work(*value);
    *value = result;
  });
}

// A transformation applied to a value in place, the value checked as the output.
template <class Transformation, class Value, class Work>
PDResult TransformValue(const Transformation* transformation, Value* value, Work&& work) noexcept {
  return Run([&] {
    CheckInput(transformation);
    CheckOutput(value);
    const Value result = work(*transformation, *value);
    *value = result;
  });
}

// A value built from nothing but numbers.
template <class Out, class Work>
PDResult BuildValue(Out* out, Work&& work) noexcept {
  return Run([&] {
    CheckOutput(out);
    const Out result = work();
    *out = result;
  });
}

}  // namespace plandrix::pdapi
