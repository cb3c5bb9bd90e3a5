#!/usr/bin/env bash
# The real program under Xvfb, driven from the keyboard and the pointer as a user would: File >
# Batch Processing… (Alt+F, two items down, Return) opens the batch open panel; a folder holding
# two bracketed sets is typed into its name field (the folder itself is chosen), the TIFF and JPEG outputs
# ticked in its options, and Return launches the batch. The progress panel shows its log while the
# sets are merged; when the batch has ended its Close button is pressed. Each set's TIFF and JPEG
# are then checked with tiffinfo, exiftool and identify.
# Usage: batch_under_xvfb.sh PROGRAM MAINROAD
set -euo pipefail
program=$1 mainroad=$2
. "$(dirname "$0")/xvfb_road_support.sh"
command -v tiffinfo >/dev/null || { echo "missing tiffinfo"; exit 1; }

# Two sets of three shots a minute apart; a batch needs more than 1024 pixels on both sides.
folder=$work/shoot
"$mainroad" --generate "$folder" --count 3 --size 1536x1056 >/dev/null
i=0
for t in 1/1000 1/250 1/60; do
  i=$((i + 1))
  cp "$folder/bracket-$i.jpg" "$folder/later-$i.jpg"
  /usr/bin/perl /usr/bin/exiftool -q -overwrite_original -ExposureTime=$t -FNumber=8 -ISO=100 \
    "-DateTimeOriginal=2024:05:06 07:08:0$i" "$folder/bracket-$i.jpg"
  /usr/bin/perl /usr/bin/exiftool -q -overwrite_original -ExposureTime=$t -FNumber=8 -ISO=100 \
    "-DateTimeOriginal=2024:05:06 07:10:0$i" "$folder/later-$i.jpg"
done

cat > "$work/drive.sh" <<DRIVE
#!/usr/bin/env bash
set -u
"$program" 2>"$work/app.log" &
app=\$!
xdotool search --sync --name '^Tonkara-HDR\$' >/dev/null
sleep 2
"$work/main_window.sh" || exit 0
read X Y WIDTH HEIGHT < "$work/window"
# Bare Xvfb has no window manager: a click on the bottom bar gives the window the keyboard.
xdotool mousemove \$((X + WIDTH / 2)) \$((Y + HEIGHT - 10)) click 1
sleep 0.5
# File > Batch Processing…: Alt+F opens the menu on its first item; the second enabled item down
# from it (Open Photographs…, Open Project…, Batch Processing…) is the batch.
xdotool key --clearmodifiers alt+f
sleep 1
xdotool key --clearmodifiers Down Down
sleep 0.5
import -window root "$work/menu.png"
xdotool key --clearmodifiers Return
sleep 3
# The open panel: the largest window other than the main one.
dialog="" best=0
for w in \$(xdotool search --onlyvisible --name ''); do
  eval \$(xdotool getwindowgeometry --shell "\$w")
  [ "\$X \$Y \$WIDTH \$HEIGHT" = "\$(cat "$work/window")" ] && continue
  if [ "\$WIDTH" -lt 1400 ] && [ "\$((WIDTH * HEIGHT))" -gt "\$best" ]; then best=\$((WIDTH * HEIGHT)); dialog="\$X \$Y \$WIDTH \$HEIGHT"; fi
done
echo "dialog \$dialog" >> "$work/drive.log"
[ -n "\$dialog" ] || { kill \$app; exit 0; }
read DX DY DW DH <<< "\$dialog"
# The options view spans the panel's foot (9-point margin), 190 points high; a check box's box
# lies 8 points into it, 11 above its bottom. TIFF at (140, 100) of the view, JPEG at (10, 70).
foot=\$((DY + DH - 9))
xdotool mousemove \$((DX + 9 + 140 + 8)) \$((foot - 100 - 11)) click 1
sleep 0.3
xdotool mousemove \$((DX + 9 + 10 + 8)) \$((foot - 70 - 11)) click 1
sleep 0.3
import -window root "$work/options.png"
# The name field still has the keyboard: the folder itself, then Return (Launch).
xdotool type --delay 5 "$folder"
sleep 0.5
xdotool key --clearmodifiers Return
# The progress panel while the second set is under way.
for n in \$(seq 1 240); do
  grep -q "Batch: Set later-1-later-3" "$work/app.log" && break
  grep -q "Batch ended" "$work/app.log" && break
  kill -0 \$app 2>/dev/null || exit 0
  sleep 0.25
