// The lock of the port table's logical-id index.
#include "hal_brx_port_lock.h"

std::shared_mutex &hal_brx::lids_lock()
{
    static std::shared_mutex lock;
    return lock;
}
