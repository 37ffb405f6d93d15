#!/usr/bin/env bash
# Builds velk.exe for 64-bit and 32-bit Windows, runs the engine-logic test suites of both under
# wine and checks each velk.exe over UCI against the Linux build (tests/windows/wine_check.py).
#
#   tests/windows/run_wine_tests.sh [LINUX_VELK]    (default build/velk, built when missing)
#
# Needs wine64, wine32:i386, g++-mingw-w64-x86-64, g++-mingw-w64-i686 and libgtest-dev (its
# sources under /usr/src/googletest), and Fathom's C sources for the tablebases: the src folder
# named by VELK_FATHOM_SOURCE, else the one build-fathom/ holds, else `apt-get source fathom`
# (which needs a deb-src line) fetches them there. The Syzygy tests read tests/data/syzygy.
# Runs in a fresh wine prefix that is removed afterwards.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=${JOBS:-4}
linux=${1:-build/velk}
if [[ ! -x $linux ]]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
  cmake --build build -j"$jobs" --target velk
fi

fathom=${VELK_FATHOM_SOURCE:-$(ls -d build-fathom/fathom-*/src 2>/dev/null | head -1 || true)}
if [[ -z $fathom ]]; then
  mkdir -p build-fathom
  if ! (cd build-fathom && apt-get source fathom); then
    echo "no Fathom sources: set VELK_FATHOM_SOURCE or add a deb-src line (README, Windows)" >&2
    exit 1
  fi
  fathom=$(ls -d build-fathom/fathom-*/src | head -1)
fi
fathom=$(realpath "$fathom")
tables=$(realpath tests/data/syzygy)

WINEPREFIX=$(mktemp -d /tmp/velk-wine.XXXXXX)
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
wineboot --init >/dev/null 2>&1 || true

for build in win64:x86_64:64 win32:i686:32; do
  IFS=: read -r name arch width <<<"$build"
  dir=build-$name
  cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-w64-$arch.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DVELK_FATHOM_SOURCE="$fathom"
  cmake --build "$dir" -j"$jobs"

  # Statically linked: nothing but system DLLs may be imported.
  for exe in "$dir/velk.exe" "$dir/relay.exe"; do
    dlls=$("$arch-w64-mingw32-objdump" -p "$exe" | sed -n 's/^\s*DLL Name: //p')
    echo "$exe imports:" $dlls
    if grep -viE '^(kernel32|advapi32|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+)\.dll$' <<<"$dlls"; then
      echo "$exe needs a DLL that a plain Windows does not have" >&2
      exit 1
    fi
  done

  # The PE headers name the oldest Windows the exe runs on: Vista, 6.0.
  headers=$("$arch-w64-mingw32-objdump" -p "$dir/velk.exe")
  for field in MajorOSystemVersion:6 MinorOSystemVersion:0 MajorSubsystemVersion:6 \
    MinorSubsystemVersion:0; do
    IFS=: read -r key want <<<"$field"
    got=$(sed -n "s/^$key\s*//p" <<<"$headers")
    if [[ $got != "$want" ]]; then
      echo "$dir/velk.exe: $key is ${got:-missing}, not $want" >&2
      exit 1
    fi
  done

  # The zip holds the stripped exe, which still answers, the read-me for Windows users with
  # Windows line ends instead of the developer README, Velk's licence and Fathom's.
  (cd "$dir" && cpack >/dev/null)
  unpacked=$(mktemp -d)
  zip=$(echo "$dir"/velk-*-"$name".zip)
  /usr/bin/python3 -m zipfile -e "$zip" "$unpacked"
  contents=$(cd "$unpacked" && ls)
  answer=$(printf 'uci\nquit\n' | wine "$unpacked/velk.exe" 2>/dev/null || true)
  if [[ $contents != $'FATHOM-LICENSE.txt\nLICENSE.txt\nREADME.txt\nvelk.exe' || $answer != *$'\nuciok'* ]] ||
    ! "$arch-w64-mingw32-nm" "$unpacked/velk.exe" 2>&1 | grep -q "no symbols" ||
    grep -qv $'\r$' "$unpacked/README.txt" ||
    ! grep -q "GNU GENERAL PUBLIC LICENSE" "$unpacked/LICENSE.txt" ||
    ! grep -q "^This zip holds the $width-bit build of velk.exe." "$unpacked/README.txt"; then
    echo "$zip: not the stripped exe and the Windows read-me:" $contents >&2
    exit 1
  fi
  rm -rf "$unpacked"

  ctest --test-dir "$dir" --output-on-failure
  /usr/bin/python3 tests/windows/wine_check.py --exe "$dir/velk.exe" --relay "$dir/relay.exe" \
    --linux "$linux" --width "$width" --tables "$tables"
done
