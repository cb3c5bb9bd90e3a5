#!/usr/bin/env bash
# The real program under Xvfb: three bracketed photographs given on the command line, the alignment
# question answered with the keyboard as a user would, and the merged picture expected in the centre
# of the window (not the empty background) once the merge has ended.
# Usage: road_under_xvfb.sh PROGRAM MAINROAD
set -euo pipefail
program=$1 mainroad=$2
. "$(dirname "$0")/xvfb_road_support.sh"

write_command_line_drive
run_and_expect_merged_picture 150
