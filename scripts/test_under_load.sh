#!/usr/bin/env bash
# Runs the whole test suite (scripts/test.sh) several times in a row while stress-ng keeps every
# core of the machine busy, to show that no test depends on how fast the machine is. The first
# argument is the number of rounds, 3 if none is given. stress-ng is installed when it is missing
# (as root; otherwise the script prints the apt-get line that is needed).
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-3}

if ! command -v stress-ng >/dev/null 2>&1; then
  if [[ $(id -u) -ne 0 ]]; then
    echo "stress-ng fehlt. Bitte als root ausführen:" >&2
    echo "  apt-get install -y stress-ng" >&2
    exit 1
  fi
  echo "Installiere: stress-ng"
  export DEBIAN_FRONTEND=noninteractive
  { apt-get update -qq && apt-get install -y -qq --no-install-recommends stress-ng >/dev/null; } || exit 1
fi

cores=$(nproc)
stress-ng --cpu "$cores" --quiet &
load=$!
# stress-ng ends its workers when it is told to end.
trap 'kill "$load" 2>/dev/null; wait "$load" 2>/dev/null' EXIT
echo "stress-ng (pid $load) belegt alle $cores Kerne."

passed=0
for ((round = 1; round <= rounds; ++round)); do
  echo "== Lauf $round von $rounds unter Last"
  if "$top/scripts/test.sh"; then
    passed=$((passed + 1))
  else
    echo "Lauf $round von $rounds fehlgeschlagen."
  fi
done
echo "$passed von $rounds Läufen bestanden, während alle $cores Kerne belegt waren."
[[ $passed -eq $rounds ]]
