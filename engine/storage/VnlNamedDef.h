// Named table constraints: candidate keys (PRIMARY KEY, UNIQUE) and foreign
// keys, held per table and kind in an owning list that finds them by name.
//
// Column names may carry the engine language's column mark "$", and a
// candidate key's columns may be written as "${name}", as the language
// writes a column reference.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/QxObjectList.h"

class TVnlNamedDef {
public:
  explicit TVnlNamedDef(const std::string& Name) { SetName(Name); }
  virtual ~TVnlNamedDef() = default;

  const std::string& Name() const { return FName; }
  // At most 255 characters are kept.
  void SetName(const std::string& Name);
  // A new, independent copy of the definition.
  virtual std::unique_ptr<TVnlNamedDef> Clone() const = 0;

protected:
  TVnlNamedDef(const TVnlNamedDef&) = default;
  TVnlNamedDef& operator=(const TVnlNamedDef&) = delete;

private:
  std::string FName;
};

// The definitions of one table of one kind; owns them.
class TVnlNamedDefs : public TqxObjectList<TVnlNamedDef> {
public:
  TVnlNamedDefs() : TqxObjectList<TVnlNamedDef>(true) {}

  using TqxObjectList<TVnlNamedDef>::IndexOf;
  using TqxObjectList<TVnlNamedDef>::Remove;
  // Index of the first definition whose name equals Name ignoring case, or -1.
  int IndexOf(const std::string& Name) const;
  // Deletes and frees that definition when present.
  void Remove(const std::string& Name);
};

// PRIMARY KEY (IsPrimary) or UNIQUE.
class TVnlCandidateKeyDef : public TVnlNamedDef {
public:
  TVnlCandidateKeyDef(const std::string& Name, bool IsPrimary, const std::string& ColumnsText);
  static std::unique_ptr<TVnlCandidateKeyDef> CreateW(const std::string& Name, bool IsPrimary,
                                                      const std::u16string& ColumnsText);

  // Appends the columns of a comma-separated text; from each item a leading
  // "$" is removed and then the braces of "{name}".
  void SetColumnsText(const std::string& Text);
  // Appends one column name as it is.
  void AddColumn(const std::string& Name);
  // The key expression for the compiler: every column as "${name}", joined
  // by ",". A name holding "}" cannot be written that way and raises
  // EVnlEngine 98 (an invalid index).
  std::string GetColumnsText() const;
  // The columns joined by ",", any leading "$" removed.
  std::u16string GetColumnsDisplayText() const;
  std::unique_ptr<TVnlNamedDef> Clone() const override;

  bool IsPrimary;
  const std::vector<std::string>& Columns() const { return FColumns; }

private:
  std::vector<std::string> FColumns;
};

// Referential actions of a foreign key.
enum TVnlForeignKeyAction : uint8_t {
  faReject = 0,  // NO ACTION: refused while child rows refer to the row
  faSetNull = 1,
  faSetDefault = 2,
  faCascade = 3,
};

class TVnlForeignKeyConstraintDef : public TVnlNamedDef {
public:
  // The column texts are comma texts (items may be double-quoted).
  TVnlForeignKeyConstraintDef(const std::string& Name, const std::string& ChildColumnsText,
                              const std::string& ParentTableName, const std::string& ParentColumnsText,
                              uint8_t UpdateAction, uint8_t DeleteAction);
  // The same from wide texts; every column name of both lists gets a leading "$".
  static std::unique_ptr<TVnlForeignKeyConstraintDef> CreateW(const std::string& Name,
                                                              const std::u16string& ChildColumnsText,
                                                              const std::string& ParentTableName,
                                                              const std::u16string& ParentColumnsText,
                                                              uint8_t UpdateAction, uint8_t DeleteAction);

  void AddChildColumn(const std::string& Name) { FChildColumns.push_back(Name); }
  void AddParentColumn(const std::string& Name) { FParentColumns.push_back(Name); }
  void SetParentTableName(const std::string& Name) { ParentTableName = Name; }
  void SetUpdateAction(uint8_t Action) { UpdateAction = Action; }
  void SetDeleteAction(uint8_t Action) { DeleteAction = Action; }

  // The lists as comma texts, as stored.
  std::string GetChildColumnsText() const;
  std::string GetParentColumnsText() const;
  // The lists joined by ",", a leading "$" of every name dropped.
  std::u16string GetChildColumnsDisplayText() const;
  std::u16string GetParentColumnsDisplayText() const;

  std::unique_ptr<TVnlNamedDef> Clone() const override;

  const std::vector<std::string>& ChildColumns() const { return FChildColumns; }
  const std::vector<std::string>& ParentColumns() const { return FParentColumns; }

  std::string ParentTableName;
  uint8_t UpdateAction;
  uint8_t DeleteAction;

private:
  std::vector<std::string> FChildColumns;
  std::vector<std::string> FParentColumns;
};
