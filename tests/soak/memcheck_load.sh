#!/usr/bin/env bash
# The player under valgrind's memcheck on the software path over a load: the demo game plays its
# replay until it has saved, then a fresh start with that save loads it at once and fades in,
# capturing frames (their pixels pass through the PNG writer's decisions, where a pixel that was
# never written is reported). The tracked allocator marks each block it hands out as unwritten
# for memcheck, so reads of its memory before a write are seen too. Fails on any report.
#   tests/soak/memcheck_load.sh BUILD_FOLDER      (a normal build with ostel, the demo game and
#                                                  libostel_memcheck_preload.so)
set -euo pipefail
build="$(cd "${1:?usage: memcheck_load.sh BUILD_FOLDER}" && pwd)"
for needed in "$build/ostel" "$build/demo-game/replay.dat" "$build/libostel_memcheck_preload.so"; do
  [ -e "$needed" ] || { echo "memcheck_load: $needed is missing" >&2; exit 2; }
done
command -v valgrind >/dev/null || { echo "memcheck_load: valgrind is not installed" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export OSTEL_HEADLESS=1 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

# The save: the demo's replay up to the frame by which it has saved.
cp -r "$build/demo-game" "$work/saving"
(cd "$work/saving" && OSTEL_LOCK_DIR="$work/saving" OSTEL_INPUT_SCRIPT=replay.dat OSTEL_CLOSE_AFTER_FRAMES=230 \
  timeout 120 "$build/ostel" 2>stderr.txt >/dev/null)
[ -s "$work/saving/Save/SaveData01.sav" ] || { echo "memcheck_load: the demo saved nothing" >&2; exit 1; }

# The load, under memcheck.
cp -r "$build/demo-game" "$work/loading"
rm -f "$work/loading/replay.dat"
cp "$work/saving/Save/SaveData01.sav" "$work/loading/Save/"
mkdir "$work/loading/frames"
status=0
(cd "$work/loading" && OSTEL_LOCK_DIR="$work/loading" OSTEL_CLOSE_AFTER_FRAMES=12 OSTEL_CAPTURE_DIR=frames \
  OSTEL_CAPTURE_FRAMES=2,3,5,8,12 LD_PRELOAD="$build/libostel_memcheck_preload.so" \
  timeout 900 valgrind --tool=memcheck --error-exitcode=99 --track-origins=yes --num-callers=30 \
  --log-file="$work/memcheck.txt" "$build/ostel" 2>stderr.txt >/dev/null) || status=$?
grep -E "ERROR SUMMARY" "$work/memcheck.txt" || true
if [ "$status" != 0 ]; then
  echo "memcheck_load: the player under memcheck ended with status $status:"
  head -200 "$work/memcheck.txt"
  cat "$work/loading/stderr.txt"
  exit 1
fi
if [ "$(ls "$work/loading/frames" | wc -l)" != 5 ]; then
  echo "memcheck_load: the run under memcheck captured $(ls "$work/loading/frames" | wc -l) of 5 frames"
  exit 1
fi
echo "memcheck_load: passed"
