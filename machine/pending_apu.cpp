// Weak stand-ins for what the APU, mixer, DMA and ports call in units still
// being written; each real definition overrides its stand-in at link time.
#include "machine/cart.h"
#include "machine/rur.h"

#define WEAK __attribute__((weak))

WEAK int hw_cart_irq() { return 0; }
WEAK double hw_cart_audio_level() { return 0.0; }
WEAK int hw_cart_famicom_only() { return 0; }
WEAK double rur_cpu_hz() { return 1789772.6666666667; }
