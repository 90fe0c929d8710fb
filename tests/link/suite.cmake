# Link settings, FEC, fast link-up and adaptive routing per port, over the
# four-port world of the port feature tests.
set(SUITE_LIBS halbrx)
