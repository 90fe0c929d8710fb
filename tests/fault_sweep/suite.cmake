set(SUITE_LIBS halbrx kestd kqsdk kqd kqsim scew)
# Every road runs its calls one by one in processes of its own.  CTest runs
# the sweep one road an entry (see roads.cmake), side by side.  The roads
# that take minutes are given to several entries each: the roads of the
# bring-up file, whose every run brings the switch up from the start (so a
# new board's are split too), and the feature roads measured to take about
# two minutes or more on a quiet machine.  An entry then takes about a minute
# on a quiet machine, and the limit leaves room for one many times
# oversubscribed.
set(SWEEP_TIMEOUT 1500)
set(SWEEP_SPLIT "^bring_up_roads/|/corvane2_(acl_classify|span_bond_source|bond_life|hw_dumps|default_ports|eeprom_reads)$")
set(SWEEP_PARTS 4)
# Every failing call runs in a process of its own, so the sanitizer's
# per-allocation work is most of the sweep's cost: shallow allocation stacks
# and a small quarantine of freed memory cut it by about a quarter.  Leaks and
# bad accesses are still found; run the road's program directly (without
# these options) for full stacks in a report.
set(SUITE_ENV "ASAN_OPTIONS=malloc_context_size=4:quarantine_size_mb=8")
