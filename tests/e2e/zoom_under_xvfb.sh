#!/usr/bin/env bash
# The real program under Xvfb: after the merge of three 1536 x 1024 photographs a click on the zoom
# switch (the bottom bar's right end) shows the picture one to one with the navigator in the main
# view's bottom-right corner: inside its frame the thumbnail is bright, around it darkened.
# Usage: zoom_under_xvfb.sh PROGRAM MAINROAD
set -euo pipefail
program=$1 mainroad=$2
. "$(dirname "$0")/xvfb_road_support.sh"

# After the merge: a click on the zoom switch of the main window, found as the largest visible
# window short of the screen (its title names the project now).
cat > "$work/after_merge.sh" <<CLICK
#!/usr/bin/env bash
"$work/main_window.sh" || exit 0
read -r X Y WIDTH HEIGHT < "$work/window"
xdotool mousemove \$((X + WIDTH - 40)) \$((Y + HEIGHT - 15)) click 1
sleep 2
CLICK
chmod +x "$work/after_merge.sh"
write_command_line_drive
run_and_expect_merged_picture 180
[ -f "$work/window" ] || { echo "no main window found"; exit 1; }
read -r X Y WIDTH HEIGHT < "$work/window"
# The main view spans x 260 .. WIDTH - 280 of the window and ends 30 points above its bottom (the
# menu bar above changes nothing counted from there); the navigator
# (266 x about 181) sits 20 points from its right and bottom edges. Its frame starts centred on
# the picture: in navigator points about x 78 .. 186, y 29 .. 149.
navX=$((X + WIDTH - 280 - 20 - 266)) navY=$((Y + HEIGHT - 30 - 20 - 181))
mean() { convert "$work/shot.png" -crop "$1" +repage -colorspace Gray -format "%[fx:mean]" info:; }
inside=$(mean "80x95+$((navX + 90))+$((navY + 45))")
outside=$(mean "58x95+$((navX + 12))+$((navY + 45))")
echo "navigator: inside the frame $inside, outside $outside"
awk -v i="$inside" -v o="$outside" 'BEGIN { exit !(i > 0.1 && i > 1.8 * o) }' ||
  { echo "no navigator with its frame in the main view's corner"; exit 1; }
echo "1 passed, 0 failed"
