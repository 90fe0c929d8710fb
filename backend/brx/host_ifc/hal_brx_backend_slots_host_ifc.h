// Operations-slot rows of the host interface: the daemon's packets and the CPU-
// bound traffic.
// Each row: the slot's number, the name of the function it holds, that
// function's type and its contract (how rows work, and what every slot
// shares: hal_brx_backend.h).
#pragma once

#include "core/hal_brx_backend.h"

extern "C" {
struct hal_brx_packet;
}
// A zeroed packet descriptor with a data buffer of length bytes, freed by
// slot 35; NULL (logged) when memory runs out.
HAL_BRX_BACKEND_SLOT_ROW(34, packet_alloc, hal_brx_packet *(*)(hal_brx_backend *handle, uint32_t length));
// Frees a descriptor of slot 34 and its data; NULL is ignored.
HAL_BRX_BACKEND_SLOT_ROW(35, packet_free, void (*)(hal_brx_backend *handle, hal_brx_packet *packet));
// Sends the chain (next pointers) out of hal_port, frames under 60 bytes
// padded with zeros; each sent packet is handed back to the transmit-done
// callback (when one is registered) and counted into *count (may be NULL).
// 1 when every packet went; 0 at the first refusal (the rest are not sent
// and stay the daemon's), for an unknown port, or while the port's partition
// has no open send channel.
HAL_BRX_BACKEND_SLOT_ROW(38, packet_tx,
                         uint8_t (*)(hal_brx_backend *handle, uint32_t hal_port, hal_brx_packet *chain,
                                     uint32_t *count));
// Storm control of CPU-bound traffic is the CPU policers' work: the request
// is only logged (debug).
HAL_BRX_BACKEND_SLOT_ROW(73, set_storm_control_rate,
                         void (*)(hal_brx_backend *handle, uint32_t hal_port, uint32_t kind, uint32_t rate));
// The CPU queues are not reported: always 0.
HAL_BRX_BACKEND_SLOT_ROW(182, cpu_queues_get, uint8_t (*)(hal_brx_backend *handle, void *queues));
