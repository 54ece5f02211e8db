// Root of the system's exception hierarchy.
//
// Every exception the system raises derives from Exception and carries a
// message. The engine's EVnlEngine, the dataset layer's errors and the
// measurement core's errors derive from it; ERangeError, EIntOverflow and
// EConvertError are the general range, overflow and conversion errors.
#pragma once

#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// A value outside the range of its target type or an index outside its list.
class ERangeError : public Exception {
public:
  explicit ERangeError(const std::string& message = "Range check error") : Exception(message) {}
};

// Integer arithmetic that would overflow.
class EIntOverflow : public Exception {
public:
  explicit EIntOverflow(const std::string& message = "Integer overflow") : Exception(message) {}
};

// A text that does not convert to the requested value.
class EConvertError : public Exception {
public:
  explicit EConvertError(const std::string& message) : Exception(message) {}
};
