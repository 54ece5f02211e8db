// Checked arithmetic: raise EIntOverflow or ERangeError instead of wrapping.
#pragma once

#include <concepts>
#include <limits>
#include <utility>

#include "platform/base/Exception.h"

template <std::integral T>
T CheckedAdd(T a, T b) {
  T r;
  if (__builtin_add_overflow(a, b, &r)) throw EIntOverflow();
  return r;
}

template <std::integral T>
T CheckedSub(T a, T b) {
  T r;
  if (__builtin_sub_overflow(a, b, &r)) throw EIntOverflow();
  return r;
}

template <std::integral T>
T CheckedMul(T a, T b) {
  T r;
  if (__builtin_mul_overflow(a, b, &r)) throw EIntOverflow();
  return r;
}

// Narrowing conversion that raises ERangeError when the value does not fit.
template <std::integral To, std::integral From>
To CheckedNarrow(From v) {
  if (!std::in_range<To>(v)) throw ERangeError();
  return static_cast<To>(v);
}
