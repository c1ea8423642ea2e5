// Serial EEPROMs (24C01, 24C02) at the pin level.  The Bandai boards pass
// every change of the clock (SCL) and data (SDA) lines to nes_eeprom_lines;
// the chip answers by pulling SDA low (ee_drive_low), which the board folds
// into its $6000 read.  Written bytes are buffered a 4-byte page at a time
// and reach the memory only some CPU cycles after the stop condition; the
// chip ignores the bus until then.
#include "machine/boards/eeprom.h"

void nes_eeprom_commit(nes_eeprom *ee, uint64_t cycle)
{
    if (ee->ee_write_done == 0 || ee->ee_write_done > cycle) return;
    for (int i = 0; i < 4; i++)
        if (ee->ee_page_mask & (1u << i)) ee->ee_data[(uint8_t)(ee->ee_page_base + i)] = ee->ee_page[i];
    ee->ee_write_done = 0;
    ee->ee_page_mask = 0;
}

void nes_eeprom_received(nes_eeprom *ee)
{
    uint8_t byte = ee->ee_shift_reg;
    switch (ee->ee_state) {
    case 1:
        if (ee->ee_size == 128) {
            ee->ee_address = byte >> 1;
            ee->ee_next_state = (byte & 1) ? 5 : 3;
        } else if (byte == 0xA1) {
            ee->ee_next_state = 5;
        } else if (byte == 0xA0) {
            ee->ee_next_state = 2;
        } else {
            ee->ee_next_state = 0;
        }
        break;
    case 2:
        ee->ee_address = byte;
        ee->ee_next_state = 3;
        break;
    case 3: {
        uint8_t a = ee->ee_address;
        ee->ee_page_base = a & 0xFC;
        ee->ee_page[a & 3] = byte;
        ee->ee_page_mask |= (uint8_t)(1u << (a & 3));
        ee->ee_address = (uint8_t)((a & 0xFC) | ((a + 1) & 3));
        ee->ee_next_state = 3;
        break;
    }
    default: break;
    }
    ee->ee_state = 4;
    ee->ee_ack_phase = 0;
    ee->ee_bit_count = 0;
}

// The data bit the chip shows for the current read position: it pulls the
// line low for a 0.
static void present_bit(nes_eeprom *ee, int bit) { ee->ee_drive_low = !((ee->ee_data[ee->ee_address] >> bit) & 1); }

void nes_eeprom_lines(nes_eeprom *ee, int scl, int sda, uint64_t cycle)
{
    if (ee->ee_size == 0) return;
    scl = scl != 0;
    sda = sda != 0;
    nes_eeprom_commit(ee, cycle);
    if (ee->ee_write_done != 0) {
        ee->ee_scl = (uint8_t)scl;
        ee->ee_sda = (uint8_t)sda;
        return;
    }
    if (scl) {
        if (!ee->ee_scl) {
            switch (ee->ee_state) {
            case 1:
            case 2:
            case 3:
                ee->ee_shift_reg = (uint8_t)(ee->ee_shift_reg * 2 + sda);
                if (++ee->ee_bit_count == 8) nes_eeprom_received(ee);
                break;
            case 4:
                if (ee->ee_ack_phase == 1) ee->ee_ack_phase = 2;
                break;
            case 5: ee->ee_bit_count++; break;
            case 6:
                ee->ee_next_state = sda ? 0 : 5;
                ee->ee_ack_phase = 1;
                break;
            default: break;
            }
        } else if (sda != ee->ee_sda && !ee->ee_drive_low) {
            if (sda) {
                ee->ee_state = 0;
                if (ee->ee_page_mask) ee->ee_write_done = cycle + NES_EEPROM_WRITE_CYCLES;
            } else {
                ee->ee_state = 1;
                ee->ee_page_mask = 0;
                ee->ee_bit_count = 0;
                ee->ee_shift_reg = 0;
            }
        }
    } else if (ee->ee_scl) {
        switch (ee->ee_state) {
        case 6:
            if (ee->ee_ack_phase) {
                ee->ee_state = ee->ee_next_state;
                ee->ee_bit_count = 0;
                if (ee->ee_state == 5) present_bit(ee, 7);
                else ee->ee_drive_low = 0;
            }
            break;
        case 5:
            if (ee->ee_bit_count >= 8) {
                ee->ee_address = (uint8_t)((ee->ee_address + 1) & (ee->ee_size - 1));
                ee->ee_drive_low = 0;
                ee->ee_state = 6;
                ee->ee_ack_phase = 0;
            } else {
                present_bit(ee, 7 - ee->ee_bit_count);
            }
            break;
        case 4:
            if (ee->ee_ack_phase == 2) {
                ee->ee_drive_low = 0;
                ee->ee_state = ee->ee_next_state;
                ee->ee_bit_count = 0;
                if (ee->ee_state == 5) present_bit(ee, 7);
            } else if (ee->ee_ack_phase == 0) {
                ee->ee_drive_low = ee->ee_next_state != 0;
                ee->ee_ack_phase = 1;
            }
            break;
        default: break;
        }
    }
    ee->ee_scl = (uint8_t)scl;
    ee->ee_sda = (uint8_t)sda;
}
