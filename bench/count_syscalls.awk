# The system calls of a traced run (strace -f -qq -o FILE), by name: the
# first process and its threads, and each child up to its successful execve,
# that is posix_spawn's part of a launch. What a started program does after
# that is its own. Prints "name<TAB>count" lines and a TOTAL line.
{
  pid = $1
  if (first == "") first = pid
  if (pid in started) next
  call = $0
  sub(/^[0-9]+ +/, "", call)
  if (call ~ /^<\.\.\. [a-z_0-9]+ resumed>/) {
    # The second half of a call counted when it began.
    name = call
    sub(/^<\.\.\. /, "", name)
    sub(/ resumed>.*/, "", name)
    if (name == "execve" && pid != first && call ~ /= 0$/) started[pid] = 1
    next
  }
  if (call !~ /^[a-z_0-9]+\(/) next  # signals, exits
  name = call
  sub(/\(.*/, "", name)
  count[name]++
  total++
  if (name == "execve" && pid != first && call ~ /= 0$/) started[pid] = 1
}
END {
  for (name in count) print name "\t" count[name]
  print "TOTAL\t" total
}
