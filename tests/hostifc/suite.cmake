# The host interface: trap table and channels, dispatch of what the chip
# sends to the CPU, the daemon's packet path and the host-interface nodes.
set(SUITE_LIBS halbrx)
