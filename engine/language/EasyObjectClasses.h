// Object classes of the engine language: the process-wide class registry,
// class and object base classes with their member descriptions, and the
// signatures of the built-in routines.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TUserStackBuilder;

struct TEasyMemberSignature {
  std::string Name;
  int16_t Type = 0;        // value type code of the language
  int16_t Flags = 0;       // 2: passed by reference
  int32_t Dimensions = 0;  // array dimensions, 0 for a scalar
};

struct TMemberAttributes {
  int16_t Code = 0;  // built-in routines: group * 256 + code (as a 16-bit word)
  std::string Name;
  std::string AltName;
  uint8_t IsProperty = 0;
  uint8_t Reserved = 0;
  uint8_t IsClassMember = 0;
  std::vector<TEasyMemberSignature> Signature;  // [0] result, [1..n] parameters
  int32_t RequiredArguments = 0;
  std::string Description;
};

// One member as a class's table declares it.
struct TEasyMemberRecord {
  const char* Name;
  const char* AltName;
  const char* Parameters;
  const char* Result;
  const char* Description;
  int32_t RequiredArguments;
  int32_t Flags;  // bit 0: property, bit 1: class member
};

class TEasyObject {
public:
  int16_t ClassId = 0;
  int16_t Handle = 0;
  int16_t SessionNo = 0;

  TEasyObject(int16_t classId, int16_t sessionNo) : ClassId(classId), SessionNo(sessionNo) {}
  virtual ~TEasyObject() = default;
  virtual int CallMember(int memberNo, TUserStackBuilder& frame, int flag, int mode);
};

class TEasyObjectClass {
public:
  std::string Name;        // at most 255 characters; ':' first marks a built-in class
  std::string ParentName;  // empty: no parent
  std::vector<TMemberAttributes> Members;

  // Raises EVnlEngine 45 when a member name is no valid declaration name.
  TEasyObjectClass(const std::string& name, std::vector<TMemberAttributes> members,
                   const std::string& parentName = {});
  virtual ~TEasyObjectClass() = default;

  virtual int MemberCount() const { return static_cast<int>(Members.size()); }
  virtual bool GetMember(int memberNo, TMemberAttributes& attributes) const;
  virtual std::unique_ptr<TEasyObject> CreateObject(int16_t sessionNo, int16_t classId) = 0;
};

// Turns member records into member attributes (parameter texts parsed).
std::vector<TMemberAttributes> EasyBuildMembers(const TEasyMemberRecord* records, int count);

// Registry. Class ids are 1000 + position.
int RegisterClass(std::unique_ptr<TEasyObjectClass> cls);
int FindClass(const std::string& name);
TEasyObjectClass* GetClass(int classId);
int ClassCount();
void UnregisterClass(const std::string& name);
bool GetMemberAttributes(int classId, int memberNo, TMemberAttributes& attributes);

// Class queries of the compiler and the interpreter.
int FindEasyClass(const std::string& name);
int GetParentClassId(int classId);
bool IsDerivedFrom(int classId, int ancestorId);
bool IsValidClassId(int classId);
int FindMemberIndex(int classId, const std::string& name);
bool HasMember(int classId, int memberNo);
int FindBuiltinMember(const std::string& name);
bool IsValidBuiltinMember(int code);
bool GetBuiltinMemberAttributes(int code, TMemberAttributes& attributes);
int TypeNameToEasyType(const std::string& name);
int FindUserAggregateClass(const std::string& name);
// Signature of a built-in routine; empty attributes (Code 0, no name) when none.
TMemberAttributes GetRoutineAttributes(uint8_t group, uint8_t code);

// Start-up and shutdown of the language's registry and routine signatures.
void EasyParsInitialize();
void EasyParsFinalize();
