/*
 * Keeps a process-wide registry of language object classes and a table of built-in routine
 * signatures, and answers the compiler's and interpreter's questions about classes, members and
 * type names. A class at registry position i has id 1000 + i. Unregistering only empties a slot,
 * so the other ids stay put, and the next registration reuses the first empty slot. Member numbers
 * run along the inheritance chain: the class's own members come first, then its parent's, and the
 * parent is found by name through FindClass. EasyParsInitialize builds the routine table once from
 * the reserved-word table, EasyParsFinalize frees both tables, and parameter texts are parsed by
 * TEasyParser into signature entries placed after the result entry.
 */
#include "engine/language/EasyObjectClasses.h"

#include "engine/language/EasyParser.h"
#include "engine/language/VnlReservedWords.h"
#include "engine/storage/VnlCollation.h"
#include "engine/storage/VnlError.h"

namespace {

// Id 0 lies below this base, so functions here can use 0 to mean "no class".
constexpr int kFirstClassId = 1000;
// IsValidClassId accepts this id without a registered class, and IsDerivedFrom treats it as an
// ancestor of every class while it derives from no class other than itself.
constexpr int kAnyObjectClassId = 32;
// A built-in member code is registry position * 110 + zero-based member index; e.g. member index 5
// of the class at position 2 gives 225.
constexpr int kBuiltinStride = 110;

// The registry: positions hold a class or nothing (an unregistered class).
std::vector<std::unique_ptr<TEasyObjectClass>>* gClasses = nullptr;
// Signatures of the built-in routines, one entry per function row of the
// reserved-word table (entries of rows that give no signature stay empty).
std::vector<TMemberAttributes>* gRoutines = nullptr;

// Creates the registry on first use; lookups that read gClasses directly report "not found" until
// it exists.
std::vector<std::unique_ptr<TEasyObjectClass>>& Classes() {
  if (!gClasses) gClasses = new std::vector<std::unique_ptr<TEasyObjectClass>>();
  return *gClasses;
}

bool SameName(const std::string& a, const std::string& b) {
  return VnlCollate(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), 0) == 0;
}

