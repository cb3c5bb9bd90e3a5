#!/usr/bin/env bash
# The real program under Xvfb: after the merge of three photographs, holding the pointer on the
# darkest photograph of the list shows that photograph in the main view (darker than the merged
# picture), and letting go shows the merged picture again.
# Usage: list_click_under_xvfb.sh PROGRAM MAINROAD
set -euo pipefail
program=$1 mainroad=$2
. "$(dirname "$0")/xvfb_road_support.sh"

# After the merge: the main window is the largest visible window short of the screen; its first
# list cell (the darkest photograph) lies near its top-left corner.
cat > "$work/after_merge.sh" <<CLICK
#!/usr/bin/env bash
"$work/main_window.sh" || exit 0
read -r X Y WIDTH HEIGHT < "$work/window"
import -window root "$work/merged.png"
xdotool mousemove \$((X + 106)) \$((Y + 100)) mousedown 1
sleep 2
import -window root "$work/photo.png"
xdotool mouseup 1
sleep 2
CLICK
chmod +x "$work/after_merge.sh"
write_command_line_drive
run_and_expect_merged_picture 180
for f in merged photo; do [ -f "$work/$f.png" ] || { echo "no screenshot $f"; exit 1; }; done
centre() { convert "$1" -gravity center -crop 30%x30%+0+0 +repage -colorspace Gray -format "%[fx:mean]" info:; }
merged=$(centre "$work/merged.png") photo=$(centre "$work/photo.png") after=$(centre "$work/shot.png")
echo "centre: merged $merged, darkest photograph held $photo, released $after"
failed=0
awk -v m="$merged" -v p="$photo" 'BEGIN { exit !(p < m - 0.05) }' ||
  { echo "holding the darkest photograph did not show it"; failed=1; }
awk -v m="$merged" -v a="$after" 'BEGIN { d = a - m; exit !(d < 0.02 && d > -0.02) }' ||
  { echo "letting go did not show the merged picture again"; failed=1; }
[ "$failed" = 0 ] && echo "2 passed, 0 failed" || { echo "0 passed, 1 failed"; exit 1; }
