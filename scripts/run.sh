#!/usr/bin/env bash
# Sets the machine up, builds Kostenlupe and starts it from its folder.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "Kein Bildschirm: Kostenlupe braucht eine grafische Sitzung (DISPLAY ist nicht gesetzt)." >&2
  exit 1
fi
cd "$top/build/bin"
exec ./kostlupe "$@"