// A declaration name has 1 to 40 characters, starts with a letter and continues with letters,
// digits, '-' or '_'. Characters are upper-cased before the letter test, so lower case passes too,
// and four Latin-1 codes besides A–Z also count as letters.
bool IsDeclarationName(const std::string& name) {
  if (name.empty() || name.size() > 40) return false;
  auto letter = [](unsigned char c) {
    c = static_cast<unsigned char>(VnlUpCaseLatin1(static_cast<char>(c)));
    return (c >= 'A' && c <= 'Z') || c == 0xC4 || c == 0xD6 || c == 0xDC || c == 0xDF;
  };
  if (!letter(static_cast<unsigned char>(name[0]))) return false;
  for (size_t i = 1; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (!(letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_')) return false;
  }
  return true;
}

// Parses a declaration-style parameter text into signature entries 1..n.
// Raises EParser when the text does not parse.
void AddParameters(const std::string& text, std::vector<TEasyMemberSignature>& signature) {
  // An empty text adds nothing, leaving only the result entry that the caller pushed.
  if (text.empty()) return;
  TEasyParser parser;
  // SetInput keeps only a pointer; text is the caller's string and stays alive for the whole
  // parse.
  parser.SetInput(text);
  parser.StartParse();
  std::vector<TEasyParameter> list;
  parser.ParseParameterList(list);
  // Anything left after the list, e.g. a stray ")", makes the whole text invalid, with the same
  // code 102 that the parser uses for an unexpected token.
  if (parser.Token != etkEnd) throw EParser(102, "", parser.Line, parser.Column, parser.LineText);
  for (const TEasyParameter& p : list) {
    TEasyMemberSignature s;
    s.Name = p.Name;
    s.Type = p.Type;
    s.Flags = p.IsVar ? 2 : 0;
    s.Dimensions = p.DimensionCount;
    signature.push_back(s);
  }
}

const TEasyObjectClass* ClassAt(int classId) { return GetClass(classId); }

// E.g. group 1, code 5 gives 1 * 256 + 5 = 261, the value compared against
// TMemberAttributes::Code.
int16_t RoutineCode(uint8_t group, uint8_t code) {
  return static_cast<int16_t>(static_cast<uint16_t>(group * 256 + code));
}

}  // namespace

int TEasyObject::CallMember(int, TUserStackBuilder&, int, int) { return 0; }

// Names and parent names longer than 255 characters are cut to 255. A single member whose name is
// not a valid declaration name raises error 45, so the class is never constructed.
TEasyObjectClass::TEasyObjectClass(const std::string& name, std::vector<TMemberAttributes> members,
                                   const std::string& parentName)
    : Name(name.substr(0, 255)), ParentName(parentName.substr(0, 255)), Members(std::move(members)) {
  for (const TMemberAttributes& m : Members)
    if (!IsDeclarationName(m.Name)) VnlRaiseError(45, std::u16string(m.Name.begin(), m.Name.end()));
}

// memberNo is 1-based and counts only this class's own members, not inherited ones.
bool TEasyObjectClass::GetMember(int memberNo, TMemberAttributes& attributes) const {
  if (memberNo < 1 || memberNo > static_cast<int>(Members.size())) return false;
  attributes = Members[static_cast<size_t>(memberNo - 1)];
  return true;
}

std::vector<TMemberAttributes> EasyBuildMembers(const TEasyMemberRecord* records, int count) {
  std::vector<TMemberAttributes> members;
  for (int i = 0; i < count; ++i) {
    const TEasyMemberRecord& r = records[i];
    TMemberAttributes m;
    m.Name = r.Name;
    // A null AltName falls back to the primary name, so lookups by either name always have two
    // strings to compare.
    m.AltName = r.AltName ? r.AltName : r.Name;
    m.IsProperty = (r.Flags & 1) ? 1 : 0;
    m.IsClassMember = (r.Flags & 2) ? 1 : 0;
    m.RequiredArguments = r.RequiredArguments;
    m.Description = r.Description ? r.Description : "";
    TEasyMemberSignature result;
    // A null or empty result text gives type 0, and a registered class name gives that class's id.
    result.Type = static_cast<int16_t>(TypeNameToEasyType(r.Result ? r.Result : ""));
    m.Signature.push_back(result);
    AddParameters(r.Parameters ? r.Parameters : "", m.Signature);
    members.push_back(std::move(m));
  }
  return members;
}

// Returns 0 for a null class or for a name already registered (compared by collation). Otherwise
// the first empty slot is reused; e.g. with slots [A, empty, C], the new class gets id 1001.
int RegisterClass(std::unique_ptr<TEasyObjectClass> cls) {
  if (!cls || FindClass(cls->Name) != 0) return 0;
  auto& list = Classes();
  for (size_t i = 0; i < list.size(); ++i)
    if (!list[i]) {
      list[i] = std::move(cls);
      return kFirstClassId + static_cast<int>(i);
    }
  list.push_back(std::move(cls));
  return kFirstClassId + static_cast<int>(list.size()) - 1;
}

int FindClass(const std::string& name) {
  if (!gClasses) return 0;
  for (size_t i = 0; i < gClasses->size(); ++i)
    if ((*gClasses)[i] && SameName((*gClasses)[i]->Name, name)) return kFirstClassId + static_cast<int>(i);
  return 0;
}

TEasyObjectClass* GetClass(int classId) {
  // Ids below 1000, such as 0 or 32, and ids past the end give nullptr; an emptied slot gives
  // nullptr through get().
  if (!gClasses || classId < kFirstClassId || classId >= kFirstClassId + static_cast<int>(gClasses->size()))
    return nullptr;
  return (*gClasses)[static_cast<size_t>(classId - kFirstClassId)].get();
}

int ClassCount() { return gClasses ? static_cast<int>(gClasses->size()) : 0; }

void UnregisterClass(const std::string& name) {
  const int id = FindClass(name);
  // Resets the slot without shrinking the vector, so later classes keep their ids.
  if (id != 0) (*gClasses)[static_cast<size_t>(id - kFirstClassId)].reset();
}

// E.g. class B has 3 members and parent A has 2: member 4 gives 4 - 3 = 1, which is A's member 1.
// Member 6 passes both classes, and the next parent id 0 yields no class, so the result is false.
bool GetMemberAttributes(int classId, int memberNo, TMemberAttributes& attributes) {
  int sum = 0;
  int c = classId;
  // The 10000-step guard stops a cyclic parent chain, here and in the similar walks below.
  for (int guard = 0; guard < 10000; ++guard) {
    const TEasyObjectClass* cls = ClassAt(c);
    if (!cls || memberNo - sum < 1) return false;
    if (cls->MemberCount() >= memberNo - sum) return cls->GetMember(memberNo - sum, attributes);
    sum += cls->MemberCount();
    c = GetParentClassId(c);
  }
  return false;
}

int FindEasyClass(const std::string& name) { return FindClass(name); }

int GetParentClassId(int classId) {
  const TEasyObjectClass* cls = ClassAt(classId);
  if (!cls || cls->ParentName.empty()) return 0;
  return FindClass(cls->ParentName);
}

bool IsDerivedFrom(int classId, int ancestorId) {
  if (ancestorId == kAnyObjectClassId) return true;
  if (classId == kAnyObjectClassId) return false;
  int c = GetParentClassId(classId);
  for (int guard = 0; c != 0 && guard < 10000; ++guard) {  // the guard stops a cyclic parent chain
    if (c == ancestorId) return true;
    c = GetParentClassId(c);
  }
  return false;
}

bool IsValidClassId(int classId) { return classId == kAnyObjectClassId || ClassAt(classId) != nullptr; }

// Own members are searched before the parent's, so a name repeated in a child resolves to the
// child's member. The returned 1-based number matches GetMemberAttributes' numbering; 0 means not
// found.
int FindMemberIndex(int classId, const std::string& name) {
  int sum = 0;
  int c = classId;
  for (int guard = 0; guard < 10000; ++guard) {
    const TEasyObjectClass* cls = ClassAt(c);
    if (!cls) return 0;
    for (int i = 0; i < cls->MemberCount(); ++i) {
      const TMemberAttributes& m = cls->Members[static_cast<size_t>(i)];
      if (SameName(m.Name, name) || SameName(m.AltName, name)) return sum + i + 1;
    }
    sum += cls->MemberCount();
    c = GetParentClassId(c);
  }
  return 0;
}

// Totals the member counts along the chain; e.g. 3 own members and 2 inherited allow numbers 1 to
// 5.
bool HasMember(int classId, int memberNo) {
  if (memberNo < 1) return false;
  int total = 0;
  int c = classId;
  for (int guard = 0; guard < 10000; ++guard) {
    const TEasyObjectClass* cls = ClassAt(c);
    if (!cls) break;
    total += cls->MemberCount();
    c = GetParentClassId(c);
  }
  return memberNo <= total;
}

// Only classes whose name starts with ':' are searched; returns -1 when no name or alternative
// name matches.
int FindBuiltinMember(const std::string& name) {
  for (int i = 0; i < ClassCount(); ++i) {
    const TEasyObjectClass* cls = (*gClasses)[static_cast<size_t>(i)].get();
    if (!cls || cls->Name.empty() || cls->Name[0] != ':') continue;
    for (int m = 0; m < cls->MemberCount(); ++m) {
      const TMemberAttributes& a = cls->Members[static_cast<size_t>(m)];
      if (SameName(a.Name, name) || SameName(a.AltName, name)) return i * kBuiltinStride + m;
    }
  }
  return -1;
}

bool IsValidBuiltinMember(int code) {
  if (code < 0) return false;
  // Divides by the stride to recover the class id; e.g. 225 gives id 1002 and index 5, which must
  // be below that class's member count.
  const TEasyObjectClass* cls = ClassAt(code / kBuiltinStride + kFirstClassId);
  return cls && !cls->Name.empty() && cls->Name[0] == ':' && code % kBuiltinStride < cls->MemberCount();
}

bool GetBuiltinMemberAttributes(int code, TMemberAttributes& attributes) {
  if (code < 0) return false;
  const TEasyObjectClass* cls = ClassAt(code / kBuiltinStride + kFirstClassId);
  // The +1 turns the code's zero-based index into GetMember's 1-based number.
  return cls && cls->GetMember(code % kBuiltinStride + 1, attributes);
}

// Built-in type names are tried first, so a registered class named like one of them is never
// returned. Other names yield the class id, or 0 if unknown.
int TypeNameToEasyType(const std::string& name) {
  static const struct {
    const char* Name;
    int Type;
  } kTypes[] = {{"Integer", 1}, {"Real", 2}, {"Number", 2}, {"Time", 4},     {"Date", 5},
                {"DateTime", 6}, {"String", 3}, {"Object", 7}, {"OleObject", 8}, {"Bit", 10}};
  if (name.empty()) return 0;
  for (const auto& t : kTypes)
    if (SameName(t.Name, name)) return t.Type;
  return FindClass(name);
}

// A class qualifies when Reset exists along its chain and Calculate is a method, not a property,
// whose result code is 1 to 6. In the table of TypeNameToEasyType, those codes cover Integer,
// Real/Number, String, Time, Date and DateTime, but not Object, OleObject or Bit. The function
// returns the class id, or 0 otherwise.
int FindUserAggregateClass(const std::string& name) {
  const int id = FindClass(name);
  if (id == 0) return 0;
  if (FindMemberIndex(id, "Reset") == 0) return 0;
  const int calc = FindMemberIndex(id, "Calculate");
  TMemberAttributes a;
  if (calc == 0 || !GetMemberAttributes(id, calc, a) || a.IsProperty) return 0;
  const int type = a.Signature.empty() ? 0 : a.Signature[0].Type;
  return type >= 1 && type <= 6 ? id : 0;
}

// A linear search that skips empty entries; before EasyParsInitialize, or with no match, it
// returns empty attributes.
TMemberAttributes GetRoutineAttributes(uint8_t group, uint8_t code) {
  const int16_t c = RoutineCode(group, code);
  if (gRoutines)
    for (const TMemberAttributes& a : *gRoutines)
      if (!a.Name.empty() && a.Code == c) return a;
  return {};
}

void EasyParsInitialize() {
  // The reserved words are loaded on every call, but the routine table is built only on the first
  // call after start or after EasyParsFinalize.
  Classes();
  VnlLoadReservedWords();
  if (gRoutines) return;
  gRoutines = new std::vector<TMemberAttributes>();
  for (int i = 1; i <= VnlReservedWordCount; ++i) {
    const TVnlResWord* w = VnlReservedWordAt(i);
    // Only rows of kind 1 are routines; each one adds exactly one entry, either filled or empty.
    if (w->Kind != 1) continue;
    TMemberAttributes a;  // stays empty when the row gives no signature
    const std::string result(w->Result);
    const int resultType = TypeNameToEasyType(result);
    // An empty result text means "no result" (type 0) and still gets a signature. A result naming
    // no known type leaves the entry empty; classes already registered count as known types here.
    if (result.empty() || resultType != 0) {
      try {
        TMemberAttributes m;
        m.Code = RoutineCode(w->Group, w->Code);
        m.Name = m.AltName = w->Name;
        TEasyMemberSignature r;
        r.Type = static_cast<int16_t>(resultType);
        m.Signature.push_back(r);
        AddParameters(w->Parameters, m.Signature);
        m.RequiredArguments = w->RequiredArguments;
        m.Description = w->Description;
        a = std::move(m);
      } catch (const EParser&) {
        // a parameter text that does not parse leaves only this entry empty
      }
    }
    gRoutines->push_back(std::move(a));
  }
}

void EasyParsFinalize() {
  // Deleting the registry also destroys every registered class it owns; a later EasyParsInitialize
  // starts from empty tables.
  delete gRoutines;
  gRoutines = nullptr;
  delete gClasses;
  gClasses = nullptr;
  VnlUnloadReservedWords();
}
