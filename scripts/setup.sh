#!/usr/bin/env bash
# Installs the Debian packages the build needs, when they are missing; with --tests also those
# the tests of the built program need (an X server of their own, real input, a window manager,
# and the desktop's accessibility service to read dialogs with) and those the tests of the
# installed program need (the validators of the menu entry, the AppStream metadata and the manual
# page, and dpkg-shlibdeps with file for the Debian package); with --bench those of the
# benchmarks; with --fuzz clang and libFuzzer for the fuzzer of the rules reader.
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libcanberra-dev libxcb1-dev
          googletest libgtest-dev libgmock-dev libbenchmark-dev fonts-dejavu-core
          qt6-translations-l10n librsvg2-bin nettle-dev libsecret-1-dev)
[[ "${1:-}" == "--tests" ]] && packages+=(xvfb xauth xdotool icewm binutils
                                          desktop-file-utils appstream groff-base man-db dpkg-dev file
                                          dbus-daemon at-spi2-core python3-gi gir1.2-atspi-2.0
                                          gnome-keyring)
[[ "${1:-}" == "--bench" ]] && packages+=(xvfb xauth xdotool libxcb-damage0-dev)
[[ "${1:-}" == "--fuzz" ]] && packages+=(clang libclang-rt-14-dev)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "Es fehlen Pakete. Bitte als root ausführen:" >&2
  echo "  apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "Installiere: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
