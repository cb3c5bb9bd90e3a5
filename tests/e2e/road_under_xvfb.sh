#!/usr/bin/env bash
# The real program under Xvfb: three bracketed photographs given on the command line, the alignment
# question answered with the keyboard as a user would, and the merged picture expected in the centre
# of the window (not the empty background) once the merge has ended.
# Usage: road_under_xvfb.sh PROGRAM MAINROAD
set -euo pipefail
program=$1 mainroad=$2
. "$(dirname "$0")/xvfb_road_support.sh"

cat > "$work/drive.sh" <<DRIVE
#!/usr/bin/env bash
set -u
"$program" "$work"/set/bracket-*.jpg 2>"$work/app.log" &
app=\$!
"$work/answer_alignment.sh"
"$work/await_merge.sh" \$app
wait \$app 2>/dev/null
exit 0
DRIVE
run_and_expect_merged_picture 150
