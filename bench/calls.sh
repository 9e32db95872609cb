#!/usr/bin/env bash
# Counts the calls into the system that a run makes, by name, for the
# checker and for the limit side by side, so that every call the checker
# makes beyond the limit has a name. Called by bench/run.sh (groups calls and
# win-calls); not meant to be run alone.
#
#   bench/calls.sh linux BIN OUT          system calls (strace -f)
#   bench/calls.sh wine LOADER WINBIN OUT wineserver requests (wineserver -d1)
#
# Linux counts the calls of the process and its threads, and of each child
# up to its successful execve (posix_spawn's own part of the launch); what
# the started jov does after that is the same for both and left out. The
# limit is the one linked like the checker (statically), so that the dynamic
# loader's calls do not count. Under Wine every request a thread sends to the
# wineserver is counted, for the program's process and, apart, for the jov
# processes it started (the same work in both, so their columns should
# agree). Each count is the median over BENCH_CALL_RUNS runs (default 5).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
runs="${BENCH_CALL_RUNS:-5}"

# The median per name over the runs' "name<TAB>count" files; a name missing
# from a run counts 0 there.
median_counts() {
  awk -F'\t' -v runs="$#" '
    { seen[$1] = 1; v[$1, FILENAME] = $2; files[FILENAME] = 1 }
    END {
      for (n in seen) {
        k = 0
        for (f in files) a[++k] = (v[n, f] == "" ? 0 : v[n, f])
        for (i = 2; i <= k; i++) {
          x = a[i]; j = i - 1
          while (j > 0 && a[j] > x) { a[j + 1] = a[j]; j-- }
          a[j + 1] = x
        }
        m = (k % 2 == 1) ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2
        print n "\t" m
      }
    }' "$@"
}

# A table: one column per "label=file" argument (the first is the limit the
# last is set against), the rows where any column differs, sorted by the
# last column's excess over the first, then the totals.
compare() {
  local title="$1"
  shift
  echo
  echo "-- $title"
  local labels=() files=()
  for arg in "$@"; do
    labels+=("${arg%%=*}")
    files+=("${arg#*=}")
  done
  awk -F'\t' -v header="$(printf '%s\t' "${labels[@]}")" '
    FNR == 1 { col++ }
    { count[$1, col] = $2; seen[$1] = 1 }
    END {
      n = split(header, label, "\t") - 1
      line = sprintf("%-22s", "name")
      for (c = 1; c <= n; c++) line = line sprintf(" %12s", substr(label[c], 1, 12))
      print line sprintf(" %8s", "excess")
      for (name in seen) {
        differs = 0
        for (c = 2; c <= n; c++) if (count[name, c] + 0 != count[name, 1] + 0) differs = 1
        if (name == "TOTAL" || !differs) continue
        rows[name] = count[name, n] - count[name, 1]
      }
      while (1) {
        best = ""
        for (name in rows) {
          if (best == "" || rows[name] > rows[best] || (rows[name] == rows[best] && name < best)) best = name
        }
        if (best == "") break
        line = sprintf("%-22s", best)
        for (c = 1; c <= n; c++) line = line sprintf(" %12g", count[best, c] + 0)
        print line sprintf(" %+8g", rows[best])
        delete rows[best]
      }
      line = sprintf("%-22s", "total")
      for (c = 1; c <= n; c++) line = line sprintf(" %12g", count["TOTAL", c] + 0)
      print line sprintf(" %+8g", count["TOTAL", n] - count["TOTAL", 1])
    }' "${files[@]}"
}

# Linux: one traced run, counted.
trace_linux() {
  local out="$1"
  shift
  strace -f -qq -o "$out.trace" "$@" >/dev/null 2>&1
  awk -f "$here/count_syscalls.awk" "$out.trace" >"$out"
  rm -f "$out.trace"
}

# The median counts of a case over the runs.
counted() {
  local dir="$1" name="$2" tracer="$3"
  shift 3
  local files=()
  for ((i = 0; i < runs; i++)); do
    "$tracer" "$dir/$name.$i" "$@"
    files+=("$dir/$name.$i")
  done
  median_counts "${files[@]}" >"$dir/$name"
}

