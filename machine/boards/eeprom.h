// Serial EEPROMs (24C01 and 24C02) of the Bandai boards, modelled at the pin
// level so that a game's own bit-banging code drives them.  The record
// nes_eeprom lives inside hw_cart (cart.h); these functions move one chip's
// I2C state machine on a change of its SCL/SDA pins.
#pragma once
#include <cstdint>

#include "machine/boards/cart.h"

// CPU cycles between a stop condition and the commit of buffered bytes.
#define NES_EEPROM_WRITE_CYCLES 8949

// One update of the chip's pins (levels as non-zero / zero) at CPU cycle `cycle`.
void nes_eeprom_lines(nes_eeprom *ee, int scl, int sda, uint64_t cycle);
// The byte-complete step of the receiver.
void nes_eeprom_received(nes_eeprom *ee);
// Commits the buffered page once `cycle` has reached the write's end.
void nes_eeprom_commit(nes_eeprom *ee, uint64_t cycle);
