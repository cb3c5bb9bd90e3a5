#!/usr/bin/env bash
# The real program under Xvfb, for the help notes, the news and welcome panels and the developer
# menu. A first start with empty settings shows the news; Escape closes it, the "news stays in the
# Help menu" alert is answered with Return, and the welcome panel takes its place. A second start
# (the news seen, the developer menu enabled) gets three bracketed photographs on the command line:
# the help note over the photograph list changes its text while they are loaded and aligned, moves
# to the tone controls once the merged picture shows, and a benchmark chosen from the developer
# menu with the keyboard shows its alert.
# Usage: help_under_xvfb.sh PROGRAM MAINROAD
set -euo pipefail
program=$1 mainroad=$2
for tool in xvfb-run xdotool import convert /usr/bin/perl; do
  command -v "$tool" >/dev/null || { echo "missing $tool"; exit 1; }
done
work=${TONKARA_E2E_KEEP:-$(mktemp -d)}
mkdir -p "$work"
[ -n "${TONKARA_E2E_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/xvfb_setup.sh"
make_bracketed_set "$mainroad" "$work/set"
use_private_xdg_folders "$work/xdg"

cat > "$work/drive.sh" <<DRIVE
#!/usr/bin/env bash
set -u
work="$work"
program="$program"
DRIVE
cat >> "$work/drive.sh" <<'DRIVE'
say() { echo "\$ $*" >>"$work/steps.log"; }
# Waits for a window whose title matches; answers whether it came.
window() { for n in $(seq 1 ${2:-40}); do xdotool search --name "$1" >/dev/null 2>&1 && return 0; sleep 0.5; done; return 1; }
shot() { sleep 1; import -window root "$work/$1.png"; }

# ---- first start, empty settings
"$program" 2>"$work/app1.log" &
app=$!
window "^Tonkara-HDR\$" || say "no main window"
sleep 2
shot start
xdotool key --clearmodifiers Escape
if window "^Information\$" 20; then say "news alert"; shot alert; xdotool key --clearmodifiers Return; else say "no news alert"; fi
shot welcome
xdotool key --clearmodifiers ctrl+q
for n in $(seq 1 20); do kill -0 $app 2>/dev/null || break; sleep 0.5; done
kill $app 2>/dev/null; wait $app 2>/dev/null

# ---- second start: the developer menu on, three photographs
printf '[General]\nEnableDevMenu=1\n' >>"$XDG_CONFIG_HOME/Tonkara-HDR/Tonkara-HDR.conf"
"$program" "$work"/set/bracket-*.jpg 2>"$work/app2.log" &
app=$!
for n in $(seq 1 60); do grep -q "Load images" "$work/app2.log" 2>/dev/null && break; sleep 0.5; done
sleep 1
# The alignment question: Return answers its default (align); then the photographs are loaded and
# aligned under the sheet.
xdotool key --clearmodifiers Return
shot working
for n in $(seq 1 240); do grep -q "HDR execution" "$work/app2.log" && break; kill -0 $app 2>/dev/null || break; sleep 0.5; done
shot merged
# The menu bar from the keyboard: Alt, then left from the first menu to the last but one
# (Developer, before Help), open it and choose its first enabled item.
xdotool key --clearmodifiers alt
sleep 0.5
xdotool key --clearmodifiers Left Left Down
sleep 0.5
shot devmenu
xdotool key --clearmodifiers Return
if window "^Benchmark\$" 120; then say "benchmark alert"; shot benchmark; xdotool key --clearmodifiers Return; else say "no benchmark alert"; fi
kill $app 2>/dev/null; wait $app 2>/dev/null
exit 0
DRIVE
chmod +x "$work/drive.sh"
timeout 200 xvfb-run -a -s "-screen 0 1400x1000x24" "$work/drive.sh"

fail=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi; }
# The share of a region of a screenshot in the help notes' card blue (0.068, 0.609, 0.92).
blue() { convert "$work/$1.png" -crop "$2" +repage -fuzz 6% -fill white -opaque "rgb(17,155,235)" \
           -fill black +opaque white -colorspace Gray -format "%[fx:mean]" info:; }
# The mean brightness of a region.
mean() { convert "$work/$1.png" -crop "$2" +repage -colorspace Gray -format "%[fx:mean]" info:; }
# The window's content lies at (80, 140) of the screen, 1200 x 780 under its menu bar: the help
# notes at the bottom of the photograph list (left) and beside the tone controls (right); the news
# panel's Close button and the welcome panel's first button at their places in the centre.
left=220x180+100+660 noteText=180x60+115+690 right=220x180+760+470 closeButton=70x16+870+808 welcomeButton=160x18+785+442
# Numbers only: anything else (an error message) fails.
above() { [[ $1 =~ ^[0-9.e+-]+$ && $2 =~ ^[0-9.e+-]+$ ]] && awk -v a="$1" -v b="$2" 'BEGIN { exit !(a + 0 > b + 0) }'; }
for s in start welcome working merged; do
  [ -f "$work/$s.png" ] || { echo "no screenshot $s"; fail=1; }
done
if [ $fail = 0 ]; then
  echo "start: list note $(blue start $left), close button $(mean start $closeButton), welcome button $(mean start $welcomeButton)"
  echo "welcome: close button $(mean welcome $closeButton), welcome button $(mean welcome $welcomeButton)"
  echo "working: list note $(blue working $left); merged: list note $(blue merged $left), tone note $(blue merged $right)"
  check "the first start shows the news" 'above "$(mean start $closeButton)" 0.6 && above 0.3 "$(mean start $welcomeButton)"'
  check "closing the news says it stays in the Help menu" 'grep -q "news alert" "$work/steps.log"'
  check "then the welcome panel shows" 'above "$(mean welcome $welcomeButton)" 0.6 && above 0.3 "$(mean welcome $closeButton)"'
  check "after a quit the next start shows no news" 'above 0.3 "$(mean working $closeButton)"'
  check "the photograph-list note shows at the start" 'above "$(blue start $left)" 0.2'
  check "the photograph-list note shows while the photographs are loaded and aligned" 'above "$(blue working $left)" 0.2'
  convert "$work/start.png" -crop $noteText +repage "$work/note-start.png"
  convert "$work/working.png" -crop $noteText +repage "$work/note-working.png"
  changed=$(compare -metric AE -fuzz 10% "$work/note-start.png" "$work/note-working.png" null: 2>&1 || true)
  echo "note text pixels changed from the start to the work: $changed"
  check "the note's text follows the stage" 'above "$changed" 200'
  check "over the merged picture the note moves to the tone controls" \
    'above "$(blue merged $right)" 0.2 && above 0.01 "$(blue merged $left)"'
  check "a benchmark of the developer menu shows its alert" 'grep -q "benchmark alert" "$work/steps.log"'
  check "the benchmark reported its rate" 'grep -Eq "(benchmark[A-Za-z]*|buildBufferCaches|BenchmarkAdjusted): [0-9.]+ " "$work/app2.log"'
fi
if [ $fail != 0 ]; then
  echo "steps:"; cat "$work/steps.log" 2>/dev/null; echo "program logs:"; tail -20 "$work/app1.log" "$work/app2.log" 2>/dev/null
  exit 1
fi
echo "1 passed, 0 failed"
