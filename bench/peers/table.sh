#!/usr/bin/env bash
# table.sh: the road beside its peers on the same bracketed sets, as one Markdown table. Every round
# runs every program once per set, in an order that rotates from round to round, so that a change in
# the machine's load falls on all of them alike; each cell is the median of the rounds.
set -euo pipefail

usage() {
  cat <<'EOF'
usage: bench/peers/table.sh [--rounds R] [--set N@WxH]... [--build DIR] [--work DIR] [--keep]
       bench/peers/table.sh --quick [--build DIR] [--work DIR]

Generates bracketed sets with build/bench/mainroad --generate (by default 3 x 5016x3344, 5 x 5016x3344
and 3 x 2448x1632: 16.8 and 4 megapixels), then runs on each, for R rounds (default 3):
  ours aligned                     mainroad --out DIR PHOTOS (its "stage align" line: "of which alignment")
  ours without alignment           mainroad --out DIR --no-align PHOTOS
  luminance-hdr-cli -a MTB         luminance-hdr-cli -a MTB -e EVS --tmo reinhard02 --ldrTiff 16b -o FILE
  luminance-hdr-cli, no alignment  the same without -a
  OpenCV MTB + Debevec + Reinhard  build/bench/opencv_pipeline --times TIMES --out FILE PHOTOS
each under /usr/bin/time, and prints the medians of wall time and peak memory ("s / MiB"), then the
processor count and load average. luminance-hdr-cli's columns say "not installed" without it.
Exits 1 when a run failed or wrote nothing (its cell says "failed"; the logs are in the work folder,
which is then kept).

  --rounds R     rounds (default 3)
  --set N@WxH    a set of N photographs of W x H pixels; repeat it for more sets (replaces the default)
  --build DIR    the build folder (default: build beside bench/)
  --work DIR     where the sets and the runs go; kept, and sets already there are used again
                 (default: a temporary folder, removed at the end)
  --keep         keep the programs' output pictures (by default removed after each run)
  --quick        one set of 3 x 640x480 and one round, whatever --set and --rounds say: checks the
                 script end to end
EOF
}

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build
rounds=3
work=""
keep_output=0
quick=0
sets=()
while [ $# -gt 0 ]; do
  case $1 in
    --rounds) rounds=${2:?--rounds needs a value}; shift 2 ;;
    --set) sets+=("${2:?--set needs a value}"); shift 2 ;;
    --build) build=${2:?--build needs a value}; shift 2 ;;
    --work) work=${2:?--work needs a value}; shift 2 ;;
    --keep) keep_output=1; shift ;;
    --quick) quick=1; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "table.sh: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done
if [ "$quick" = 1 ]; then sets=("3@640x480"); rounds=1; fi
[ ${#sets[@]} -gt 0 ] || sets=("3@5016x3344" "5@5016x3344" "3@2448x1632")
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "table.sh: --rounds wants a positive number" >&2; exit 2; }
for s in "${sets[@]}"; do
  [[ $s =~ ^([1-9][0-9]*)@([1-9][0-9]*)x([1-9][0-9]*)$ ]] || { echo "table.sh: a set is N@WxH, not $s" >&2; exit 2; }
done

build=$(cd "$build" 2>/dev/null && pwd) || { echo "table.sh: no build folder $build" >&2; exit 2; }
mainroad=$build/bench/mainroad
opencv=$build/bench/opencv_pipeline
for program in "$mainroad" "$opencv"; do
  [ -x "$program" ] || { echo "table.sh: $program is not built (tools/build)" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "table.sh: /usr/bin/time is missing (apt-get install time)" >&2; exit 2; }
luminance=$(command -v luminance-hdr-cli || true)

if [ -z "$work" ]; then
  work=$(mktemp -d)
  remove_work=1
else
  mkdir -p "$work"
  work=$(cd "$work" && pwd)
  remove_work=0
fi
failed=0
trap '[ "$remove_work" = 1 ] && [ "$failed" = 0 ] && rm -rf "$work"' EXIT

load_at_start=$(cut -d' ' -f1-3 /proc/loadavg)

# The sets. mainroad's generator spans -2 to +2 EV around the middle photograph in equal steps and
# writes no EXIF, so the peers are told those exposures.
declare -A evs times
for s in "${sets[@]}"; do
  [[ $s =~ ^([0-9]+)@([0-9]+x[0-9]+)$ ]]
  n=${BASH_REMATCH[1]} size=${BASH_REMATCH[2]}
  dir=$work/sets/$s
  if [ ! -f "$dir/bracket-$n.jpg" ]; then
    rm -rf "$dir"
    "$mainroad" --generate "$dir" --count "$n" --size "$size" >/dev/null
  fi
  ev_list=() time_list=()
  for ((i = 0; i < n; ++i)); do
    ev=$(awk -v i="$i" -v n="$n" 'BEGIN { printf "%g", (n > 1 ? -2 + 4 * i / (n - 1) : 0) }')
    ev_list+=("$ev")
    time_list+=("$(awk -v ev="$ev" 'BEGIN { printf "%g", 2 ^ ev / 60 }')")
  done
  evs[$s]=$(IFS=,; echo "${ev_list[*]}")
  times[$s]=$(IFS=,; echo "${time_list[*]}")
done

programs=(ours ours_noalign lhdr_mtb lhdr_noalign opencv)
results=$work/results.txt
: > "$results"

# One run: its wall time and peak memory from /usr/bin/time, a line of results.txt
# "SET PROGRAM SECONDS KB ALIGN_SECONDS" (ALIGN_SECONDS "-" but for ours), or "failed".
run() {
  local s=$1 program=$2 round=$3
  local dir=$work/runs/$s/$program-$round
  rm -rf "$dir" && mkdir -p "$dir"
  local -a set_photos=() cmd
  local i
  for ((i = 1; i <= ${s%@*}; ++i)); do set_photos+=("$work/sets/$s/bracket-$i.jpg"); done
  local output
  case $program in
    ours) output=$dir/merged.tif; cmd=("$mainroad" --out "$dir" "${set_photos[@]}") ;;
    ours_noalign) output=$dir/merged.tif; cmd=("$mainroad" --out "$dir" --no-align "${set_photos[@]}") ;;
    lhdr_mtb|lhdr_noalign)
      [ -n "$luminance" ] || return 0
      output=$dir/tonemapped.tif
      cmd=("$luminance" -e "${evs[$s]}" --tmo reinhard02 --ldrTiff 16b -o "$output" "${set_photos[@]}")
      [ "$program" = lhdr_noalign ] || cmd=("$luminance" -a MTB "${cmd[@]:1}") ;;
    opencv) output=$dir/tonemapped.tif; cmd=("$opencv" --times "${times[$s]}" --out "$output" "${set_photos[@]}") ;;
  esac
  # Each run in a folder of its own, also as its current folder: whatever a program leaves there
  # stays with its logs.
  if (cd "$dir" && /usr/bin/time -f '%e %M' -o "$dir/time" "${cmd[@]}" >"$dir/stdout" 2>"$dir/stderr") &&
     [ -s "$output" ]; then
    local align=-
    [ "$program" != ours ] || align=$(awk '$1 == "stage" && $2 == "align" { print $3 }' "$dir/stdout")
    echo "$s $program $(tail -n 1 "$dir/time") ${align:--}" >> "$results"
    echo "table.sh: round $round, $s, $program: $(tail -n 1 "$dir/time") (s, KiB)" >&2
  else
    echo "$s $program failed" >> "$results"
    echo "table.sh: $program on $s (round $round) failed; see $dir" >&2
  fi
  [ "$keep_output" = 1 ] || find "$dir" -name '*.tif' -delete
}

