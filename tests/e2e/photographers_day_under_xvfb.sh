#!/usr/bin/env bash
# A photographer's whole piece of work with the real program under Xvfb, by the keyboard and the
# pointer, each step checked on the screenshots it takes, the program's log and the files it writes:
# the first start with the news and the welcome panel, five bracketed photographs of a real scene
# opened from the File menu and aligned automatically, the merged picture and the photograph list,
# the tone controls with a preset, undo and redo, a brush and its mask, one photograph moved by
# hand, the exports, the project saved and opened again in a new run, a batch over a folder of two
# sets, and the quit that leaves the temporary folder empty and the photographs as they were.
# On failure the screenshots of every step so far are kept in ./PhotographersDay-shots, or always
# in $TONKARA_DAY_SHOTS when that is set.
# Usage: photographers_day_under_xvfb.sh PROGRAM MAINROAD
set -uo pipefail
program=$1 mainroad=$2
# One display for the whole day: the script runs itself again inside xvfb-run.
if [ -z "${TONKARA_DAY_DISPLAY:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "missing xvfb-run"; exit 1; }
  TONKARA_DAY_DISPLAY=1 exec timeout 570 xvfb-run -a -s "-screen 0 1400x1000x24" "$0" "$@"
fi
. "$(dirname "$0")/xvfb_road_support.sh"
for tool in tiffinfo identify compare sha256sum tesseract; do
  command -v "$tool" >/dev/null || { echo "missing $tool"; exit 1; }
done
exiftool() { /usr/bin/perl /usr/bin/exiftool "$@"; }

shots=${TONKARA_DAY_SHOTS:-$PWD/PhotographersDay-shots}
rm -rf "$shots"
mkdir -p "$work/shots" "$work/out"
app=""
trap 'finish' EXIT
finish() {
  [ -n "$app" ] && kill "$app" 2>/dev/null && wait "$app" 2>/dev/null
  [ -n "${TONKARA_DAY_SHOTS:-}" ] && mkdir -p "$shots" && cp "$work"/shots/*.png "$shots"/ 2>/dev/null
  rm -rf "$work"
}
passed=0
step=""
# The main window's place (found in step 1).
X=0 Y=0 W=0 H=0
# Ends the day at the first check that fails, keeping the screenshots and the end of the log.
fail() {
  echo "FAILED in $step: $*"
  shot "failure"
  mkdir -p "$shots" && cp "$work"/shots/*.png "$shots"/ 2>/dev/null
  echo "screenshots kept in $shots"
  echo "program log:"; tail -25 "$work/app.log" 2>/dev/null
  echo "$passed passed, 1 failed"
  exit 1
}
ok() { echo "ok: $step: $*"; }
# A screenshot of the whole screen, named for its step, taken once the main view's centre has
# stopped changing (a render under way), or after some five seconds.
shot() {
  local n
  sleep 0.5
  import -window root "$work/shots/$1.png"
  [ "$W" -gt 0 ] || return 0
  for n in 1 2 3 4 5 6 7 8 9 10; do
    sleep 0.5
    import -window root "$work/shots/$1-next.png"
    mv "$work/shots/$1-next.png" "$work/shots/$1.png.next"
    if [ "$(compare -metric AE -crop "$(centre_region)" "$work/shots/$1.png" "$work/shots/$1.png.next" null: 2>&1)" = 0 ]; then
      break
    fi
    mv "$work/shots/$1.png.next" "$work/shots/$1.png"
  done
  rm -f "$work/shots/$1.png.next"
}
png() { echo "$work/shots/$1.png"; }
# Whether text read from the screen holds a text, spaces and underscores aside (the reading splits
# words at times and loses underscores on a selection).
reads() {
  local seen=${1// /} want=${2// /}
  [[ ${seen//_/} == *"${want//_/}"* ]]
}
# Numbers compared with awk; anything but a number fails.
holds() { awk "BEGIN { exit !($1) }" 2>/dev/null; }
alive() { kill -0 "$app" 2>/dev/null || fail "the program has stopped"; }

# ---- the photographs
# Five exposures of a real photograph, -2 to +2 EV around 1/250 s at f/8, taken in a camera's
# bracketing order (0, -1, +1, -2, +2) so that their names do not follow their brightness. The
# scene is the photograph in linear light; two frames are shifted and turned, as from a hand-held
# camera. Kept: their checksums, for the end of the day.
scene_photograph=/usr/share/backgrounds/picosdeeuropa_by_Aitzol_Berasategi.jpg
[ -f "$scene_photograph" ] || { echo "missing $scene_photograph (package lomiri-wallpapers-16.04)"; exit 1; }
photos=$work/photographs
mkdir -p "$photos"
convert "$scene_photograph" -colorspace RGB -resize 1800x -depth 16 "$work/scene.tif"
# name, gain in linear light, exposure time, shift right and down (pixels), turn (degrees)
cat > "$work/set.txt" <<'SET'
IMG_4417 1    1/250   0   0  0
IMG_4418 0.5  1/500   14  -9 0.8
IMG_4419 2    1/125   -11 7  -0.6
IMG_4420 0.25 1/1000  0   0  0
IMG_4421 4    1/60    0   0  0
SET
declare -A shift_x shift_y turn
while read -r name gain time dx dy r; do
  shift_x[$name]=$dx shift_y[$name]=$dy turn[$name]=$r
  convert "$work/scene.tif" -virtual-pixel mirror -distort SRT "900,675 1 $r $((900 + dx)),$((675 + dy))" \
    -gravity center -crop 1536x1024+0+0 +repage -evaluate multiply "$gain" -colorspace sRGB -depth 8 \
    -quality 92 "$photos/$name.jpg"
  exiftool -q -overwrite_original -ExposureTime="$time" -FNumber=8 -ISO=100 -Make=Tonkara -Model=Bracket \
    "-DateTimeOriginal=2024:07:21 18:30:${name: -2}" "$photos/$name.jpg"
done < "$work/set.txt"
(cd "$photos" && sha256sum *.jpg) > "$work/photographs.sha256"
darkest_first="IMG_4420 IMG_4418 IMG_4417 IMG_4419 IMG_4421"
declare -A shutter=([IMG_4420]=1/1000s [IMG_4418]=1/500s [IMG_4417]=1/250s [IMG_4419]=1/125s [IMG_4421]=1/60s)

# A first start: no settings at all.
rm -rf "$XDG_CONFIG_HOME/Tonkara-HDR"
temporary_folder=$XDG_CACHE_HOME/tonkara-hdr-tmp

# The main window's place, and points in it: across from its left edge, up from its bottom edge
# (the menu bar's height then does not matter).
find_main_window() {
  "$work/main_window.sh" || fail "no main window"
  read -r X Y W H < "$work/window"
}
ax() { echo $((X + $1)); }
ay() { echo $((Y + H - $1)); }
# The window takes the keyboard from a click on its bottom bar (bare Xvfb has no window manager).
focus_window() {
  xdotool mousemove "$(ax $((W / 2)))" "$(ay 10)" click 1
  sleep 0.5
}
# The main view: between the photograph list (260 wide) and the right column (280), over the
# bottom bar (30); its centre, and the bottom bar's title.
centre_region() { echo "$(( (W - 540) / 2 ))x$(( (H - 100) / 2 ))+$((X + 260 + (W - 540) / 4))+$((Y + 40 + (H - 100) / 4))"; }
bottom_title() { region_text "$(png "$1")" "$((W - 200))x26+$((X + 100))+$((Y + H - 28))"; }
view_region() { echo "$((W - 540))x$((H - 52))+$((X + 260))+$((Y + 22))"; }
centre_mean() { region_mean "$(png "$1")" "$(centre_region)"; }

# Drags with the left button from (X, Y) by (DX, DY) in ten moves.
drag() {
  local x=$1 y=$2 dx=$3 dy=$4 i
  xdotool mousemove "$x" "$y" mousedown 1
  for i in 1 2 3 4 5 6 7 8 9 10; do
    sleep 0.05
    xdotool mousemove $((x + dx * i / 10)) $((y + dy * i / 10))
  done
  xdotool mouseup 1
  sleep 2
}
# The middle x of each run of bright pixels (above 0.85) along a one-pixel row of a screenshot.
bright_runs() {
  convert "$1" -crop "$2" +repage -colorspace Gray -threshold 85% txt:- 2>/dev/null |
    awk -F'[,:]' 'NR > 1 { on = ($0 ~ /white|#FFFFFF/) }
                  NR > 1 && on && start < 0 { start = $1 }
                  NR > 1 && !on && start >= 0 { print int((start + $1 - 1) / 2); start = -1 }
                  BEGIN { start = -1 }'
}

# Opens the menu whose title lies X points into the menu bar and chooses its item holding WORD,
# read in the menu's top HEIGHT points (200); the screenshot of the open menu is NAME.
choose_in_menu() {
  xdotool mousemove "$(ax "$1")" "$((Y + 10))" click 1
  sleep 1
  shot "$3"
  click_word "$(png "$3")" "$2" "400x${4:-200}+$X+$Y"
}

# ---- 1. First start: the news, closed, says where it stays; then the welcome panel.
step_1_first_start() {
  step="1 first start"
  "$program" 2>"$work/app.log" &
  app=$!
  wait_for_window '^Tonkara-HDR$' 30 || fail "no window named Tonkara-HDR"
  sleep 2
  find_main_window
  shot 1-news
  local news
  news=$(region_text "$(png 1-news)" "$(view_region)")
  reads "$news" "What is new in Tonkara-HDR" || fail "no news panel on the first start (read: $news)"
  ok "the news panel shows"
  click_word "$(png 1-news)" Close "$(view_region)" || fail "no Close button on the news panel"
  wait_for_window '^Information$' 10 || fail "closing the news asked nothing"
  shot 1-news-alert
  local alert
  alert=$(region_text "$(png 1-news-alert)" "$(window_region '^Information$')")
  reads "$alert" "stays available from the Help menu" || fail "the alert does not say where the news stays (read: $alert)"
  xdotool key --clearmodifiers Return
  sleep 1.5
  shot 1-welcome
  local welcome
  welcome=$(region_text "$(png 1-welcome)" "$(view_region)")
  reads "$welcome" "Tonkara-HDR Version" && reads "$welcome" "Open Recent Project" && reads "$welcome" "Open Photographs or Proj" ||
    fail "no welcome panel after the news (read: $welcome)"
  ok "closing the news says it stays in the Help menu, then the welcome panel shows"
  passed=$((passed + 1))
}

# ---- 2. File > Open Photographs…: the five photographs chosen in the open panel, whose switch
# answers the alignment question: aligned automatically, yes.
step_2_open_photographs() {
  step="2 open photographs"
  alive
  choose_in_menu 20 Photographs… 2-file-menu || fail "no Open Photographs… in the File menu"
  wait_for_window 'Open' 10 || fail "File > Open Photographs… opened no panel"
  sleep 1
  shot 2-open-panel
  local panel
  panel=$(region_text "$(png 2-open-panel)" "$(window_region 'Open')")
  reads "$panel" "Align the photographs automatically" || fail "the open panel has no alignment switch (read: $panel)"
  local names="" n
  for n in $darkest_first; do names="$names \"$photos/$n.jpg\""; done
  xdotool type --delay 5 "${names# }"
  sleep 0.5
  xdotool key --clearmodifiers Return
  wait_for_line "Load images" "$work/app.log" 60 || fail "the photographs were not loaded"
  # The alignment sheet over the top of the main view: screenshots as fast as they come while the
  # photographs are aligned (a second here), read afterwards.
  local n f sheet seen=""
  mkdir -p "$work/aligning"
  for n in $(seq 100 499); do
    import -window root "$work/aligning/$n.png"
    grep -q "Auto align execution" "$work/app.log" && break
    alive
  done
  for f in "$work"/aligning/*.png; do
    sheet=$(region_text "$f" "$((W - 540))x100+$((X + 260))+$Y")
    reads "$sheet" "Aligning the p" && { seen=1; cp "$f" "$(png 2-aligning)"; break; }
  done
  [ -n "$seen" ] || { cp "$work/aligning/100.png" "$(png 2-aligning)"; fail "no alignment sheet while the photographs were aligned"; }
  wait_for_line "Auto align execution" "$work/app.log" 120 || { alive; fail "the automatic alignment did not end"; }
  # Each photograph's alignment as stored beside its tiles, against the shift and turn it was made
  # with (the stored offset counts x the other way and y upwards).
  local name x y r
  [ "$(ls "$temporary_folder"/*/bracketed/*/info.plist 2>/dev/null | wc -l)" = 5 ] ||
    fail "the temporary folder does not hold the five photographs' tiles"
  for f in "$temporary_folder"/*/bracketed/*/info.plist; do
    name=$(plist_value "$f" FileName) x=$(plist_value "$f" XOffset) y=$(plist_value "$f" YOffset) r=$(plist_value "$f" Rotation)
    name=${name%.jpg}
    echo "alignment of $name: offset ($x, $y), rotation $r"
    holds "($x + ${shift_x[$name]})^2 <= 4 && ($y - ${shift_y[$name]})^2 <= 4 && ($r - ${turn[$name]})^2 <= 0.04" ||
      fail "$name.jpg is aligned by ($x, $y) and $r degrees, made shifted by (${shift_x[$name]}, ${shift_y[$name]}) and turned ${turn[$name]} degrees"
  done
  ok "the photographs open from the File menu and are aligned automatically"
  passed=$((passed + 1))
}

# ---- 3. The merged picture; the photograph list sorted darkest first, the bottom bar's texts.
step_3_merged_picture() {
  step="3 merged picture"
  wait_for_line "HDR execution" "$work/app.log" 180 || { alive; fail "the merge did not end"; }
  sleep 3
  alive
  if grep -q "could not be aligned automatically\|Automatic alignment stopped" "$work/app.log"; then
    fail "automatic alignment failed: $(grep "aligned automatically\|Automatic alignment stopped" "$work/app.log")"
  fi
  find_main_window
  shot 3-merged
  local mean
  mean=$(centre_mean 3-merged)
  holds "$mean > 0.2 && $mean < 0.85" || fail "the main view shows no merged picture (centre mean $mean)"
  local title
  title=$(bottom_title 3-merged)
  reads "$title" "HDR from IMG_4417 to IMG_4421 (1536x1024)" && reads "$title" "2.03 EV" || fail "the bottom bar does not sum up the merge (read: $title)"
  ok "the merged picture shows, the bottom bar sums up the merge"
  # The list's cells, 133 points apart from the top: holding each shows its photograph and its
  # exposure data; the darkest comes first.
  local i=0 n previous=-1 text
  for n in $darkest_first; do
    xdotool mousemove "$(ax 130)" "$((Y + 100 + i * 133))" mousedown 1
    sleep 1
    shot "3-list-$((i + 1))"
    xdotool mouseup 1
    text=$(bottom_title "3-list-$((i + 1))")
    reads "$text" "$n.jpg ${shutter[$n]} f/8.0 Iso 100" ||
      fail "photograph $((i + 1)) of the list is not $n.jpg ${shutter[$n]} f/8.0 Iso 100 (read: $text)"
    mean=$(centre_mean "3-list-$((i + 1))")
    holds "$mean > $previous" || fail "photograph $((i + 1)) of the list is not brighter than the one above it"
    previous=$mean
    i=$((i + 1))
  done
  sleep 1.5
  shot 3-merged-again
  mean=$(centre_mean 3-merged-again)
  holds "$mean - $(centre_mean 3-merged) < 0.02 && $(centre_mean 3-merged) - $mean < 0.02" ||
    fail "letting go of the list does not show the merged picture again"
  ok "the list holds the photographs darkest first, each with its exposure in the bottom bar"
  passed=$((passed + 1))
}

# ---- 4. Tone: the levels and the exposure, a preset copied and pasted, undone and redone.
# Types KEYS; the screenshot NAME then shows the centre mean MEAN (within 0.01), or fails with MESSAGE.
key_shows() {
  local mean
  xdotool key --clearmodifiers "$1"
  shot "$2"
  mean=$(centre_mean "$2")
  echo "centre mean after $1: $mean"
  holds "($mean - $3)^2 < 0.0001" || fail "$4 (centre mean $mean, not $3)"
}

step_4_tone() {
  step="4 tone"
  alive
  local m0 m1 m2 m3 knob
  focus_window
  shot 4-start
  m0=$(centre_mean 4-start)
  # Levels: the histogram's black handle, found on the screen below the histogram, dragged right.
  knob=$(bright_runs "$(png 4-start)" "268x1+$(ax $((W - 274)))+$(ay 250)" | head -1)
  [ -n "$knob" ] || fail "no black handle under the histogram"
  drag "$(ax $((W - 274 + knob)))" "$(ay 253)" 60 0
  shot 4-levels
  m1=$(centre_mean 4-levels)
  echo "centre mean: merged $m0, black level raised $m1"
  holds "$m1 < $m0 - 0.02" || fail "raising the black level did not darken the picture"
  # Exposure: its slider's knob from 1 of 0..4 (a quarter of the way) to three fifths.
  local left=$(ax $((W - 280 + 98 + 6))) span=160 row=$(ay 205)
  drag $((left + span / 4)) "$row" $((span * 6 / 10 - span / 4)) 0
  shot 4-exposure
  m2=$(centre_mean 4-exposure)
  echo "centre mean: exposure raised $m2"
  holds "$m2 > $m1 + 0.03" || fail "raising the exposure did not brighten the picture"
  # The setting copied as a preset, the exposure lowered, the preset pasted back.
  xdotool key --clearmodifiers ctrl+shift+c
  sleep 0.5
  drag $((left + span * 6 / 10)) "$row" $((span / 20 - span * 6 / 10)) 0
  shot 4-changed
  m3=$(centre_mean 4-changed)
  echo "centre mean: exposure lowered $m3"
  holds "$m3 < $m2 - 0.05" || fail "lowering the exposure did not darken the picture"
  # Pasted, undone and redone, the picture is each time the one it should be: the copied one, the
  # one before the paste, the copied one again.
  key_shows ctrl+shift+v 4-pasted "$m2" "pasting the preset did not bring its picture back"
  key_shows ctrl+z 4-undone "$m3" "undo did not take the paste back"
  key_shows ctrl+shift+z 4-redone "$m2" "redo did not paste the preset again"
  xdotool mousemove "$(ax 60)" "$((Y + 10))" click 1
  shot 4-edit-menu
  xdotool key --clearmodifiers Escape
  local menu
  menu=$(region_text "$(png 4-edit-menu)" "400x200+$X+$Y")
  echo "edit menu: $menu"
  reads "$menu" "Undo Paste Settings" || fail "the Edit menu does not offer to undo the paste (read: $menu)"
  ok "levels, exposure, a preset, undo and redo change the picture on the screen and back"
  passed=$((passed + 1))
}

# ---- 5. A brush painted across part of the picture; its mask shown and hidden.
# The mean brightness and the redness of a band 160 wide and 20 high around the main view's centre
# (where the stroke runs), or DOWN points below it.
stroke_band() { echo "160x20+$((X + 260 + (W - 540) / 2 - 80))+$((Y + H - 30 - (H - 90) / 2 - 10 + ${1:-0}))"; }
band_mean() { region_mean "$(png "$1")" "$(stroke_band "${2:-0}")"; }
band_redness() { convert "$(png "$1")" -crop "$(stroke_band)" +repage -format "%[fx:mean.r - (mean.g + mean.b) / 2]" info:; }

step_5_brush() {
  step="5 brush"
  alive
  focus_window
  # Brushes > Add Exposure Brush from the keyboard: the menu opens on the blending brush, the
  # exposure brush is the next item. Its tool bar opens over the picture and makes the view shorter:
  # the picture is compared with itself once the bar is open.
  xdotool key --clearmodifiers alt+b
  sleep 0.7
  xdotool key --clearmodifiers Down Return
  sleep 2
  shot 5-added
  # One stroke, left to right across the view's middle, in small steps.
  local cx=$((X + 260 + (W - 540) / 2)) cy=$((Y + H - 30 - (H - 90) / 2)) dx
  xdotool mousemove $((cx - 160)) "$cy" mousedown 1
  for dx in $(seq -150 15 160); do xdotool mousemove $((cx + dx)) "$cy"; sleep 0.05; done
  xdotool mouseup 1
  sleep 2
  shot 5-painted
  # Brighter along the stroke, the same a hundred points under it.
  local before painted below0 below1
  before=$(band_mean 5-added) painted=$(band_mean 5-painted)
  below0=$(band_mean 5-added 100) below1=$(band_mean 5-painted 100)
  echo "stroke band: before $before, painted $painted; 100 points under it: $below0, then $below1"
  holds "$painted > $before + 0.02" || fail "the stroke did not brighten the picture (band $before, then $painted)"
  holds "($below1 - $below0)^2 < 0.00003" || fail "the stroke brightened the picture away from it ($below0, then $below1)"
  # Show mask, in the tool bar 771 points from the window's left edge and 41 under its top: the
  # stroke tinted red, then untinted again.
  xdotool mousemove "$(ax 771)" $((Y + 41)) click 1
  sleep 2
  shot 5-mask
  xdotool click 1
  sleep 2
  shot 5-unmasked
  local red0 red1 red2
  red0=$(band_redness 5-painted) red1=$(band_redness 5-mask) red2=$(band_redness 5-unmasked)
  echo "stroke redness: painted $red0, mask shown $red1, mask hidden $red2"
  holds "$red1 > $red0 + 0.05" || fail "Show mask did not tint the stroke (redness $red0, then $red1)"
  holds "$red2 < $red0 + 0.02" || fail "hiding the mask left the tint (redness $red2)"
  holds "($(band_mean 5-unmasked) - $painted)^2 < 0.0001" || fail "hiding the mask did not show the painted picture again"
  ok "an exposure brush painted across the picture brightens it there; its mask shows red and hides again"
  passed=$((passed + 1))
}

# ---- 6. Manual alignment: one photograph moved by a pad, back to the merged picture.
# The screenshot NAME, once the view has settled, shows a merged picture of the day's photographs
# and the bottom bar sums it up; or fails, saying WHEN.
shows_merged_picture() {
  local mean title
  shot "$1"
  mean=$(centre_mean "$1")
  holds "$mean > 0.2 && $mean < 0.9" || fail "the main view shows no merged picture $2 (centre mean $mean)"
  title=$(bottom_title "$1")
  reads "$title" "HDR from IMG_4417 to IMG_4421" || fail "the bottom bar does not show the merge $2 (read: $title)"
}
# The stored horizontal offset of photograph NAME.jpg beside its tiles (none: 0).
stored_x_offset() {
  local f x
  for f in "$temporary_folder"/*/bracketed/*/info.plist; do
    [ "$(plist_value "$f" FileName)" = "$1.jpg" ] || continue
    x=$(plist_value "$f" XOffset)
    echo "${x:-0}"
    return 0
  done
  return 1
}
# The photograph list's action button (bottom bar, 38 across), then the pop-up's command under it:
# "Manual Alignment" going in, "Rebuild HDR" going out.
alignment_popup_command() {
  xdotool mousemove "$(ax 38)" "$(ay 15)" click 1
  sleep 1
  shot "$1"
  xdotool mousemove "$(ax 137)" "$(ay 68)" click 1
}

step_6_manual_alignment() {
  step="6 manual alignment"
  alive
  local presses=5 x0 x1 merges n
  x0=$(stored_x_offset IMG_4420) || fail "IMG_4420.jpg has no image folder"
  merges=$(grep -c "HDR execution" "$work/app.log")
  alignment_popup_command 6-popup
  sleep 2
  shot 6-manual
  # The darkest photograph, first in the strip under the column's title bar, moved right by the
  # alignment panel's centre pad (its right arrow), one pixel a press.
  xdotool mousemove "$(ax 130)" $((Y + 110)) click 1
  sleep 1
  for n in $(seq 1 $presses); do
    xdotool mousemove "$(ax $((W - 118)))" "$(ay 193)" click 1
    sleep 0.2
  done
  sleep 0.5
  shot 6-moved
  alignment_popup_command 6-rebuild-popup
  for n in $(seq 1 240); do
    [ "$(grep -c "HDR execution" "$work/app.log")" -gt "$merges" ] && break
    alive
    sleep 0.5
  done
  [ "$(grep -c "HDR execution" "$work/app.log")" -gt "$merges" ] || fail "leaving manual alignment made no new merge"
  sleep 2
  x1=$(stored_x_offset IMG_4420)
  echo "IMG_4420 stored XOffset: $x0 before, $x1 after $presses presses"
  holds "$x1 == $x0 + $presses" || fail "$presses presses of the pad stored XOffset $x1 for IMG_4420.jpg, not $x0 + $presses"
  shows_merged_picture 6-merged "after manual alignment"
  ok "manual alignment moves one photograph by the pad, stores its offset and merges again"
  passed=$((passed + 1))
}

# ---- 7. Export Merged Image… as a 16-bit TIFF and as a JPEG, read back by other tools.
# Chooses in a pop-up of the save panel: a click on the word it shows, then on the item's word.
choose_in_popup() {
  local shown=$1 item=$2 name=$3 region
  region=$(window_region '^Save As$')
  click_word "$(png "$name")" "$shown" "$region" || fail "no pop-up showing $shown in the save panel"
  sleep 1
  shot "$name-$item"
  # The list opens over the panel and may reach past it.
  click_word "$(png "$name-$item")" "$item" "$(grow_region "$region" 200)" || fail "no item $item in the pop-up of $shown"
  sleep 1
}
# A region grown by N pixels on every side, kept on the screen.
grow_region() {
  local w h x y n=$2
  IFS='x+' read -r w h x y <<<"$1"
  x=$((x - n < 0 ? 0 : x - n)) y=$((y - n < 0 ? 0 : y - n))
  echo "$((w + 2 * n))x$((h + 2 * n))+$x+$y"
}
# Waits for FILE to be written: present, and its size the same for a second.
await_file() {
  local n size=-1
  for n in $(seq 1 120); do
    if [ -s "$1" ] && [ "$(stat -c %s "$1")" = "$size" ]; then return 0; fi
    [ -f "$1" ] && size=$(stat -c %s "$1")
    sleep 1
  done
  return 1
}

# Export Merged Image… from the keyboard; the screenshot of its save panel is NAME, the text read
# there is left in $panel.
panel=""
open_export_panel() {
  xdotool key --clearmodifiers ctrl+e
  wait_for_window '^Save As$' 10 || fail "Export Merged Image… opened no save panel"
  sleep 1
  shot "$1"
  panel=$(region_text "$(png "$1")" "$(window_region '^Save As$')")
}

step_7_export() {
  step="7 export"
  alive
  focus_window
  # A 16-bit TIFF, from the keyboard.
  open_export_panel 7-tiff-panel
  reads "$panel" "IMG_4417-IMG_4421" || fail "the save panel does not offer the merge's name (read: $panel)"
  choose_in_popup 8 16 7-tiff-panel
  shot 7-tiff-options
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 5 "$work/out/day.tif"
  xdotool key --clearmodifiers Return
  await_file "$work/out/day.tif" || fail "Export Merged Image… wrote no TIFF"
  # A JPEG, from the File menu.
  choose_in_menu 20 HDR 7-file-menu || fail "no Export HDR Image… in the File menu"
  wait_for_window '^Save As$' 10 || fail "File > Export HDR Image… opened no save panel"
  sleep 1
  shot 7-jpeg-panel
  choose_in_popup TIFF JPEG 7-jpeg-panel
  shot 7-jpeg-options
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 5 "$work/out/day.jpg"
  xdotool key --clearmodifiers Return
  await_file "$work/out/day.jpg" || fail "Export HDR Image… wrote no JPEG"
  shot 7-exported
  alive

  # Read back by other tools: the area that all the aligned photographs cover (the shifts and
  # turns cut up to some 60 pixels off each side), the depth asked for, the exposure data of the
  # reference photograph (the middle exposure, 1/250 s).
  local info width height
  info=$(tiffinfo "$work/out/day.tif" 2>/dev/null)
  width=$(echo "$info" | sed -n 's/.*Image Width: \([0-9]*\) .*/\1/p') height=$(echo "$info" | sed -n 's/.*Image Length: \([0-9]*\).*/\1/p')
  echo "the TIFF: $width x $height"
  holds "$width > 1536 - 120 && $width < 1536 && $height > 1024 - 120 && $height < 1024" ||
    fail "the TIFF is not the photographs' common area: $info"
  echo "$info" | grep -q "Bits/Sample: 16" || fail "the TIFF is not 16 bits per sample: $info"
  echo "$info" | grep -q "Samples/Pixel: 3" || fail "the TIFF is not RGB: $info"
  info=$(identify -format "%m %w %h %z %[channels]" "$work/out/day.jpg" 2>/dev/null)
  [ "$info" = "JPEG $width $height 8 srgb" ] || fail "the JPEG is not an 8-bit $width x $height colour JPEG: $info"
  local f field want
  for f in day.tif day.jpg; do
    for field in ExposureTime=1/250 FNumber=8.0 ISO=100 Make=Tonkara Model=Bracket "DateTimeOriginal=2024:07:21 18:30:17"; do
      want=${field#*=}
      [ "$(exiftool -s -s -s -"${field%%=*}" "$work/out/$f")" = "$want" ] ||
        fail "$f does not carry ${field%%=*} $want (got '$(exiftool -s -s -s -"${field%%=*}" "$work/out/$f")')"
    done
  done
  # Both show the same picture: the JPEG against the TIFF brought to 8 bits.
  local difference
  difference=$(compare -metric RMSE "$work/out/day.jpg" \( "$work/out/day.tif" -depth 8 \) null: 2>&1 | sed 's/.*(\(.*\))/\1/')
  echo "the JPEG against the TIFF: RMSE $difference"
  holds "$difference < 0.03" || fail "the JPEG and the TIFF show different pictures (RMSE $difference)"
  ok "the merged picture exported as a 16-bit TIFF and as a JPEG, both with the exposure data"
  passed=$((passed + 1))
}

# ---- 8. Save Project, quit, start again with the bundle: the same picture.
# Waits up to 30 seconds for the program to end; fails unless it ended with status 0.
await_end() {
  local n status
  for n in $(seq 1 60); do kill -0 "$app" 2>/dev/null || break; sleep 0.5; done
  shot "$1"
  kill -0 "$app" 2>/dev/null && fail "the program did not end $2"
  wait "$app"; status=$?
  app=""
  [ "$status" = 0 ] || fail "the program ended with status $status"
}
# The temporary folder holds nothing.
temporary_folder_empty() {
  local left
  left=$(find "$temporary_folder" -mindepth 1 2>/dev/null)
  [ -z "$left" ] || fail "the temporary folder still holds: $(echo "$left" | head -5)"
}
bundle=$work/out/Lake.tnkrahdrprj

step_8_project() {
  step="8 project"
  alive
  focus_window
  # Save Project: the save panel proposes a name, replaced by the bundle's path (the program adds
  # the extension); the bundle appears under its name once complete.
  xdotool key --clearmodifiers ctrl+s
  wait_for_window '^Save' 10 || fail "Save Project opened no save panel"
  sleep 1
  shot 8-save-panel
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 5 "${bundle%.tnkrahdrprj}"
  sleep 0.5
  xdotool key --clearmodifiers Return
  local n
  for n in $(seq 1 120); do
    [ -f "$bundle/QuickLook/Thumbnail.jpg" ] && break
    grep -q "Project not saved" "$work/app.log" && break
    sleep 0.5
  done
  sleep 2
  shot 8-saved
  grep -q "Project not saved" "$work/app.log" && fail "the project was not saved: $(grep "Project not saved" "$work/app.log")"
  local f
  for f in adjustment.plist brushes.plist QuickLook/Preview.jpg QuickLook/Thumbnail.jpg 01/info.plist 05/info.plist; do
    [ -f "$bundle/$f" ] || fail "the bundle lacks $f"
  done
  (cd "$bundle" && find . -type f -name '*.plist' | sort | xargs sha256sum) > "$work/bundle.sha256"
  ok "Save Project writes the bundle"
  # Quit: all is saved, so nothing is asked; the first run's temporary folder is emptied.
  focus_window
  xdotool key --clearmodifiers ctrl+q
  await_end 8-quit "after Quit with the project saved"
  temporary_folder_empty
  # Started again with the bundle, as a file manager opens it; its log is the day's log from now on.
  mv "$work/app.log" "$work/app-first.log"
  "$program" "$bundle" 2>"$work/app.log" &
  app=$!
  wait_for_line "HDR execution" "$work/app.log" 120 || { alive; fail "the bundle opened again was not merged"; }
  sleep 3
  find_main_window
  shows_merged_picture 8-reopened "in the reopened bundle"
  # Exported again as in step 7 (the save panel keeps the JPEG chosen there): the same picture.
  focus_window
  open_export_panel 8-export-panel
  reads "$panel" "JPEG" || choose_in_popup TIFF JPEG 8-export-panel
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 5 "$work/out/reopened.jpg"
  xdotool key --clearmodifiers Return
  await_file "$work/out/reopened.jpg" || fail "the reopened bundle exported no JPEG"
  shot 8-exported
  local sizes difference
  sizes="$(identify -format "%w %h" "$work/out/day.jpg") / $(identify -format "%w %h" "$work/out/reopened.jpg")"
  [ "${sizes% / *}" = "${sizes#* / }" ] || fail "the exports before and after the reopen differ in size: $sizes"
  difference=$(compare -metric RMSE "$work/out/day.jpg" "$work/out/reopened.jpg" null: 2>&1 | sed 's/.*(\(.*\))/\1/')
  echo "the export after the reopen against step 7's: RMSE $difference"
  holds "$difference < 0.005" || fail "the reopened bundle exports another picture (RMSE $difference)"
  ok "quit with the project saved asks nothing; the bundle opened again exports the same picture"
  passed=$((passed + 1))
}

# ---- 9. Batch processing over a folder of two sets, the reopened project's unsaved change not saved.
# Two bracketed sets of the day's scene in one folder, cut at two places (a batch needs more than
# 1024 pixels on both sides), two minutes apart.
shoot=$work/shoot
make_batch_folder() {
  local set at i gain time
  mkdir -p "$shoot"
  for set in lake:0 ridge:2; do
    at=${set#*:} set=${set%:*} i=0
    for gain in 0.25:1/1000 1:1/250 4:1/60; do
      i=$((i + 1)) time=${gain#*:} gain=${gain%:*}
      convert "$work/scene.tif" -crop 1536x1056+$((at * 60))+$((at * 40)) +repage -evaluate multiply "$gain" \
        -colorspace sRGB -depth 8 -quality 92 "$shoot/$set-$i.jpg"
      exiftool -q -overwrite_original -ExposureTime="$time" -FNumber=8 -ISO=100 -Make=Tonkara -Model=Bracket \
        "-DateTimeOriginal=2024:07:21 19:0$at:0$i" "$shoot/$set-$i.jpg"
    done
  done
  (cd "$shoot" && sha256sum *.jpg) > "$work/shoot.sha256"
}
# "X Y W H" of the largest visible window other than the main one.
other_window() {
  local w best=0 found="" X Y WIDTH HEIGHT SCREEN WINDOW main
  main=$(cat "$work/window")
  for w in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    [ "$X $Y $WIDTH $HEIGHT" = "$main" ] && continue
    if [ "$WIDTH" -lt 1400 ] && [ "$((WIDTH * HEIGHT))" -gt "$best" ]; then
      best=$((WIDTH * HEIGHT)) found="$X $Y $WIDTH $HEIGHT"
    fi
  done
  echo "$found"
}

step_9_batch() {
  step="9 batch"
  alive
  make_batch_folder
  # A tone change left unsaved (the exposure lowered): the batch closes the project first and asks
  # about it; Don't Save leaves the bundle as it was saved.
  focus_window
  local left=$(ax $((W - 280 + 98 + 6))) span=160 row=$(ay 205)
  shot 9-start
  drag $((left + span * 6 / 10)) "$row" $((span / 20 - span * 6 / 10)) 0
  shot 9-changed
  holds "$(centre_mean 9-changed) < $(centre_mean 9-start) - 0.05" || fail "lowering the exposure did not darken the reopened picture"
  choose_in_menu 20 Batch 9-file-menu 450 || fail "no Batch Processing… in the File menu"
  wait_for_window '^Warning$' 10 || fail "a batch with a tone change unsaved asked nothing"
  sleep 1
  shot 9-unsaved-question
  local region question
  region=$(window_region '^Warning$')
  question=$(region_text "$(png 9-unsaved-question)" "$region")
  reads "$question" "changes that are not saved" || fail "the batch asks something else (read: $question)"
  click_word "$(png 9-unsaved-question)" "Don't" "$region" || click_word "$(png 9-unsaved-question)" "Don’t" "$region" ||
    fail "no Don't Save button"
  sleep 2
  (cd "$bundle" && sha256sum --quiet -c "$work/bundle.sha256") || fail "Don't Save changed the project's bundle"
  local panel DX DY DW DH
  panel=$(other_window)
  [ -n "$panel" ] || fail "Batch Processing… opened no panel"
  read -r DX DY DW DH <<<"$panel"
  # The options at the panel's foot (9-point margin): TIFF and JPEG ticked.
  local foot=$((DY + DH - 9))
  xdotool mousemove $((DX + 9 + 140 + 8)) $((foot - 100 - 11)) click 1
  sleep 0.3
  xdotool mousemove $((DX + 9 + 10 + 8)) $((foot - 70 - 11)) click 1
  sleep 0.3
  shot 9-batch-panel
  # The folder's six photographs typed into the name field, then Launch.
  local names="" f
  for f in "$shoot"/*.jpg; do names="$names \"$f\""; done
  xdotool type --delay 5 "${names# }"
  sleep 0.5
  xdotool key --clearmodifiers Return
  wait_for_line "Batch: Set" "$work/app.log" 30 || fail "the batch did not start"
  local progress
  progress=$(other_window)
  shot 9-running
  wait_for_line "Batch ended" "$work/app.log" 120 || { alive; fail "the batch did not end"; }
  sleep 1
  shot 9-ended
  grep "Batch" "$work/app.log"
  grep -q "Batch ended: 2 sets written, 0 failed" "$work/app.log" || fail "the batch did not write its two sets: $(grep "Batch ended" "$work/app.log")"
  local g
  for g in lake-1-lake-3 ridge-1-ridge-3; do
    grep -q "Batch: Set $g (3 photographs)" "$work/app.log" || fail "the batch did not find the set $g"
  done
  [ "${progress##* }" = 400 ] && [ "$(echo "$progress" | cut -d' ' -f3)" = 560 ] ||
    fail "no progress panel while the batch ran (largest other window: $progress)"
  # Close, at the progress panel's bottom right.
  local PX PY
  read -r PX PY _ <<<"$progress"
  xdotool mousemove $((PX + 480)) $((PY + 372)) click 1
  sleep 2
  shot 9-closed
  [ "$(other_window)" = "$progress" ] && fail "Close left the progress panel up"
  # The outputs, read by other tools: an RGB TIFF and a JPEG per set, of the set's common area,
  # with the exposure data of the set's middle exposure.
  local info width height
  for g in lake-1-lake-3 ridge-1-ridge-3; do
    [ -f "$shoot/$g.tif" ] && [ -f "$shoot/$g.jpg" ] || fail "the batch wrote no $g.tif and $g.jpg: $(ls "$shoot")"
    info=$(tiffinfo "$shoot/$g.tif" 2>/dev/null)
    echo "$info" | grep -q "Samples/Pixel: 3" || fail "$g.tif is not RGB: $info"
    width=$(echo "$info" | sed -n 's/.*Image Width: \([0-9]*\) .*/\1/p') height=$(echo "$info" | sed -n 's/.*Image Length: \([0-9]*\).*/\1/p')
    echo "$g.tif: $width x $height, $(echo "$info" | grep -o "Bits/Sample: [0-9]*")"
    holds "$width > 1536 - 60 && $width <= 1536 && $height > 1056 - 60 && $height <= 1056" || fail "$g.tif is $width x $height"
    [ "$(identify -format "%m %w %h" "$shoot/$g.jpg")" = "JPEG $width $height" ] ||
      fail "$g.jpg is not a $width x $height JPEG: $(identify "$shoot/$g.jpg")"
    for f in "$g.tif" "$g.jpg"; do
      [ "$(exiftool -s -s -s -ExposureTime "$shoot/$f")" = 1/250 ] ||
        fail "$f does not carry the middle exposure (got '$(exiftool -s -s -s -ExposureTime "$shoot/$f")')"
    done
  done
  (cd "$shoot" && sha256sum --quiet -c "$work/shoot.sha256") || fail "the batch changed its photographs"
  ok "Don't Save before a batch leaves the bundle; the batch over a folder of two sets writes a TIFF and a JPEG of each"
  passed=$((passed + 1))
}

# ---- 10. Quit (the batch closed the project): the temporary folder empty, the photographs as they were.
step_10_quit() {
  step="10 quit"
  alive
  focus_window
  # Nothing is open any more: the quit asks nothing.
  choose_in_menu 20 Quit 10-file-menu || fail "no Quit in the File menu"
  await_end 10-quit "after Quit with no document open"
  temporary_folder_empty
  (cd "$photos" && sha256sum --quiet -c "$work/photographs.sha256") || fail "the photographs were changed"
  ok "the program ends, its temporary folder is empty and the photographs are as they were"
  passed=$((passed + 1))
}

step_1_first_start
step_2_open_photographs
step_3_merged_picture
step_4_tone
step_5_brush
step_6_manual_alignment
step_7_export
step_8_project
step_9_batch
step_10_quit
echo "$passed passed, 0 failed"
