// The language's error object ("Exception") and its class.
#pragma once

#include <string>

#include "engine/language/EasyObjectClasses.h"

class TErrorEasyObject : public TEasyObject {
public:
  int16_t ErrorCode = 0;
  std::u16string Description;

  using TEasyObject::TEasyObject;
  // Member 1 Number, 2 Description, 3 Message: the result is pushed onto the frame.
  int CallMember(int memberNo, TUserStackBuilder& frame, int flag, int mode) override;
  void Clear();
  void SetError(int16_t code, const std::u16string& text);
};

class TExceptionObjectClass : public TEasyObjectClass {
public:
  TExceptionObjectClass();
  std::unique_ptr<TEasyObject> CreateObject(int16_t sessionNo, int16_t classId) override;
};
