// Engine error codes, the message table and the engine exception.
//
// An engine error code is a small positive number (1..188) that selects one
// English message text. Operations that report by result return 0 for success
// and the negated code for failure; EVnlEngine and the message table use the
// positive code.
//
// The message table is process-wide: VnlLoadMessages fills it at engine
// start-up and VnlFreeMessages empties it at shut-down, while no session runs.
// In between it is read-only and read without locks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/Exception.h"

constexpr int VnlMaxErrorCode = 188;
// A text stored in the table is cut to this many characters.
constexpr size_t VnlMaxMessageLength = 255;

// The engine exception: an error code and the argument of its message text.
// Its own message is "Code = <code>, Description = <description>".
class EVnlEngine : public Exception {
public:
  EVnlEngine(int16_t Code, std::u16string Description);
  int16_t ErrorCode() const { return FErrorCode; }
  const std::u16string& Description() const { return FDescription; }

private:
  int16_t FErrorCode;
  std::u16string FDescription;
};

// Raised by QxPrecondition when a caller breaks a routine's precondition.
class EqxPreconditionFailed : public Exception {
public:
  explicit EqxPreconditionFailed(const std::string& Message) : Exception(Message) {}
};

[[noreturn]] void VnlRaiseError(int16_t Code, const std::u16string& Description);

// The built-in English text of a code; empty for a code without one.
std::string_view VnlDefaultMessage(int Code);

// Stores a copy of Text (cut to VnlMaxMessageLength) as the text of Code;
// a code outside 1..VnlMaxErrorCode is ignored.
void VnlSetMessage(int Code, std::string_view Text);
// Fills every slot that has a text with its built-in text.
void VnlLoadMessages();
// Empties every slot.
void VnlFreeMessages();

// The code's text with its "%s" replaced by Argument (the argument is copied
// literally, never interpreted). A code outside 1..188 or without text gives
// the empty text.
std::string VnlFormatErrorMessage(int Code, std::string_view Argument);
std::u16string VnlFormatErrorMessage(int Code, std::u16string_view Argument);

// A negative result passes unchanged; zero and every count become 0.
constexpr int32_t QxErrorCodeOf(int32_t Result) { return Result < 0 ? Result : 0; }

// Raises EqxPreconditionFailed with Message when Condition is false.
inline void QxPrecondition(bool Condition, std::string_view Message) {
  if (!Condition) throw EqxPreconditionFailed(std::string(Message));
}
// A diagnostic check that never raises.
inline void QxCheck(bool /*Condition*/, std::string_view /*Message*/) {}
