#!/usr/bin/env bash
# The real program under Xvfb after the merge of three bracketed photographs: the exposure slider of
# the tone panel dragged with the pointer brightens the picture on screen, its arrow keys darken it
# again, and File > Export Merged Image… (Ctrl+E) through the save dialog, with 16 bits per channel
# chosen in its options, writes a 16-bit TIFF that carries the reference photograph's exposure data.
# Usage: tone_export_under_xvfb.sh PROGRAM MAINROAD
set -euo pipefail
program=$1 mainroad=$2
. "$(dirname "$0")/xvfb_road_support.sh"
command -v tiffinfo >/dev/null || { echo "missing tiffinfo"; exit 1; }
mkdir -p "$work/out"

# Where the window's controls lie, in content coordinates measured from the window's bottom-left
# corner (the menu bar's height does not matter then): the tone panel sits at the foot of the
# 280-point right column, over the 30-point bottom bar; the exposure slider is its top slider row.
cat > "$work/drive.sh" <<DRIVE
#!/usr/bin/env bash
set -u
"$program" "$work"/set/bracket-*.jpg 2>"$work/app.log" &
app=\$!
"$work/answer_alignment.sh"
for n in \$(seq 1 200); do
  grep -q "HDR execution" "$work/app.log" && break
  kill -0 \$app 2>/dev/null || exit 0
  sleep 0.5
done
sleep 2
# The main window: the widest one shown.
main="" widest=0
for w in \$(xdotool search --onlyvisible --class '.'); do
  eval \$(xdotool getwindowgeometry --shell "\$w")
  [ "\$WIDTH" -gt "\$widest" ] && { main=\$w; widest=\$WIDTH; }
done
eval \$(xdotool getwindowgeometry --shell "\$main")
echo "window \$X \$Y \$WIDTH \$HEIGHT" >> "$work/drive.log"
# The window takes the keyboard from a click on its bottom bar.
xdotool mousemove \$((X + WIDTH / 2)) \$((Y + HEIGHT - 10)) click 1
sleep 0.5
import -window root "$work/before.png"

# The exposure slider: x from 98 to 270 of the column, its knob inset 6 points; exposure 1 of
# 0..4 sits at a quarter. Drag it to nine tenths.
left=\$((X + WIDTH - 280 + 98 + 6)); span=\$((280 - 98 - 10 - 12))
row=\$((Y + HEIGHT - 30 - 175))
xdotool mousemove \$((left + span / 4)) \$row mousedown 1
for f in 4 5 6 7 8 9; do xdotool mousemove \$((left + span * f / 10)) \$row; sleep 0.1; done
xdotool mouseup 1
sleep 3
import -window root "$work/after.png"
# Then from the keyboard: a click on the knob gives the slider the keys; twelve steps left.
xdotool mousemove \$((left + span * 9 / 10)) \$row click 1
sleep 0.3
for n in \$(seq 1 12); do xdotool key --clearmodifiers Left; sleep 0.05; done
sleep 3
import -window root "$work/keys.png"

# Export Merged Image…: the save dialog, the path typed into its name field, 16 bits chosen in
# the resolution pop-up of its options (its second item), then Return.
xdotool key --clearmodifiers ctrl+e
sleep 3
dialog=""
for w in \$(xdotool search --onlyvisible --class '.'); do
  [ "\$w" = "\$main" ] && continue
  eval \$(xdotool getwindowgeometry --shell "\$w")
  [ "\$WIDTH" -gt 300 ] && [ "\$HEIGHT" -gt 200 ] && { dialog=\$w; break; }
done
echo "dialog \$dialog \$X \$Y \$WIDTH \$HEIGHT" >> "$work/drive.log"
if [ -n "\$dialog" ]; then
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 5 "$work/out/merged.tif"
  sleep 0.5
  # The options view spans the dialog's foot (9-point margin); the resolution pop-up's centre lies
  # 95 points from its left edge and 42 points above its bottom.
  px=\$((X + 9 + 95)) py=\$((Y + HEIGHT - 9 - 42))
  xdotool mousemove \$px \$py click 1
  sleep 1
  import -window root "$work/popup.png"
  # Its menu opens at the pointer; the second item, 16 bits, lies about 32 points lower.
  xdotool mousemove \$((px + 60)) \$((py + 32)) click 1
  sleep 1
  import -window root "$work/options.png"
  xdotool key --clearmodifiers Return
fi
for n in \$(seq 1 120); do
  [ -f "$work/out/merged.tif" ] && break
  sleep 0.5
done
sleep 1
kill \$app 2>/dev/null
wait \$app 2>/dev/null
exit 0
DRIVE
chmod +x "$work/drive.sh"
timeout 200 xvfb-run -a -s "-screen 0 1400x1000x24" "$work/drive.sh"
fail() { echo "$1"; cat "$work/drive.log" 2>/dev/null; tail -20 "$work/app.log"; [ -n "${TONE_EXPORT_KEEP:-}" ] && cp "$work"/*.png "$TONE_EXPORT_KEEP"/ 2>/dev/null; exit 1; }
grep -q "HDR execution" "$work/app.log" || fail "the merge did not end"

# The picture in the window's centre is brighter after the drag.
mean() { convert "$1" -gravity center -crop 30%x30%+0+0 +repage -colorspace Gray -format "%[fx:mean]" info:; }
m1=$(mean "$work/before.png") m2=$(mean "$work/after.png")
echo "centre mean before $m1, after $m2"
awk -v a="$m1" 'BEGIN { exit !(a > 0.1) }' || fail "no merged picture in the window before the drag"
awk -v a="$m1" -v b="$m2" 'BEGIN { exit !(b > a + 0.03) }' || fail "the exposure drag did not brighten the picture"
m3=$(mean "$work/keys.png")
echo "centre mean after the arrow keys $m3"
awk -v b="$m2" -v c="$m3" 'BEGIN { exit !(c < b - 0.03) }' || fail "the arrow keys on the exposure slider did not darken the picture"

# The exported file: a 16-bit RGB TIFF with the reference photograph's exposure data.
out=$work/out/merged.tif
[ -f "$out" ] || fail "Export Merged Image… wrote no $out"
info=$(tiffinfo "$out" 2>/dev/null)
echo "$info" | grep -q "Bits/Sample: 16" || { echo "$info"; fail "the export is not 16 bits per sample"; }
echo "$info" | grep -q "Samples/Pixel: 3" || { echo "$info"; fail "the export is not RGB"; }
exposure=$(/usr/bin/perl /usr/bin/exiftool -s -s -s -ExposureTime "$out")
fnumber=$(/usr/bin/perl /usr/bin/exiftool -s -s -s -FNumber "$out")
echo "exported exposure $exposure at f/$fnumber"
[ "$exposure" = "1/250" ] || fail "the export does not carry the reference photograph's exposure time (got '$exposure')"
[ "$fnumber" = "8.0" ] || fail "the export does not carry the aperture (got '$fnumber')"
echo "3 passed, 0 failed"
