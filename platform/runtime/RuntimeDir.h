// The private runtime directory of the current user: window-message endpoints
// and the bookkeeping of named shared objects live there.
#pragma once

#include <string>

// "$XDG_RUNTIME_DIR/lumeno", or "/tmp/lumeno-<uid>" when XDG_RUNTIME_DIR is not
// set. Created with mode 0700 on first use; raises Exception when the directory
// exists but is not a directory owned by this user (a mode that others can
// reach is tightened to 0700). The result is fixed for the life of the process.
const std::string& RuntimeDir();

// Name prefix of this user's named shared objects: "lumeno-<uid>-".
std::string UserObjectPrefix();
