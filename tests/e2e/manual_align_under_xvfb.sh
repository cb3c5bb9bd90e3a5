#!/usr/bin/env bash
# The real program under Xvfb: the darkest of three photographs is shifted by a known number of
# pixels and the set merged without automatic alignment. Through the photograph list's action
# button the pop-up's "Manual Alignment" is chosen, the shifted photograph picked in the magnifier
# strip and moved by that many pixels with the alignment panel's centre pad, and the pop-up's
# rebuild command leaves the mode: the photograph's image folder then stores that offset (the one
# automatic alignment finds for such a shift), the others none, and a second merge is made from it.
# Usage: manual_align_under_xvfb.sh PROGRAM MAINROAD
set -euo pipefail
program=$1 mainroad=$2
. "$(dirname "$0")/xvfb_road_support.sh"
shift_px=6

# The shifted photograph keeps its exposure data.
convert "$work/set/bracket-1.jpg" -roll -${shift_px}+0 -quality 95 "$work/set/bracket-1.jpg"
/usr/bin/perl /usr/bin/exiftool -q -overwrite_original -ExposureTime=1/1000 -FNumber=8 -ISO=100 \
  "-DateTimeOriginal=2024:05:06 07:08:01" "$work/set/bracket-1.jpg"

# Points in content coordinates from the window's bottom-left corner (the menu bar's height does
# not matter then): the action button at (8, 4, 60, 22) of the bottom bar; the pop-up's arrow 10
# points above its centre, its content 10 points inside and 20 above the arrow's tip, the manual
# alignment button at (8, 5, 202, 17) of the content; the alignment panel in the tone panel's place
# (280 x 326 over the 30-point bottom bar at the right), its centre pad 72 x 72 in the middle and
# the pad's right arrow at (58, 36) of the pad.
cat > "$work/after_merge.sh" <<STEPS
#!/usr/bin/env bash
"$work/main_window.sh" || exit 0
read -r X Y WIDTH HEIGHT < "$work/window"
at() { echo \$((X + \$1)) \$((Y + HEIGHT - \$2)); }
popup_command() {
  xdotool mousemove \$(at 38 15) click 1
  sleep 1
  xdotool mousemove \$(at \$((38 - 20 + 10 + 109)) \$((15 + 10 + 20 + 10 + 13))) click 1
}
popup_command
sleep 2
import -window root "$work/manual.png"
# The first cell of the strip, the darkest photograph, under the column's title bar.
xdotool mousemove \$((X + 130)) \$((Y + 110)) click 1
sleep 1
for n in \$(seq 1 $shift_px); do
  xdotool mousemove \$(at \$((WIDTH - 280 + 104 + 58)) \$((30 + 127 + 36))) click 1
  sleep 0.2
done
sleep 0.5
import -window root "$work/moved.png"
popup_command
for n in \$(seq 1 120); do
  [ "\$(grep -c "HDR execution" "$work/app.log")" -ge 2 ] && break
  sleep 0.5
done
sleep 2
# The program empties its temporary folder when it ends: the image folders' descriptions are kept.
for plist in \$(find "$work/xdg/cache" -path "*bracketed/*/info.plist"); do
  mkdir -p "$work/stored/\$(basename "\$(dirname "\$plist")")"
  cp "\$plist" "$work/stored/\$(basename "\$(dirname "\$plist")")/"
done
STEPS
chmod +x "$work/after_merge.sh"
# The alignment question is answered No (its Escape button): the set is merged as it is.
write_command_line_drive Escape
keep() { [ -n "${MANUAL_ALIGN_KEEP:-}" ] && cp "$work"/*.png "$work/app.log" "$MANUAL_ALIGN_KEEP"/ 2>/dev/null; true; }
run_and_expect_merged_picture 200 || { keep; exit 1; }
keep

merges=$(grep -c "HDR execution" "$work/app.log")
echo "merges: $merges"
[ "$merges" -ge 2 ] || { echo "leaving manual alignment made no second merge"; tail -20 "$work/app.log"; exit 1; }
# The stored alignment of each photograph: the shifted one alone has moved.
moved=0 others=0
[ -d "$work/stored" ] || { echo "no image folder was found while the program ran"; exit 1; }
for plist in $(find "$work/stored" -name info.plist | sort); do
  x=$(grep -A1 "<key>XOffset</key>" "$plist" | sed -n 's:.*<integer>\(-\{0,1\}[0-9]*\)</integer>.*:\1:p')
  echo "${plist#$work/stored/} XOffset ${x:-none}"
  if [ "${x:-0}" = "$shift_px" ]; then moved=$((moved + 1)); elif [ "${x:-0}" != 0 ]; then others=$((others + 1)); fi
done
[ "$moved" = 1 ] && [ "$others" = 0 ] ||
  { echo "expected one photograph stored with XOffset $shift_px and the others unmoved"; exit 1; }
echo "2 passed, 0 failed"
