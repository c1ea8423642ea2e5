// Weak stand-ins for what the bus and clock call in units still being
// written; each real definition overrides its stand-in at link time.
#include "hw.h"

#include "apu.h"
#include "cart.h"
#include "cpu.h"
#include "dma.h"
#include "ports.h"
#include "ppu.h"

#define WEAK __attribute__((weak))

WEAK hw_cart_record hw_cart;
WEAK ppu_state ppu;
WEAK hw_zapper_record hw_zapper;
WEAK rur_rom_override *rur_mod_rom_read_overrides;

WEAK uint32_t rur_mod_rom_read_override_count() { return 0; }

WEAK void cpu_nmi_input(int) {}
WEAK void no_code_write(uint16_t, uint8_t) {}

WEAK uint8_t ppu_read(uint16_t) { return 0; }
WEAK void ppu_write(uint16_t, uint8_t) {}
WEAK void ppu_dot() {}
WEAK void ppu_half_dot() {}

WEAK void apu_cycle() {}
WEAK void apu_sample_irq() {}
WEAK void apu_write(uint16_t, uint8_t) {}
WEAK uint8_t apu_read_status() { return 0; }
WEAK int apu_read_controller(int32_t) { return 0; }

WEAK int dma_wants_cycle() { return 0; }
WEAK void dma_cycle() {}
WEAK void dma_end_of_cycle() {}
WEAK int hw_oam_dma_active() { return 0; }

WEAK int hw_cart_cpu_read(uint16_t, uint8_t *) { return 0; }
WEAK void hw_cart_cpu_read_snoop(uint16_t, uint8_t) {}
WEAK void hw_cart_cpu_write(uint16_t, uint8_t) {}
WEAK void hw_cart_cpu_clock() {}
WEAK void hw_cart_cpu_clock_late() {}
