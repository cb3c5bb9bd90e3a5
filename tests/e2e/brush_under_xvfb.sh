#!/usr/bin/env bash
# The real program under Xvfb: after the merge of three photographs, Brushes > Add Exposure Brush
# (from the keyboard) opens the brush tool bar over the picture; a drag with the pointer across the
# middle of the main view brightens the picture there on screen; Show mask tints the stroke red and
# unticking it takes the tint away; Edit > Undo (Ctrl+Z) gives the picture back as it was.
# Usage: brush_under_xvfb.sh PROGRAM MAINROAD
set -euo pipefail
program=$1 mainroad=$2
. "$(dirname "$0")/xvfb_road_support.sh"

# Where things lie, counted in the window from its left edge and its bottom edge (the menu bar's
# height then does not matter): the main view spans x 260 .. WIDTH - 280 above the 30-point bottom
# bar; with the tool bar open it ends 36 points under the window's top. The stroke runs along the
# view's middle row; the mask check box sits in the tool bar 771 points from the window's left edge
# and 41 under its top (the menu bar takes 18 of those under Xvfb).
cat > "$work/after_merge.sh" <<DRIVE
#!/usr/bin/env bash
"$work/main_window.sh" || exit 0
read -r X Y WIDTH HEIGHT < "$work/window"
# The window takes the keyboard from a click on its bottom bar.
xdotool mousemove \$((X + WIDTH / 2)) \$((Y + HEIGHT - 10)) click 1
sleep 0.5
cx=\$((X + 260 + (WIDTH - 540) / 2)) cy=\$((Y + HEIGHT - 30 - (HEIGHT - 30 - 60) / 2))
echo "\$cx \$cy" > "$work/centre"
import -window root "$work/before.png"
# Brushes > Add Exposure Brush: the menu opens on its first item (blending); the next one.
xdotool key --clearmodifiers alt+b
sleep 0.7
xdotool key --clearmodifiers Down Return
sleep 2
import -window root "$work/added.png"
# One stroke, left to right across the middle, in small steps.
xdotool mousemove \$((cx - 160)) \$cy mousedown 1
for dx in \$(seq -150 15 160); do xdotool mousemove \$((cx + dx)) \$cy; sleep 0.05; done
xdotool mouseup 1
sleep 2
import -window root "$work/painted.png"
# Show mask on, then off again.
xdotool mousemove \$((X + 771)) \$((Y + 41)) click 1
sleep 2
import -window root "$work/mask.png"
xdotool click 1
sleep 2
import -window root "$work/unmasked.png"
xdotool key --clearmodifiers ctrl+z
sleep 2
import -window root "$work/undone.png"
DRIVE
chmod +x "$work/after_merge.sh"
write_command_line_drive
run_and_expect_merged_picture 200
[ -n "${BRUSH_XVFB_KEEP:-}" ] && cp "$work"/*.png "$BRUSH_XVFB_KEEP"/ 2>/dev/null
for f in before added painted mask unmasked undone; do [ -f "$work/$f.png" ] || { echo "no screenshot $f"; exit 1; }; done
read -r cx cy < "$work/centre"
echo "window $(cat "$work/window"), stroke centre $cx $cy"
# The stroke's middle: a band 160 points wide and 20 high around the view's centre.
band() { convert "$1" -crop "160x20+$((cx - 80))+$((cy - 10))" +repage -colorspace Gray -format "%[fx:mean]" info:; }
redness() {
  convert "$1" -crop "160x20+$((cx - 80))+$((cy - 10))" +repage -format "%[fx:mean.r - (mean.g + mean.b) / 2]" info:
}
# The open tool bar makes the view shorter: the picture is compared with itself after the brush was added.
before=$(band "$work/added.png") painted=$(band "$work/painted.png") undone=$(band "$work/undone.png")
red0=$(redness "$work/painted.png") red1=$(redness "$work/mask.png") red2=$(redness "$work/unmasked.png")
echo "stroke band: before $before, painted $painted, after undo $undone; redness painted $red0, mask $red1, mask off $red2"
passed=0 failed=0
check() { if awk "BEGIN { exit !($2) }"; then passed=$((passed + 1)); else echo "$1"; failed=$((failed + 1)); fi; }
check "the stroke did not brighten the picture" "$painted > $before + 0.04"
check "Show mask did not tint the stroke" "$red1 > $red0 + 0.05"
check "unticking Show mask left the tint" "$red2 < $red0 + 0.02"
check "Undo did not give the picture back" "$undone < $before + 0.01 && $undone > $before - 0.01"
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
