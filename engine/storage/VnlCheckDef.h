// The CHECK constraint of a table: a named definition that owns its condition.
#pragma once

#include <memory>
#include <string>

#include "engine/storage/VnlCalculation.h"
#include "engine/storage/VnlNamedDef.h"

class TVnlCheckDef : public TVnlNamedDef {
public:
  // Takes ownership of the condition.
  TVnlCheckDef(const std::string& Name, std::unique_ptr<TVnlCondition> Condition)
      : TVnlNamedDef(Name), FCondition(std::move(Condition)) {}

  TVnlCondition* Condition() const { return FCondition.get(); }
  // A check definition with the same name and a clone of the condition.
  std::unique_ptr<TVnlNamedDef> Clone() const override;

private:
  std::unique_ptr<TVnlCondition> FCondition;
};
