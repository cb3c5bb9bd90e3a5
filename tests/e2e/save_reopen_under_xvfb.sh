#!/usr/bin/env bash
# The real program under Xvfb: three bracketed photographs merged, File > Save Project chosen from
# the menu bar by the keyboard, the bundle's path typed into the save dialog, the program quit
# (Ctrl+Q, which asks nothing once saved), then started again and the bundle opened through the
# open panel (Ctrl+O, its path typed): the window shows the same picture as before the save, and
# the bundle holds its settings,
# brushes, previews and image folders.
# Usage: save_reopen_under_xvfb.sh PROGRAM MAINROAD
set -euo pipefail
program=$1 mainroad=$2
. "$(dirname "$0")/xvfb_road_support.sh"
mkdir -p "$work/out"
bundle=$work/out/Lake.tnkrahdrprj

cat > "$work/drive.sh" <<DRIVE
#!/usr/bin/env bash
set -u
# Waits until the log $1 names the end of a merge (or the program stops), then lets it draw.
await_merge() {
  for n in \$(seq 1 200); do
    grep -q "HDR execution" "\$1" && break
    kill -0 \$app 2>/dev/null || return 1
    sleep 0.5
  done
  sleep 3
}
# Bare Xvfb has no window manager to give the window the keyboard: a click on its bottom bar does.
focus_window() {
  "$work/main_window.sh" || return 1
  read X Y W H < "$work/window"
  xdotool mousemove \$((X + W / 2)) \$((Y + H - 10)) click 1
  sleep 0.5
}

"$program" "$work"/set/bracket-*.jpg 2>"$work/app.log" &
app=\$!
"$work/answer_alignment.sh"
await_merge "$work/app.log" || exit 0
focus_window
import -window root "$work/before.png"
cp "$work/window" "$work/window.before"

# File > Save Project: Alt+F opens the File menu on its first item; Save Project lies two items
# lower (the separator is passed over). The save dialog proposes a name: replaced by the path.
xdotool key --clearmodifiers alt+f
sleep 1
import -window root "$work/menu.png"
xdotool key --clearmodifiers Down Down
sleep 0.3
xdotool key --clearmodifiers Return
sleep 3
import -window root "$work/dialog.png"
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 5 "$work/out/Lake"
sleep 0.5
xdotool key --clearmodifiers Return
for n in \$(seq 1 120); do
  [ -f "$bundle/QuickLook/Thumbnail.jpg" ] && break
  sleep 0.5
done
sleep 2
# Quit: nothing is left unsaved, so no question comes.
focus_window
xdotool key --clearmodifiers ctrl+q
for n in \$(seq 1 60); do kill -0 \$app 2>/dev/null || break; sleep 0.5; done
kill -0 \$app 2>/dev/null && { echo "still running after Quit" >> "$work/drive.log"; kill \$app; }
wait \$app 2>/dev/null

# Started again with nothing, and the bundle opened through the open panel (its path typed in
# the name field: a bundle is one document, not a folder to go into).
"$program" 2>"$work/app2.log" &
app=\$!
xdotool search --sync --name '^Tonkara-HDR\$' >/dev/null
sleep 2
focus_window
xdotool key --clearmodifiers ctrl+o
sleep 3
xdotool type --delay 5 "$bundle"
sleep 0.5
xdotool key --clearmodifiers Return
await_merge "$work/app2.log" || exit 0
focus_window
import -window root "$work/after.png"
cp "$work/window" "$work/window.after"
kill \$app 2>/dev/null
wait \$app 2>/dev/null
exit 0
DRIVE
chmod +x "$work/drive.sh"
timeout 220 xvfb-run -a -s "-screen 0 1400x1000x24" "$work/drive.sh"
fail() {
  echo "$1"; cat "$work/drive.log" 2>/dev/null; tail -20 "$work/app.log"; tail -20 "$work/app2.log" 2>/dev/null
  [ -n "${SAVE_REOPEN_KEEP:-}" ] && cp "$work"/*.png "$SAVE_REOPEN_KEEP"/ 2>/dev/null
  exit 1
}
grep -q "HDR execution" "$work/app.log" || fail "the first merge did not end"
[ -d "$bundle" ] || fail "File > Save Project wrote no $bundle"
for f in adjustment.plist brushes.plist QuickLook/Preview.jpg QuickLook/Thumbnail.jpg 01/info.plist 02/info.plist 03/info.plist; do
  [ -f "$bundle/$f" ] || fail "the bundle lacks $f"
done
grep -q "HDR execution" "$work/app2.log" || fail "the bundle opened again was not merged"
grep -q "Project not saved" "$work/app.log" && fail "the save failed"

# The same picture in the same window: the main view's region of both screenshots nearly equal
# (the view lies between the 260-point photograph list and the 280-point right column, over the
# bottom bar).
cmp -s "$work/window.before" "$work/window.after" || fail "the window moved: $(cat "$work/window.before") / $(cat "$work/window.after")"
read X Y W H < "$work/window.before"
crop="$((W - 280 - 260 - 20))x$((H - 30 - 60 - 20))+$((X + 260 + 10))+$((Y + 60))"
convert "$work/before.png" -crop "$crop" +repage "$work/view.before.png"
convert "$work/after.png" -crop "$crop" +repage "$work/view.after.png"
mean=$(convert "$work/view.before.png" -colorspace Gray -format "%[fx:mean]" info:)
echo "main view mean $mean"
awk -v m="$mean" 'BEGIN { exit !(m > 0.2) }' || fail "no merged picture in the window before the save"
difference=$(compare -metric RMSE "$work/view.before.png" "$work/view.after.png" null: 2>&1 | sed 's/.*(\(.*\)).*/\1/')
echo "main view difference (RMSE) $difference"
awk -v d="$difference" 'BEGIN { exit !(d < 0.01) }' || fail "the reopened bundle shows another picture"
[ -n "${SAVE_REOPEN_KEEP:-}" ] && cp "$work"/*.png "$SAVE_REOPEN_KEEP"/ 2>/dev/null
echo "2 passed, 0 failed"
