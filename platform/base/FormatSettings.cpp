#include "platform/base/FormatSettings.h"

// Built once, on the first call, with the thread-safe initialisation C++ gives local statics.
const TFormatSettings& FormatSettings() {
  static const TFormatSettings settings;
  return settings;
}
