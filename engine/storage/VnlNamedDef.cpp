/*
 * Implements named constraint definitions and their owning list. Names are compared ignoring
 * Latin-1 case. Column texts are parsed into vectors of names when a definition is built, and each
 * Clone builds an independent object from the stored names. Candidate keys strip the column mark
 * on input and write every column back as "${name}"; foreign keys keep names as given and pass
 * them through comma texts.
 */
#include "engine/storage/VnlNamedDef.h"

#include "engine/storage/QxText.h"
#include "engine/storage/VnlCollation.h"
#include "engine/storage/VnlError.h"
#include "platform/base/AnsiText.h"
#include "platform/base/CommaText.h"

namespace {

bool SameName(const std::string& a, const std::string& b) {
  // Lengths are compared first, then each byte upper-cased.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (VnlUpCaseLatin1(a[i]) != VnlUpCaseLatin1(b[i])) return false;
  return true;
}

std::u16string DisplayText(const std::vector<std::string>& names) {
  std::string r;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) r += ',';
    const std::string& n = names[i];
    // Only a leading "$" is removed; braces stay. Example: "$a" and "b" give "a,b".
    r.append(!n.empty() && n[0] == '$' ? n.substr(1) : n);
  }
  return AnsiToWide(r);
}

}  // namespace

// ---- TVnlNamedDef / TVnlNamedDefs ---------------------------------------------

void TVnlNamedDef::SetName(const std::string& Name) { FName = Name.substr(0, 255); }

int TVnlNamedDefs::IndexOf(const std::string& Name) const {
  // A linear scan that skips null slots; with duplicate names the lowest index wins.
  for (int i = 0; i < GetCount(); ++i) {
    const TVnlNamedDef* d = GetItem(i);
    if (d != nullptr && SameName(d->Name(), Name)) return i;
  }
  return -1;
}

void TVnlNamedDefs::Remove(const std::string& Name) {
  int i = IndexOf(Name);
  // A name that is not found is ignored.
  if (i >= 0) Delete(i);
}

// ---- TVnlCandidateKeyDef -----------------------------------------------------

TVnlCandidateKeyDef::TVnlCandidateKeyDef(const std::string& Name, bool IsPrimary, const std::string& ColumnsText)
    : TVnlNamedDef(Name), IsPrimary(IsPrimary) {
  // Columns start empty, so the whole list comes from ColumnsText.
  SetColumnsText(ColumnsText);
}

std::unique_ptr<TVnlCandidateKeyDef> TVnlCandidateKeyDef::CreateW(const std::string& Name, bool IsPrimary,
                                                                  const std::u16string& ColumnsText) {
  return std::make_unique<TVnlCandidateKeyDef>(Name, IsPrimary, WideToAnsi(ColumnsText));
}

void TVnlCandidateKeyDef::SetColumnsText(const std::string& Text) {
  std::string item;
  int pos = 1;
  while (QxNextListItem(Text, ',', '\0', item, pos)) {
    // Example: "$a,{b c},${d}" appends "a", "b c" and "d", since the "$" is removed before the
    // braces are tested.
    if (!item.empty() && item[0] == '$') item.erase(0, 1);
    if (!item.empty() && item[0] == '{') {
      // The first and the last character go (a lone "{" leaves nothing).
      item = item.size() >= 2 ? item.substr(1, item.size() - 2) : std::string();
    }
    // An empty item is appended as an empty name.
    FColumns.push_back(item);
  }
}

void TVnlCandidateKeyDef::AddColumn(const std::string& Name) { FColumns.push_back(Name); }

std::string TVnlCandidateKeyDef::GetColumnsText() const {
  std::string r;
  for (std::size_t i = 0; i < FColumns.size(); ++i) {
    const std::string& n = FColumns[i];
    // "${" runs to the next "}" with no escape: a name holding "}" would end
    // the reference early and let the rest of the name act as key text.
    if (n.find('}') != std::string::npos) VnlRaiseError(98, AnsiToWide(n));
    if (i > 0) r += ',';
    r += "${";
    r += n;
    r += '}';
  }
  return r;
}

std::u16string TVnlCandidateKeyDef::GetColumnsDisplayText() const { return DisplayText(FColumns); }

std::unique_ptr<TVnlNamedDef> TVnlCandidateKeyDef::Clone() const {
  // Built with an empty column text so that nothing is parsed, then the vector is copied.
  auto c = std::make_unique<TVnlCandidateKeyDef>(Name(), IsPrimary, std::string());
  c->FColumns = FColumns;
  return c;
}

// ---- TVnlForeignKeyConstraintDef ---------------------------------------------

TVnlForeignKeyConstraintDef::TVnlForeignKeyConstraintDef(const std::string& Name, const std::string& ChildColumnsText,
                                                         const std::string& ParentTableName,
                                                         const std::string& ParentColumnsText, uint8_t UpdateAction,
                                                         uint8_t DeleteAction)
    : TVnlNamedDef(Name),
      ParentTableName(ParentTableName),
      UpdateAction(UpdateAction),
      DeleteAction(DeleteAction),
      FChildColumns(CommaTextSplit(ChildColumnsText)),
      FParentColumns(CommaTextSplit(ParentColumnsText)) {}

std::unique_ptr<TVnlForeignKeyConstraintDef> TVnlForeignKeyConstraintDef::CreateW(
    const std::string& Name, const std::u16string& ChildColumnsText, const std::string& ParentTableName,
    const std::u16string& ParentColumnsText, uint8_t UpdateAction, uint8_t DeleteAction) {
  auto d = std::make_unique<TVnlForeignKeyConstraintDef>(Name, WideToAnsi(ChildColumnsText), ParentTableName,
                                                         WideToAnsi(ParentColumnsText), UpdateAction, DeleteAction);
  // The texts are converted and split by the constructor before the marks are added; for example,
  // "id,name" becomes "$id" and "$name".
  for (auto& c : d->FChildColumns) c.insert(0, 1, '$');
  for (auto& c : d->FParentColumns) c.insert(0, 1, '$');
  return d;
}

std::string TVnlForeignKeyConstraintDef::GetChildColumnsText() const { return CommaTextJoin(FChildColumns); }
std::string TVnlForeignKeyConstraintDef::GetParentColumnsText() const { return CommaTextJoin(FParentColumns); }
std::u16string TVnlForeignKeyConstraintDef::GetChildColumnsDisplayText() const { return DisplayText(FChildColumns); }
std::u16string TVnlForeignKeyConstraintDef::GetParentColumnsDisplayText() const { return DisplayText(FParentColumns); }

std::unique_ptr<TVnlNamedDef> TVnlForeignKeyConstraintDef::Clone() const {
  // The lists are joined into comma texts and split again by the constructor, which gives the copy
  // its own vectors.
  return std::make_unique<TVnlForeignKeyConstraintDef>(Name(), GetChildColumnsText(), ParentTableName,
                                                       GetParentColumnsText(), UpdateAction, DeleteAction);
}
