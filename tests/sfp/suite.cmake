# Transceivers: the transceiver table read from sfptab, module presence,
# identification and EEPROM reads through MCIA over a simulated corvane2.
set(SUITE_LIBS halbrx kestd kqsdk kqd kqsim scew)