done
xdotool search --onlyvisible --name '' | while read w; do
  eval \$(xdotool getwindowgeometry --shell "\$w")
  echo "\$X \$Y \$WIDTH \$HEIGHT"
done > "$work/windows-running"
import -window root "$work/running.png"
for n in \$(seq 1 480); do
  grep -q "Batch ended" "$work/app.log" && break
  kill -0 \$app 2>/dev/null || exit 0
  sleep 0.25
done
sleep 1
import -window root "$work/ended.png"
# Close: the button at the panel's bottom right (120 x 28, 20 from the edge, 14 from the foot).
panel=\$(awk '\$3 == 560 && \$4 == 400 { print \$1, \$2; exit }' "$work/windows-running")
if [ -n "\$panel" ]; then
  read PX PY <<< "\$panel"
  xdotool mousemove \$((PX + 560 - 80)) \$((PY + 400 - 28)) click 1
fi
sleep 2
xdotool search --onlyvisible --name '' | while read w; do
  eval \$(xdotool getwindowgeometry --shell "\$w")
  echo "\$X \$Y \$WIDTH \$HEIGHT"
done > "$work/windows-closed"
kill \$app 2>/dev/null
wait \$app 2>/dev/null
exit 0
DRIVE
chmod +x "$work/drive.sh"
timeout 300 xvfb-run -a -s "-screen 0 1400x1000x24" "$work/drive.sh"
fail() { echo "$1"; cat "$work/drive.log" 2>/dev/null; grep -i "batch" "$work/app.log" | tail -30; [ -n "${BATCH_XVFB_KEEP:-}" ] && cp "$work"/*.png "$BATCH_XVFB_KEEP"/ 2>/dev/null; exit 1; }
[ -n "${BATCH_XVFB_KEEP:-}" ] && cp "$work"/*.png "$BATCH_XVFB_KEEP"/ 2>/dev/null

grep -q "Batch ended: 2 sets written, 0 failed" "$work/app.log" || fail "the batch did not write its two sets"
# The panel was up while the batch ran, with the log of the first set and the start of the second.
grep -q "^[0-9]* [0-9]* 560 400$" "$work/windows-running" || fail "no progress panel was shown during the batch"
grep -q "Batch: Set bracket-1-bracket-3 (3 photographs)" "$work/app.log" || fail "the log did not name the first set"
# The log area of the panel shows text: its pixels are not one flat colour.
read PX PY <<< "$(awk '$3 == 560 && $4 == 400 { print $1, $2; exit }' "$work/windows-running")"
spread=$(convert "$work/running.png" -crop 520x220+$((PX + 20))+$((PY + 124)) +repage -colorspace Gray -format "%[fx:standard_deviation]" info:)
echo "log area spread $spread"
awk -v s="$spread" 'BEGIN { exit !(s > 0.02) }' || fail "the progress panel's log shows nothing"
! grep -q "^[0-9]* [0-9]* 560 400$" "$work/windows-closed" || fail "Close left the progress panel up"

for g in bracket-1-bracket-3 later-1-later-3; do
  tif=$folder/$g.tif jpg=$folder/$g.jpg
  [ -f "$tif" ] && [ -f "$jpg" ] || fail "the batch wrote no $g.tif and $g.jpg"
  info=$(tiffinfo "$tif" 2>/dev/null)
  echo "$info" | grep -q "Bits/Sample: 8" || { echo "$info"; fail "$g.tif is not 8 bits per sample"; }
  echo "$info" | grep -q "Samples/Pixel: 3" || { echo "$info"; fail "$g.tif is not RGB"; }
  [ "$(identify -format %m "$jpg")" = JPEG ] || fail "$g.jpg is no JPEG"
  exposure=$(/usr/bin/perl /usr/bin/exiftool -s -s -s -ExposureTime "$jpg")
  [ "$exposure" = "1/250" ] || fail "$g.jpg does not carry the reference's exposure (got '$exposure')"
done
[ ! -e "$folder/bracket-1-bracket-3.png" ] || fail "an output that was not asked for was written"
echo "6 passed, 0 failed"