for ((round = 0; round < rounds; ++round)); do
  for si in "${!sets[@]}"; do
    for ((k = 0; k < ${#programs[@]}; ++k)); do
      run "${sets[$si]}" "${programs[$(((round + si + k) % ${#programs[@]}))]}" "$((round + 1))"
    done
  done
done

# The cell of one program on one set: medians of its rounds, "failed" if any round failed.
cell() {
  local s=$1 program=$2 what=$3
  case $program in lhdr_*) [ -n "$luminance" ] || { echo "not installed"; return; } ;; esac
  awk -v s="$s" -v p="$program" -v what="$what" '
    function median(a, n,   i, j, t) {
      for (i = 2; i <= n; ++i) for (j = i; j > 1 && a[j - 1] > a[j]; --j) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
      return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    $1 == s && $2 == p { if ($3 == "failed") bad = 1; else { n++; wall[n] = $3; rss[n] = $4; align[n] = $5 } }
    END {
      if (bad || n == 0) { print "failed"; exit }
      if (what == "align") {
        for (i = 1; i <= n; ++i) if (align[i] == "-") { print "failed"; exit }
        printf "%.1f s\n", median(align, n)
      } else printf "%.1f s / %.0f MiB\n", median(wall, n), median(rss, n) / 1024
    }' "$results"
}

echo "| set | ours aligned | of which alignment | ours without alignment | luminance-hdr-cli −a MTB | luminance-hdr-cli, no alignment | OpenCV MTB + Debevec + Reinhard |"
echo "|---|---|---|---|---|---|---|"
for s in "${sets[@]}"; do
  [[ $s =~ ^([0-9]+)@([0-9]+)x([0-9]+)$ ]]
  label=$(awk -v n="${BASH_REMATCH[1]}" -v w="${BASH_REMATCH[2]}" -v h="${BASH_REMATCH[3]}" \
            'BEGIN { printf "%d × %.1f MP JPEG (%dx%d)", n, w * h / 1e6, w, h }')
  echo "| $label | $(cell "$s" ours wall) | $(cell "$s" ours align) | $(cell "$s" ours_noalign wall) |" \
       "$(cell "$s" lhdr_mtb wall) | $(cell "$s" lhdr_noalign wall) | $(cell "$s" opencv wall) |"
done
echo
echo "Medians of $rounds round(s), wall time / peak memory (/usr/bin/time %e %M)." \
     "$(nproc) processors; load average $load_at_start at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end."
peers="$("$opencv" --version)"
# luminance-hdr-cli -V prints its version and exits 1.
[ -z "$luminance" ] || peers+=", $({ "$luminance" -V 2>/dev/null || true; } | grep -o 'Luminance HDR version [^ ]*' || true)"
echo "Peers: $peers."

if grep -q ' failed$' "$results"; then
  failed=1
  echo "table.sh: some runs failed; their logs are in $work/runs" >&2
  exit 1
fi
