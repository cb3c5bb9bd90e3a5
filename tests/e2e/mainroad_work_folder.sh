#!/usr/bin/env bash
# mainroad's work folder is its own: photographs the user keeps in DIR/work survive a run, nothing
# of a run is left after it ends or fails, and a second run into the same DIR at once is refused.
# Usage: mainroad_work_folder.sh MAINROAD
set -euo pipefail
mainroad=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$mainroad" --generate "$dir/work" --count 3 --size 512x384 >/dev/null
photos=("$dir/work/bracket-1.jpg" "$dir/work/bracket-2.jpg" "$dir/work/bracket-3.jpg")
sums=$(sha256sum "${photos[@]}")

"$mainroad" --out "$dir" --no-align "${photos[@]}" >/dev/null 2>&1
[ -f "$dir/merged.tif" ] || { echo "FAIL: no merged.tif"; exit 1; }
[ "$(sha256sum "${photos[@]}")" = "$sums" ] || { echo "FAIL: the photographs in DIR/work changed"; exit 1; }
if compgen -G "$dir/work-*" >/dev/null; then echo "FAIL: a work folder was left"; exit 1; fi

# A run that fails (an unreadable photograph) leaves no work folder either.
printf 'not a picture' > "$dir/broken.jpg"
if "$mainroad" --out "$dir" --no-align "${photos[0]}" "$dir/broken.jpg" "${photos[2]}" >/dev/null 2>&1; then
  echo "FAIL: a broken photograph was accepted"; exit 1
fi
if compgen -G "$dir/work-*" >/dev/null; then echo "FAIL: a failed run left its work folder"; exit 1; fi

# While another run holds the output folder, a second one is refused.
out=$(flock "$dir/.mainroad.lock" "$mainroad" --out "$dir" --no-align "${photos[@]}" 2>&1 >/dev/null) && {
  echo "FAIL: a second run into the same folder was not refused"; exit 1; }
case $out in *"another run is writing into"*) ;; *) echo "FAIL: unexpected refusal: $out"; exit 1;; esac
[ "$(sha256sum "${photos[@]}")" = "$sums" ] || { echo "FAIL: the photographs in DIR/work changed"; exit 1; }
echo "1 passed, 0 failed"
