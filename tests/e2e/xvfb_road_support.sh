# Shared by the Xvfb tests of the road (sourced): the tools they need, a work folder removed at exit,
# three bracketed photographs with exposure data, a throw-away home, and the check that the window's
# centre shows the merged picture once the merge has ended.
# Before sourcing: program and mainroad are set. Afterwards: work, work/set/bracket-{1,2,3}.jpg.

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
