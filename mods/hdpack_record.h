// The HD-pack recorder, the PPU's recorder while an HD pack is loaded:
// hdpack_record_start installs its hooks in the PPU's `ppu_recorder` and
// sets `rur_hdpack_recording` (machine/ppu/ppu_record.h), after which the
// PPU hands it every fetch, shift and pixel. The recorder behind them is in
// hdpack_record.cpp; its records are declared in mods/hdpack.h.
#pragma once
#include "machine/ppu/ppu_record.h"

// Installs the recorder and starts recording.
void hdpack_record_start(void);
