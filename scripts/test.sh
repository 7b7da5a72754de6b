#!/usr/bin/env bash
# Sets the machine up, builds everything and runs the whole test suite without a display:
# first the logic under the address and undefined-behaviour sanitizers, then every test.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" --tests || exit 1
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

"$top/scripts/build.sh" build-asan -DKOSTLUPE_SANITIZE=ON -DKOSTLUPE_WITH_QT=OFF -DCMAKE_BUILD_TYPE=Debug || exit 1
ctest --test-dir "$top/build-asan" -L logic -j "$jobs" --output-on-failure --timeout 600 >"$top/build-asan/ctest.log" 2>&1
sanitized=$?
grep -E "tests (passed|failed)" "$top/build-asan/ctest.log"
[[ $sanitized -eq 0 ]] || { echo "Sanitizer-Lauf fehlgeschlagen:"; grep -E "Failed|\*\*\*" "$top/build-asan/ctest.log"; }

"$top/scripts/build.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo || exit 1
ctest --test-dir "$top/build" -j "$jobs" --output-on-failure --timeout 600
full=$?
[[ $sanitized -eq 0 && $full -eq 0 ]]