linux() {
  local bin="$1" out="$2"
  if ! command -v strace >/dev/null; then
    echo "strace not installed (scripts/install-deps installs it): no system call counts"
    return 0
  fi
  local limit="$bin/bench/bench_limit_static"
  [ -x "$limit" ] || limit="$bin/bench/bench_limit"
  local jov="$bin/jov" checker="$bin/new_alarm_intake" dir="$out/calls"
  mkdir -p "$dir"
  echo
  echo "== System calls by name (strace -f, median of $runs runs; the limit is $(basename "$limit"))"
  counted "$dir" serial_limit trace_linux "$limit" --serial "$jov"
  counted "$dir" serial_threads trace_linux "$limit" --serial --check-threads --reader-threads "$jov"
  counted "$dir" serial_checker trace_linux "$checker" --test-threads 1
  compare "Whole run, serial" "limit=$dir/serial_limit" "all threads=$dir/serial_threads" \
    "checker=$dir/serial_checker"
  counted "$dir" par_limit trace_linux "$limit" "$jov"
  counted "$dir" par_threads trace_linux "$limit" --reader-threads "$jov"
  counted "$dir" par_checker trace_linux "$checker"
  compare "Whole run, parallel" "limit=$dir/par_limit" "reader thr.=$dir/par_threads" \
    "checker=$dir/par_checker"
  for check in message_file_body_accepted positional_mangled_body_rejected stdin_body_accepted; do
    counted "$dir" "one_limit_$check" trace_linux "$limit" --serial --check-threads \
      --reader-threads --only "$check" "$jov"
    counted "$dir" "one_checker_$check" trace_linux "$checker" --exact "$check"
    compare "One check alone: $check (limit with all threads)" \
      "limit=$dir/one_limit_$check" "checker=$dir/one_checker_$check"
  done
}

# Wine: the requests of one run, from the trace of a wineserver of its own.
wine_trace=""
trace_wine() {
  local out="$1"
  shift
  local mark
  mark=$(wc -l <"$wine_trace")
  "$@" >/dev/null 2>&1
  # The last replies reach the trace once the process has gone.
  sleep 1
  tail -n +"$((mark + 1))" "$wine_trace" | awk -v prefix="$out" -f "$here/count_requests.awk"
}

wine() {
  local loader="$1" winbin="$2" out="$3"
  local dir="$out/calls"
  mkdir -p "$dir"
  local checker="$winbin/new_alarm_intake.exe" w32="$winbin/bench/bench_win32_limit.exe"
  local limit="$winbin/bench/bench_limit.exe"
  local jov="Z:$winbin/jov.exe"
  jov="${jov//\//\\}"
  # A wineserver of its own that traces every request; the persistent one
  # of the timing groups goes first (one server per prefix).
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  wine_trace="$dir/wineserver.trace"
  wineserver -f -p -d1 >"$wine_trace" 2>&1 &
  local server=$!
  # Wine's services start with the first program; they are no part of it.
  "$loader" "$w32" --exit >/dev/null 2>&1 || true
  sleep 2
  echo
  echo "== Wineserver requests by name (wineserver -d1, median of $runs runs)"
  local name
  counted "$dir" w_serial_limit trace_wine "$loader" "$w32" --serial "$jov"
  counted "$dir" w_serial_threads trace_wine "$loader" "$w32" --serial --check-threads \
    --reader-threads "$jov"
  counted "$dir" w_serial_platform trace_wine "$loader" "$limit" --serial --check-threads \
    --reader-threads "$jov"
  counted "$dir" w_serial_checker trace_wine "$loader" "$checker" --test-threads 1
  for name in limit threads platform checker; do
    local files=()
    for ((i = 0; i < runs; i++)); do files+=("$dir/w_serial_$name.$i.children"); done
    median_counts "${files[@]}" >"$dir/w_serial_$name.children"
  done
  compare "Windows, whole run, serial: the program's own requests" \
    "win32 limit=$dir/w_serial_limit" "all threads=$dir/w_serial_threads" \
    "bench_limit=$dir/w_serial_platform" "checker=$dir/w_serial_checker"
  compare "Windows, whole run, serial: the jov processes' requests (the same work)" \
    "win32 limit=$dir/w_serial_limit.children" "all threads=$dir/w_serial_threads.children" \
    "bench_limit=$dir/w_serial_platform.children" "checker=$dir/w_serial_checker.children"
  counted "$dir" w_start_limit trace_wine "$loader" "$w32" --startup
  counted "$dir" w_start_checker trace_wine "$loader" "$checker" --list
  compare "Windows, start-up: the program's own requests" \
    "trivial=$dir/w_start_limit" "checker=$dir/w_start_checker"
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  rm -f "$wine_trace"
}

case "${1:-}" in
  linux) linux "$2" "$3" ;;
  wine) wine "$2" "$3" "$4" ;;
  *)
    echo "usage: bench/calls.sh linux BIN OUT | wine LOADER WINBIN OUT" >&2
    exit 2
    ;;
esac
