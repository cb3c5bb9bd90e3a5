#!/usr/bin/env bash
# The real program under Xvfb, started without documents and driven by the keyboard only, as a user
# would: Ctrl+O opens the open panel, the three photographs' paths are typed into its file name
# field, Return confirms, and the road runs (alignment, merge) to the merged picture in the centre
# of the window.
# Usage: open_from_menu_under_xvfb.sh PROGRAM MAINROAD
set -euo pipefail
program=$1 mainroad=$2
. "$(dirname "$0")/xvfb_road_support.sh"

cat > "$work/drive.sh" <<DRIVE
#!/usr/bin/env bash
set -u
"$program" 2>"$work/app.log" &
app=\$!
xdotool search --sync --name '^Tonkara-HDR\$' >/dev/null
sleep 2
# Bare Xvfb has no window manager to give the window the keyboard: a click on its bottom bar does
# (Qt also names a 1x1 leader window so).
for w in \$(xdotool search --name '^Tonkara-HDR\$'); do
  eval \$(xdotool getwindowgeometry --shell "\$w")
  if [ "\$WIDTH" -gt 200 ]; then
    xdotool mousemove \$((X + WIDTH / 2)) \$((Y + HEIGHT - 10)) click 1
    break
  fi
done
sleep 0.5
xdotool key --clearmodifiers ctrl+o
sleep 3
# The panel's file name field has the keyboard: several files are typed as quoted names.
xdotool type --delay 5 '"$work/set/bracket-1.jpg" "$work/set/bracket-2.jpg" "$work/set/bracket-3.jpg"'
sleep 0.5
xdotool key --clearmodifiers Return
"$work/await_merge.sh" \$app
wait \$app 2>/dev/null
exit 0
DRIVE
run_and_expect_merged_picture 180
