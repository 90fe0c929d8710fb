# Port security: admission and violations, static MACs and settings, sticky
# files, dumps; and the switch-port settings of slots 8 and 18.
set(SUITE_LIBS halbrx)
