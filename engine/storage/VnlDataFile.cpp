/*
 * Implements the table-file parts that every format level shares: error reporting, the check list,
 * the index-name list, the record-id counter and the choice of cipher. The id routines work only
 * through the level-specific ReadIdCounter, WriteIdCounter, GetRecordId and SetRecordId.
 * SelectCipher derives CipherKind and the cipher from a password field. CreateCipher builds the
 * cipher for a CipherKind that is already set.
 */
#include "engine/storage/VnlDataFile.h"

#include <charconv>

#include "engine/storage/VnlCollation.h"
#include "engine/storage/VnlEncryption.h"
#include "engine/storage/VnlServices.h"
#include "platform/base/AnsiText.h"

TVnlDataFile::TVnlDataFile(TVnlErrorCallback ErrorCallback, TVnlServices* Services)
    : ErrorCallback(std::move(ErrorCallback)), Services(Services) {}

TVnlDataFile::~TVnlDataFile() = default;

// The callback takes precedence; Services records the error only when no callback is set.
int32_t TVnlDataFile::ReportError(int16_t Code, const std::string& Text) {
  if (ErrorCallback)
    ErrorCallback(Services, Code, Text);
  else if (Services)
    Services->SetError(Code, Text);
  // The code is negated so callers can return the result directly as a failure.
  return -Code;
}

int32_t TVnlDataFile::AddConstraint(const std::string& Name, const std::u16string& Condition) {
  Checks.push_back(TConstraint{Name, Condition, {}});
  return 0;
}

void TVnlDataFile::DeleteIndexName(int32_t Index) {
  if (Index >= 1 && Index <= static_cast<int32_t>(IndexNames.size()))
    IndexNames.erase(IndexNames.begin() + (Index - 1));
}

// Gives the record the larger of its own id and the counter, then moves the counter past it.
// Example: with counter 10 and buffer id 3, the buffer gets 10 and the counter becomes 11; with
// buffer id 25, the id stays and the counter becomes 26. Without a record-id column, GetRecordId
// fails with -1.
int32_t TVnlDataFile::AssignRecordId(void* Buffer) {
  int32_t counter = ReadIdCounter();
  int32_t id = 0;
  int32_t r = GetRecordId(Buffer, id);
  if (r < 0) return r;
  if (id < counter) {
    r = SetRecordId(Buffer, counter);
    if (r < 0) return r;
  } else {
    counter = id;
  }
  // The counter cannot pass the largest int32, so error 171 is reported before counter + 1 is
  // computed.
  if (counter == VnlMaxTableRecords) return ReportError(171, "");
  return WriteIdCounter(counter + 1);
}

int32_t TVnlDataFile::AdoptRecordId(void* Buffer) {
  int32_t id = 0;
  int32_t r = GetRecordId(Buffer, id);
  if (r < 0) return r;
  // Only moves the counter forward. The upper bound keeps id + 1 within int32.
  if (id >= ReadIdCounter() && id < VnlMaxTableRecords) return WriteIdCounter(id + 1);
  return 0;
}

int32_t TVnlDataFile::ReleaseRecordId(int32_t Id) {
  // Gives back only the most recent id: with counter 11 and Id 10, the counter returns to 10; any
  // other id leaves it unchanged.
  if (Id < VnlMaxTableRecords && ReadIdCounter() == Id + 1) return WriteIdCounter(Id);
  return 0;
}

namespace {

// Password text is compared in this form: its first 10 characters, upper-cased as Latin-1.
std::string UpperFirst10(std::string s) {
  if (s.size() > 10) s.resize(10);
  VnlUpperCaseLatin1Str(s);
  return s;
}

// The whole text as a signed 32-bit number.
bool ToInteger(const std::string& Text, int32_t& Value) {
  const char* b = Text.data();
  const char* e = b + Text.size();
  // A leading '+' is skipped because from_chars accepts only '-'. Empty text or trailing
  // characters fail.
  if (b != e && *b == '+') ++b;
  auto [end, ec] = std::from_chars(b, e, Value);
  return b != e && ec == std::errc() && end == e;
}

}  // namespace

bool TVnlDataFile::SelectCipher(const std::string& Field) {
  Cipher.reset();
  if (Field.empty()) {
    CipherKind = vckNone;
    Cipher = std::make_unique<TVnlNoEncryption>();
    return true;
  }
  if (Field == "_en:vn_") {
    CipherKind = vckFast;
    if (Password.empty()) return false;
    Cipher = std::make_unique<TVnlFastEncryption>(VnlHashPassword(Password));
    return true;
  }
  if (Field == "_en:bf_" || Field == "_en:rj_") {
    CipherKind = Field == "_en:bf_" ? vckBlowfish : vckRijndael;
    if (Password.empty()) return false;
    if (CipherKind == vckBlowfish)
      Cipher = std::make_unique<TVnlBlowfishEncryption>(Password);
    else
      Cipher = std::make_unique<TVnlRijndaelEncryption>(Password);
    return true;
  }
  // Any other field is a password check rather than a cipher name. Below level 4, a ';' splits the
  // password into a compared part and a numeric key for the fast cipher: "abc;42" needs field
  // "ABC" and gives key 42.
  const std::string password = WideToAnsi(Password);
  if (Level < 4) {
    const size_t p = password.find(';');
    if (p == std::string::npos) {
      CipherKind = vckPassword;
      PasswordPart = password;
      Cipher = std::make_unique<TVnlNoEncryption>();
      return Field == UpperFirst10(password);
    }
    CipherKind = vckClassic;
    PasswordPart = password.substr(0, p);
    int32_t key = 0;
    if (Field != UpperFirst10(PasswordPart) || !ToInteger(password.substr(p + 1), key)) return false;
    Cipher = std::make_unique<TVnlFastEncryption>(static_cast<uint32_t>(key));
    return true;
  }
  CipherKind = vckPassword;
  PasswordPart = password;
  Cipher = std::make_unique<TVnlNoEncryption>();
  // From level 4 the first 10 characters are compared as written, without upper-casing.
  return Field == password.substr(0, 10);
}

bool TVnlDataFile::CreateCipher() {
  Cipher.reset();
  // Every kind except vckNone needs a password.
  if (CipherKind != vckNone && Password.empty()) return false;
  switch (CipherKind) {
    case vckNone:
      Cipher = std::make_unique<TVnlNoEncryption>();
      return true;
    case vckPassword:
      PasswordPart = WideToAnsi(Password);
      Cipher = std::make_unique<TVnlNoEncryption>();
      return true;
    case vckClassic: {
      const size_t p = Password.find(u';');
      if (p == std::u16string::npos) return false;
      PasswordPart = WideToAnsi(Password.substr(0, p));
      // Here the part after ';' is hashed, whereas SelectCipher parses it as a number.
      Cipher = std::make_unique<TVnlFastEncryption>(VnlHashPassword(Password.substr(p + 1)));
      return true;
    }
    case vckFast:
      Cipher = std::make_unique<TVnlFastEncryption>(VnlHashPassword(Password));
      return true;
    case vckBlowfish:
      Cipher = std::make_unique<TVnlBlowfishEncryption>(Password);
      return true;
    case vckRijndael:
      Cipher = std::make_unique<TVnlRijndaelEncryption>(Password);
      return true;
    default:
      return false;
  }
}
