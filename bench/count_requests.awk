# The wineserver requests of one run, from a wineserver's trace (-d1) cut
# at the run's start: by name, those of the first process that starts
# (written to PREFIX) and those of the processes it starts, and theirs
# (PREFIX.children). Other processes (Wine's services) are left out.
# Trace lines: "TID: name( args )" for a request, "TID: name() = ..." for
# its reply.
function process_of(tid) { return (tid in owner) ? owner[tid] : "" }
{
  if (!match($0, /^[0-9a-f]+: [a-z_0-9]+\(/)) next
  tid = $1
  sub(/:$/, "", tid)
  name = $2
  sub(/\(.*/, "", name)
  reply = index($0, name "() = ") > 0
  if (!reply) {
    if (name == "new_thread") asking[tid] = ($0 ~ /process=ffffffff/)
    if (name == "init_first_thread") pending[tid] = 1
    p = process_of(tid)
    if (p == "") {
      # A first thread is counted once its reply names its process.
      if (name == "init_first_thread") held[tid] = 1
      next
    }
    if (p == program) mine[name]++
    else if (p in child) theirs[name]++
    next
  }
  if (name == "init_first_thread" && match($0, /pid=[0-9a-f]+/)) {
    p = substr($0, RSTART + 4, RLENGTH - 4)
    owner[tid] = p
    if (program == "") program = p
    if (held[tid]) {
      if (p == program) mine[name]++
      else if (p in child) theirs[name]++
      delete held[tid]
    }
  } else if (name == "new_thread" && asking[tid] && match($0, /tid=[0-9a-f]+/)) {
    owner[substr($0, RSTART + 4, RLENGTH - 4)] = process_of(tid)
  } else if (name == "new_process" && match($0, /pid=[0-9a-f]+/)) {
    parent = process_of(tid)
    if (parent == program || parent in child) child[substr($0, RSTART + 4, RLENGTH - 4)] = 1
  }
}
END {
  out = prefix
  for (name in mine) { print name "\t" mine[name] > out; total += mine[name] }
  print "TOTAL\t" total + 0 > out
  out = prefix ".children"
  for (name in theirs) { print name "\t" theirs[name] > out; all += theirs[name] }
  print "TOTAL\t" all + 0 > out
}
