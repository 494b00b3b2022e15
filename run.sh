#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds LumiVane and starts it.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
scripts/build.sh release
if [ -x build/release/Application/LumiVane ]; then
  exec build/release/Application/LumiVane "$@"
fi
echo "LumiVane: the libraries are built (build/release); the program's windows are not part of this build yet."
