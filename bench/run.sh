#!/usr/bin/env bash
# Builds the native preset (RelWithDebInfo) and times the checker against
# its yardsticks, side by side in one run, then the micro-benchmarks, and
# draws the ratios into bench/ratios.png (with gnuplot, when installed).
# Naming groups runs only those, without micro-benchmarks or chart.
#
#   bench/run.sh [GROUP...]        groups: run serial startup many memory large fast
#                                          failing calls
#                                          win-run win-serial win-startup win-calls
#
# calls and win-calls count the calls into the system by name, the checker's
# beside the limit's (bench/calls.sh): system calls with strace on Linux,
# wineserver requests under Wine.
#
# The win-* groups time the Windows release build (preset windows-release,
# the build that ships) under Wine, in the Wine prefix of WINEPREFIX, with
# one persistent wineserver for all their runs; they run when the cross
# compiler and Wine are installed (BENCH_WINE=0 leaves them out). BENCH_WINE
# may also name the Wine loader to use.
#
# BENCH_BEFORE (and BENCH_WINBEFORE for the Windows groups) names the bin
# directory of another build, say of the code before a change: its checker
# and limit run in the same rounds beside this build's (", before").
#
# BENCH_REPS sets the rounds of the whole-run groups (default 200; the
# slower groups take a fraction of it). Results go to build/linux/bench/.
set -euo pipefail
cd "$(dirname "$0")/.."
reps="${BENCH_REPS:-200}"
out=build/linux/bench
bin="$PWD/build/linux/bin"

cmake --preset linux >/dev/null
cmake --build --preset linux >/dev/null
mkdir -p "$out"

# The counting groups run apart from the timed ones.
timed=()
count_linux=0
count_wine=0
for group in "$@"; do
  case "$group" in
    calls) count_linux=1 ;;
    win-calls) count_wine=1 ;;
    *) timed+=("$group") ;;
  esac
done
if [ "$#" -eq 0 ]; then
  count_linux=1
  count_wine=1
fi

# The Windows groups, when asked for (or by default where they can run).
wine_args=()
want_wine="${BENCH_WINE:-}"
if [ "$#" -ne 0 ]; then
  case " $* " in *" win-"*) ;; *) want_wine=0 ;; esac
fi
loader=""
if [ "$want_wine" != 0 ] && command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  loader="$want_wine"
  # The loader itself rather than the wrapper script, which would add a
  # shell's start to every run.
  if [ -z "$loader" ]; then
    for candidate in /usr/lib/wine/wine64 "$(command -v wine64 || true)" "$(command -v wine || true)"; do
      if [ -n "$candidate" ] && [ -x "$candidate" ]; then loader="$candidate" && break; fi
    done
  fi
  if [ -n "$loader" ] && [ -x "$loader" ]; then
    export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    cmake --preset windows-release >/dev/null
    cmake --build --preset windows-release >/dev/null
    # One wineserver for every run, kept for a while after the last (or the
    # one already running for this prefix, which refuses a second).
    wineserver -p60 2>/dev/null || true
    wine_args=(--wine "$loader" --winbin "$PWD/build/windows-release/bin")
    echo "Wine: $("$loader" --version 2>/dev/null) ($loader), prefix ${WINEPREFIX:-$HOME/.wine}"
  fi
fi

echo "machine: $(nproc) logical processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
if [ "$#" -eq 0 ] || [ "${#timed[@]}" -ne 0 ]; then
  before_args=()
  if [ -n "${BENCH_BEFORE:-}" ]; then before_args+=(--before "$BENCH_BEFORE"); fi
  if [ -n "${BENCH_WINBEFORE:-}" ] && [ "${#wine_args[@]}" -ne 0 ]; then
    before_args+=(--winbefore "$BENCH_WINBEFORE")
  fi
  "$bin/bench/bench_driver" --bin "$bin" --reps "$reps" --tsv "$out/ratios.tsv" "${wine_args[@]}" \
    "${before_args[@]}" "${timed[@]}" | tee "$out/driver.txt"
  echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

  # The whole-run goals in one place: the median ratio of each, its goal and
  # whether it was met (the Windows ones are medians of per-round ratios).
  echo
  echo "== Whole-run goals"
  awk -F'\t' '
    function show(title, group, label) {
      if (!((group, label) in ratio)) return
      printf "%-34s %6.3f  goal <= %.2f: %s\n", title, ratio[group, label], goal[group, label],
             ratio[group, label] <= goal[group, label] ? "met" : "MISSED"
    }
    NR > 1 { ratio[$1, $2] = $8; goal[$1, $2] = $9 }
    END {
      show("Linux, parallel", "run", "checker (pretty)")
      show("Linux, parallel, before", "run", "checker (pretty), before")
      show("Linux, serial", "serial", "checker --test-threads 1")
      show("Linux, serial, before", "serial", "checker --test-threads 1, before")
      show("Wine, parallel", "win-run", "checker (pretty)")
      show("Wine, parallel, before", "win-run", "checker (pretty), before")
      show("Wine, serial", "win-serial", "checker --test-threads 1")
      show("Wine, serial, before", "win-serial", "checker --test-threads 1, before")
      show("Wine, start-up (--list)", "win-startup", "checker --list")
      show("Wine, start-up, before", "win-startup", "checker --list, before")
    }' "$out/ratios.tsv"
fi
if [ "$count_linux" = 1 ]; then
  bench/calls.sh linux "$bin" "$out" | tee "$out/calls.txt"
fi
if [ "$count_wine" = 1 ] && [ "${#wine_args[@]}" -ne 0 ]; then
  bench/calls.sh wine "$loader" "$PWD/build/windows-release/bin" "$out" | tee "$out/win-calls.txt"
  # The timed groups' persistent wineserver again, for whoever runs next.
  wineserver -p60 2>/dev/null || true
fi

if [ "$#" -eq 0 ]; then
  echo
  echo "== Micro-benchmarks"
  "$bin/bench/bench_micro" --benchmark_min_time=0.2 | tee "$out/micro.txt"
fi

# The chart shows a whole run only.
if [ "$#" -ne 0 ]; then exit 0; fi

# One bar per compared case: time ratios, and peak memory over the bytes
# kept where that is measured, each beside its goal.
awk -F'\t' 'NR > 1 && $10 != "-" {
    printf "\"%s: %s\"\t%s\t%s\n", $1, $2, $8, ($9 > 0 ? $9 : "NaN")
  }
  NR > 1 && $11 > 0 && $9 > 0 {
    printf "\"%s: %s (memory)\"\t%s\t1.2\n", $1, $2, $11
  }' "$out/ratios.tsv" >"$out/chart.dat"
if command -v gnuplot >/dev/null; then
  gnuplot -e "data='$out/chart.dat'; output='bench/ratios.png'" bench/ratios.gp
  echo "chart: bench/ratios.png"
else
  echo "gnuplot not installed (apt-get install gnuplot-nox): no chart drawn"
fi
