#!/usr/bin/env bash
# Installs, builds and runs the main program. Arguments are passed on.
set -euo pipefail
cd "$(dirname "$0")"
./build.sh >/dev/null
exec build/tools/vnltool/vnltool "$@"
