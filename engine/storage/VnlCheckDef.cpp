/*
 * Clone gives a copy that owns its own clone of the condition, or none.
 */
#include "engine/storage/VnlCheckDef.h"

std::unique_ptr<TVnlNamedDef> TVnlCheckDef::Clone() const {
  return std::make_unique<TVnlCheckDef>(Name(), FCondition ? FCondition->Clone() : nullptr);
}
