// State files: every save-state file the program reads or writes and the
// files beside them. The quick state is the one file per game that quick
// save and quick load use; the twelve slots are the numbered files the
// save-state browser keeps beside it, each with a thumbnail file; headless
// runs and the control server save and load files the user names. All of
// them are written through the output rule's door (a temporary beside the
// file, fsync, the rule asked again, rename; the temporaries of killed runs
// removed): by state_file_write, and by the control server.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct UserFileOrigin;   // base/user_file.h

enum {
    // Bytes of the quick state's path.
    RUR_STATE_PATH = 1200,
    // The slots: indexes 0 to STATE_SLOTS - 1 in code, numbered 01 to 12 in
    // their file names and on screen.
    STATE_SLOTS = 12,
    // A slot's thumbnail picture.
    STATE_THUMB_W = 192,
    STATE_THUMB_H = 108,
};
// Largest slot file (and rewind image).
constexpr uint64_t STATE_IMAGE_MAX = 64ull << 20;
// A thumbnail file: the SHA-1 of its slot file, then the pixels, rows top to
// bottom, each 0xAARRGGBB as four little-endian bytes.
constexpr size_t STATE_THUMB_FILE_BYTES = 20 + 4 * STATE_THUMB_W * STATE_THUMB_H;

// The one writer of state files: replaces the file at path with the bytes
// through the output rule's door (host/output_rule.h) as the window's own
// state (HOST_OUTPUT_SLOT), which the rule names name. 1 on success; 0
// with errno set (ENOENT for an empty path), the old file untouched, and
// when the rule refused it its line in refusal ("" else).
int state_file_write(const char *name, const char *path, const void *bytes, size_t size, char *refusal,
                     size_t refusal_size);
// Whether the rule refuses the window's own state at path, before any
// byte: 1 with its line ("NAME: PATH is the same file as ...") in refusal.
int state_file_refused(const char *name, const char *path, char *refusal, size_t refusal_size);
// Makes the folders above the window's own state at path that are not
// there, from the top down, the rule asked of each (as name's) before it
// is made: 1 when they all are; 0 with errno set, and with the rule's line
// in refusal when it refused one ("" else), nothing made from there on.
int state_file_folders(const char *name, const char *path, char *refusal, size_t refusal_size);

// Saves the machine (rur_state_save) into the quick state at path; 0 with
// the rule's line, or "cannot write the save state file", when it is not
// written.
int rur_state_save_file(const char *path, char *error, size_t error_size);
// Reads a save-state file whole into a heap buffer (freed by the caller):
// only a regular file within the cap of a save state (base/user_file). 0 with a message
// ("no save state there", "not a regular file", ...) otherwise. origin
// (when given) tells which file was read, for user_file_note_state once it
// served: reading a state notes nothing.
int rur_state_read_file(const char *path, uint8_t **data, size_t *size, UserFileOrigin *origin, char *error,
                        size_t error_size);
// As rur_state_read_file, refusing before it reads on what the first bytes
// show: a header that is no state of this program (rur_state_check_header's
// message) or a file longer than any state of this machine can be
// (rur_state_size_max). *bytes_read says how many bytes it read, refused or
// not.
int rur_state_read_file_counted(const char *path, uint8_t **data, size_t *size, uint64_t *bytes_read, char *error,
                                size_t error_size);
// Reads a save-state file and loads it: rur_state_load's result, 0 when it
// cannot be read. A file that loaded is a save state the run read
// (user_file_note_state); one that did not is none.
int rur_state_load_file(const char *path, char *error, size_t error_size);
// As rur_state_load_file, telling in *bytes_read how many bytes it read
// (as rur_state_read_file_counted), loaded or not.
int rur_state_load_file_counted(const char *path, uint64_t *bytes_read, char *error, size_t error_size);

// Reads a regular file of 1 to limit bytes whole; never blocks on a FIFO.
int state_file_read(const std::string &path, std::vector<uint8_t> &bytes, uint64_t limit);

// The file of a slot (0 to STATE_SLOTS - 1) beside the quick state at
// quick_path: DIR/NAME.EXT gives DIR/NAME.slotNN.EXT, NN the slot's number;
// empty when quick_path is.
std::string state_file_slot_path(const char *quick_path, int slot);
// A slot file's thumbnail file: its path with ".thumb" appended.
std::string state_file_thumb_path(const std::string &slot_path);

// Saves a slot: makes the folders above it (state_file_folders), writes the image as the slot
// file and, when pixels is given, the thumbnail file (digest of the image,
// then the pixels). 1 on success; 0 with errno set when the slot file was
// not written, with the rule's line in refusal when it refused the slot or
// its thumbnail (then neither is written). A slot file written whose
// thumbnail was not gives 1 with the errno of the thumbnail's failure in
// *picture_error (the rule's line in refusal when it refused it where it
// landed); *picture_error is 0 otherwise.
int state_file_slot_write(const std::string &slot_path, const uint8_t *image, size_t size,
                          const uint32_t (*pixels)[STATE_THUMB_W], char *refusal, size_t refusal_size,
                          int *picture_error);
// Reads the slot file at slot_path and its thumbnail file: 1 with the
// thumbnail's pixels when both read, the thumbnail is whole and it carries
// the digest of the slot file (one left from an earlier slot file does not);
// else 0, pixels untouched.
int state_file_slot_thumb(const std::string &slot_path, uint32_t (*pixels)[STATE_THUMB_W]);

// Removes the temporaries that killed runs left beside the quick state at
// quick_path, the slots and their thumbnails.
void state_file_remove_stale(const char *quick_path);
