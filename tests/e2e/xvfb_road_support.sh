# Shared by the Xvfb tests of the road (sourced): the tools they need, a work folder removed at exit,
# three bracketed photographs with exposure data, a throw-away home, and the check that the window's
# centre shows the merged picture once the merge has ended.
# Before sourcing: program and mainroad are set. Afterwards: work, work/set/bracket-{1,2,3}.jpg.
# At the end: helpers for a script that drives the display itself and reads the screen back.

for tool in xvfb-run xdotool import convert /usr/bin/perl; do
  command -v "$tool" >/dev/null || { echo "missing $tool"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$mainroad" --generate "$work/set" --count 3 --size 1536x1024 >/dev/null
i=0
for t in 1/1000 1/250 1/60; do
  i=$((i + 1))
  /usr/bin/perl /usr/bin/exiftool -q -overwrite_original -ExposureTime=$t -FNumber=8 -ISO=100 \
    "-DateTimeOriginal=2024:05:06 07:08:0$i" "$work/set/bracket-$i.jpg"
done
for d in config data cache run; do mkdir -p "$work/xdg/$d"; done
chmod 700 "$work/xdg/run"
export XDG_CONFIG_HOME=$work/xdg/config XDG_DATA_HOME=$work/xdg/data XDG_CACHE_HOME=$work/xdg/cache \
       XDG_RUNTIME_DIR=$work/xdg/run
unset QT_QPA_PLATFORM
# A returning user who has seen this version's news: opening a document then asks nothing about it.
mkdir -p "$work/xdg/config/Tonkara-HDR"
printf '[General]\nLatestNewsRevision=%s\n' "$(QT_QPA_PLATFORM=offscreen "$program" --version | awk '{print $NF}')" \
  > "$work/xdg/config/Tonkara-HDR/Tonkara-HDR.conf"

# The end of every drive: "$work/await_merge.sh" PID waits for the merge to end (or the program to
# stop), runs "$work/after_merge.sh" when a test wrote one, takes the screenshot and stops the program.
cat > "$work/await_merge.sh" <<AWAIT
#!/usr/bin/env bash
app=\$1
for n in \$(seq 1 200); do
  grep -q "HDR execution" "$work/app.log" && break
  kill -0 \$app 2>/dev/null || break
  sleep 0.5
done
sleep 2
[ -x "$work/after_merge.sh" ] && "$work/after_merge.sh"
import -window root "$work/shot.png"
kill \$app 2>/dev/null
exit 0
AWAIT
chmod +x "$work/await_merge.sh"

# "$work/answer_alignment.sh" [KEY] answers the alignment question of photographs given on the
# command line once they are loaded: with Return (its default button, Yes) or the key given
# (Escape: No).
cat > "$work/answer_alignment.sh" <<ANSWER
#!/usr/bin/env bash
for n in \$(seq 1 60); do
  grep -q "Load images" "$work/app.log" 2>/dev/null && break
  sleep 0.5
done
sleep 1
xdotool key --clearmodifiers "\${1:-Return}"
ANSWER
chmod +x "$work/answer_alignment.sh"

# "$work/main_window.sh" writes "X Y WIDTH HEIGHT" of the main window, the largest visible window
# short of the screen (Qt also shows a 1x1 leader window under the same name), to "$work/window";
# it fails when there is none.
cat > "$work/main_window.sh" <<WINDOW
#!/usr/bin/env bash
best=0
for w in \$(xdotool search --onlyvisible --name ''); do
  eval \$(xdotool getwindowgeometry --shell "\$w")
  if [ "\$WIDTH" -lt 1400 ] && [ "\$((WIDTH * HEIGHT))" -gt "\$best" ]; then
    best=\$((WIDTH * HEIGHT))
    echo "\$X \$Y \$WIDTH \$HEIGHT" > "$work/window"
  fi
done
[ "\$best" -gt 0 ]
WINDOW
chmod +x "$work/main_window.sh"

# Writes "$work/drive.sh": the photographs given on the command line, the alignment question
# answered (with the key given, else Return), then await_merge.sh.
write_command_line_drive() {
  cat > "$work/drive.sh" <<DRIVE
#!/usr/bin/env bash
set -u
"$program" "$work"/set/bracket-*.jpg 2>"$work/app.log" &
app=\$!
"$work/answer_alignment.sh" ${1:-Return}
"$work/await_merge.sh" \$app
wait \$app 2>/dev/null
exit 0
DRIVE
}

# Runs "$work/drive.sh" under Xvfb, then checks the program's log ($work/app.log) and the
# screenshot it took ($work/shot.png).
run_and_expect_merged_picture() {
  chmod +x "$work/drive.sh"
  timeout "$1" xvfb-run -a -s "-screen 0 1400x1000x24" "$work/drive.sh"
  if ! grep -q "HDR execution" "$work/app.log"; then
    echo "the merge did not end; program log:"; tail -30 "$work/app.log"; exit 1
  fi
  [ -f "$work/shot.png" ] || { echo "no screenshot"; exit 1; }
  # Mean brightness of the screen's centre, where the window shows its main view: the dark
  # background is about 0.1, the merged scene far above.
  mean=$(convert "$work/shot.png" -gravity center -crop 30%x30%+0+0 +repage -colorspace Gray -format "%[fx:mean]" info:)
  echo "centre mean $mean"
  awk -v m="$mean" 'BEGIN { exit !(m > 0.2) }' || { echo "the window's centre shows no merged picture"; exit 1; }
  echo "1 passed, 0 failed"
}

# ---- Helpers for a script that drives the display itself (sourced inside xvfb-run).
# A region is GEOMETRY: WIDTHxHEIGHT+X+Y of the screen.

# The mean brightness, 0 to 1, of a region of a screenshot.
region_mean() { convert "$1" -crop "$2" +repage -colorspace Gray -format "%[fx:mean]" info:; }

# The text read (tesseract) in a region of a screenshot, on one line: light text on a dark ground
# and dark text on a light one, so a region with both reads twice.
region_text() {
  local negate
  for negate in -negate ""; do
    convert "$1" -crop "$2" +repage -colorspace Gray $negate -resize 300% png:- 2>/dev/null |
      OMP_THREAD_LIMIT=1 tesseract - - --psm ${3:-3} 2>/dev/null
  done | tr '\n' ' ' | tr -s ' '
}

# The centre "X Y" on the screen of the first word reading WORD in a region of a screenshot, read
# as it is and turned negative, as a page and as scattered words ("…" reads as "..."); fails when
# there is none.
find_word() {
  local file=$1 word=$2 region=$3 ox oy negate psm at=""
  ox=$(echo "$region" | cut -d+ -f2) oy=$(echo "$region" | cut -d+ -f3)
  for psm in 3 11; do
    for negate in "" -negate; do
      at=$(convert "$file" -crop "$region" +repage -colorspace Gray $negate -resize 200% png:- 2>/dev/null |
        OMP_THREAD_LIMIT=1 tesseract - - --psm $psm tsv 2>/dev/null |
        awk -F'\t' -v w="$word" -v ox="$ox" -v oy="$oy" \
          'BEGIN { gsub(/…/, "...", w) } { gsub(/…/, "...", $12) } $12 == w { printf "%d %d\n", ox + ($7 + $9 / 2) / 2, oy + ($8 + $10 / 2) / 2; exit }')
      [ -n "$at" ] && { echo "$at"; return 0; }
    done
  done
  return 1
}

# Clicks that word.
click_word() {
  local at
  at=$(find_word "$@") || return 1
  xdotool mousemove ${at% *} ${at#* } click 1
}

# Waits up to SECONDS for a line matching PATTERN in FILE.
wait_for_line() {
  local n
  for n in $(seq 1 $(($3 * 2))); do
    grep -q "$1" "$2" 2>/dev/null && return 0
    sleep 0.5
  done
  return 1
}

# Waits up to SECONDS for a window whose name matches PATTERN.
wait_for_window() {
  local n
  for n in $(seq 1 $(($2 * 2))); do
    xdotool search --name "$1" >/dev/null 2>&1 && return 0
    sleep 0.5
  done
  return 1
}

# The region of the largest window whose name matches PATTERN (Qt also names a 1x1 leader
# window so).
window_region() {
  local w best=0 region="" X Y WIDTH HEIGHT SCREEN WINDOW
  for w in $(xdotool search --name "$1" 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    if [ "$((WIDTH * HEIGHT))" -gt "$best" ]; then
      best=$((WIDTH * HEIGHT)) region="${WIDTH}x${HEIGHT}+$X+$Y"
    fi
  done
  echo "$region"
}

# The value after <key>KEY</key> in an XML property list (the first one, at any depth).
plist_value() {
  awk -v key="<key>$2</key>" 'found { gsub(/^[ \t]*<[a-z]+>|<\/[a-z]+>[ \t]*$/, ""); print; exit } index($0, key) { found = 1 }' "$1"
}
