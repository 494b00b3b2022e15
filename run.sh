#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds LumiVane and starts it with the
# given arguments (files to open, --screenshot=<png>). Without a display
# (neither DISPLAY nor WAYLAND_DISPLAY set) it says so and runs the program
# on a virtual one (xvfb-run), where nothing can be seen.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
scripts/build.sh release LumiVane
program=build/release/Application/LumiVane
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display (DISPLAY and WAYLAND_DISPLAY are unset); LumiVane runs on a virtual screen (xvfb-run)." >&2
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$program" "$@"
fi
exec "$program" "$@"
