/* Simulator control of the transceivers in the front-panel modules (the
 * kq_sim.h counterpart for MCIA reads and kq_api_mgmt_module.h).
 *
 * A module (cage) is named by device id, slot (0 on a fixed board) and module
 * number.  Its EEPROM is an image a test loads, addressed as the chip
 * addresses it: I2C address 0x50, device address a below 128 -> image[a]
 * (lower page), from 128 on -> image[page * 128 + a] (so page 0 is bytes
 * 128..255 and page p bytes 128 (p+1) .. 128 (p+2) - 1); I2C address 0x51
 * (page 0) -> image[256 + a].  Bytes past the image read as 0.
 *
 * An MCIA read answers, in this order: driver status 16 (firmware busy) while
 * the cage's busy count lasts (each read takes one); PARAM_ERROR for a size of
 * 0 or above 48, a read past device address 256, or 0x51 with a page; status
 * byte KQ_SIM_MCIA_STATUS_NO_MODULE (or the status a test set) and data
 * filled with 0xA5 when no image is loaded; else status 0 and the bytes.
 * kq_sim_reset empties every cage. */
#ifndef KQ_SIM_MODULE_H
#define KQ_SIM_MODULE_H

#include <stddef.h>
#include <stdint.h>

#include <kq_api_mgmt_module.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The status byte of an MCIA read of an empty cage. */
#define KQ_SIM_MCIA_STATUS_NO_MODULE 3
/* The largest image a cage takes. */
#define KQ_SIM_MODULE_EEPROM_MAX 65536

/* Plugs a transceiver whose EEPROM holds len bytes of image (copied).  0, or
 * -1 for an unknown device or module, slot other than 0, NULL image or a
 * length of 0 or above KQ_SIM_MODULE_EEPROM_MAX. */
int kq_sim_module_eeprom_load(uint8_t dev_id, uint8_t slot_id, uint8_t module_id, const void *image, size_t len);
/* Empties the cage (its status set and busy count stay).  0 or -1. */
int kq_sim_module_eeprom_remove(uint8_t dev_id, uint8_t slot_id, uint8_t module_id);
/* The status byte every MCIA read of the cage answers (0: the image's bytes,
 * or the empty-cage status without one).  0 or -1. */
int kq_sim_module_mcia_status_set(uint8_t dev_id, uint8_t slot_id, uint8_t module_id, uint8_t status);
/* The next count MCIA reads of the cage answer firmware busy.  0 or -1. */
int kq_sim_module_fw_busy_set(uint8_t dev_id, uint8_t slot_id, uint8_t module_id, uint32_t count);
/* What kq_mgmt_phy_module_capability_get answers for a module (default:
 * every flag 0).  0, or -1 for NULL or a module the board does not have. */
int kq_sim_module_capability_set(uint8_t slot_id, uint8_t module_id, const kq_mgmt_phy_module_capability_t *cap);

#ifdef __cplusplus
}
#endif

#endif /* KQ_SIM_MODULE_H */
