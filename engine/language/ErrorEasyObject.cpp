/*
 * Implements the language's "Exception" object and its class. The class is built from a
 * three-entry member table, and each object holds an error code and a text. SetError fills that
 * pair, and Clear resets it to 0 and an empty text. CallMember answers a member number by pushing
 * the matching value onto the caller's frame.
 */
#include "engine/language/ErrorEasyObject.h"

#include "engine/language/UserStackBuilder.h"
#include "engine/storage/VnlError.h"

namespace {

const TEasyMemberRecord kExceptionMembers[] = {
    {"Number", "Nummer", "", "Integer", "The engine error code.", 0, 1},
    {"Description", "Beschreibung", "", "String", "The argument text of the error.", 0, 1},
    {"Message", "Meldung", "", "String", "The error message.", 0, 1},
};

}  // namespace

int TErrorEasyObject::CallMember(int memberNo, TUserStackBuilder& frame, int, int) {
  switch (memberNo) {
    case 1:
      frame.PushInt64(ErrorCode);
      break;
    case 2:
      frame.PushString(Description);
      break;
    case 3:
      // Only codes 1 to 188 get a formatted message. Any other code, including the 0 that Clear
      // leaves, pushes an empty string.
      if (ErrorCode >= 1 && ErrorCode <= 188)
        frame.PushString(VnlFormatErrorMessage(ErrorCode, Description));
      else
        frame.PushString(u"");
      break;
    // An unknown member number pushes nothing, yet the call still answers 0.
    default:
      break;
  }
  return 0;
}

void TErrorEasyObject::Clear() {
  ErrorCode = 0;
  Description.clear();
}

void TErrorEasyObject::SetError(int16_t code, const std::u16string& text) {
  ErrorCode = code;
  Description = text;
}

TExceptionObjectClass::TExceptionObjectClass()
    : TEasyObjectClass("Exception", EasyBuildMembers(kExceptionMembers, 3)) {}

std::unique_ptr<TEasyObject> TExceptionObjectClass::CreateObject(int16_t sessionNo, int16_t classId) {
  return std::make_unique<TErrorEasyObject>(classId, sessionNo);
}
