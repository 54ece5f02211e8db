#!/usr/bin/env bash
# Installs, builds and runs the main program, the engine inspection tool.
# With arguments they are passed on ("./run.sh help" lists the commands);
# without, it shows a short tour: a table file is created, filled, listed and dumped.
set -euo pipefail
cd "$(dirname "$0")"
./build.sh >/dev/null
tool=build/tools/vnltool/vnltool
if [ $# -gt 0 ]; then
  exec "$tool" "$@"
fi
demo=$(mktemp -d)
trap 'rm -rf "$demo"' EXIT
set -x
"$tool" message 88 Teile
"$tool" collate Müller Muller MUELLER Mueller
"$tool" date "2010-12-24 13:45"
"$tool" table-create -l 5 -k '!pk=Id' "$demo/Teile.dat" Id:RecordId:1 Name:String:20:null 'Menge:Float:2:range=0;1000' Zeit:TimeStamp
"$tool" table-append "$demo/Teile.dat" 3
"$tool" table-list "$demo/Teile.dat"
"$tool" table-dump "$demo/Teile.dat"
