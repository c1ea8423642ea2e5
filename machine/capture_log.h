// The capture log: feedback for the translator about RAM code that ran on
// the interpreter because no RAM-code view covered it.  While capturing, each
// interpreted RAM instruction is recorded by its bytes ("insn"), by snapshots
// of the kilobyte around it ("code"), and stores that changed a view's fixed
// byte to a value no view expects are recorded as "volatile".  At exit the
// records are merged with those already in the file, which is replaced
// atomically, so it accumulates over many runs.
#pragma once
#include <cstddef>
#include <cstdint>

#define RUR_CAPTURE_GROUPS        34      // one per kilobyte of indexable memory
#define RUR_CAPTURE_SNAPSHOT      1026    // the kilobyte and the two bytes after it
#define RUR_CAPTURE_MAX_SNAPSHOTS 256     // per group
#define RUR_CAPTURE_MAX_RECORDS   32768   // distinct byte strings per address

void rur_ramview_capture_start(void);
uint8_t rur_ramview_capturing(void);

// Record keepers of the live capture (addresses and groups as indexed by
// rur_ramview_index; image null = read memory without side effects).
void add_insn(uint32_t index, const uint8_t *bytes, int n, uint32_t count);
void add_group_pc(uint32_t group, uint16_t pc, const uint8_t *image, const uint8_t *bytes, int n, uint32_t count);
void add_volatile(uint16_t address, uint8_t value, uint32_t key, uint32_t count);

// Merges the live records with the file's and hands the merged log to
// write, which replaces the file whole (the host's output door: temporary
// file, fsync, a look at where it lands, rename): 1 written; 0 not written
// (said by write).  Each run's records enter the file once, however often
// it is written.  Returns the number of "insn" lines written, or -1 when
// not capturing, when the existing file cannot be read, or when write
// fails (the old file is then left as it was, and nothing counts as
// written).
typedef int (*rur_capture_writer)(const char *path, const void *data, size_t size, void *user);
int64_t rur_ramview_capture_write_through(const char *path, const char *name, rur_capture_writer write, void *user);

// Length of a 6502 instruction by its opcode (BRK 2, a JAM opcode 1).
int cpu6502_op_length(uint8_t opcode);
