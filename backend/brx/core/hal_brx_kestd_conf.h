// The daemon's configuration file: the library loads its keys from it
// (zof_config_load), and the stand-in daemon and the tests write it.  Its
// path is named here and nowhere else.
#pragma once

#define HAL_BRX_KESTD_CONF "/etc/velorin/kestd.conf"
