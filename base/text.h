// Trimming of text read from files and typed by the player: which bytes
// count as white space is a parameter (a set of bytes for the start and one
// for the end), since the readers differ in it and keep their own rules. A
// NUL byte is in no set. The trim in place returns a pointer into the
// buffer, the trim to the front moves the text there, the copy trims into a
// bounded buffer and the string trim keeps embedded NULs. And the one form
// in which bytes from a file reach a terminal, a log or a message box, and
// the one way a message is written into a caller's optional error buffer.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

inline constexpr char TEXT_BLANKS[] = " \t";            // spaces and tabs
inline constexpr char TEXT_LINE_BLANKS[] = " \t\r\n";   // those and line ends
inline constexpr char TEXT_SPACES[] = " \t\n\v\f\r";    // isspace in the C locale

// Trims the string s in place: every dropped trailing byte becomes a NUL;
// the pointer to the first byte kept.
char *text_trim(char *s, const char *lead = TEXT_SPACES, const char *trail = TEXT_SPACES);
// Trims the string s in place with the kept text moved to its front; s.
char *text_trim_to_front(char *s, const char *lead = TEXT_SPACES, const char *trail = TEXT_SPACES);
// Stores the trimmed string src (a null src reads as "") in dst, cut to
// capacity - 1 bytes, and a NUL; the length stored. Nothing for capacity 0;
// dst may be src.
size_t text_trim_copy(char *dst, size_t capacity, const char *src, const char *lead = TEXT_SPACES,
                      const char *trail = TEXT_SPACES);
// The trimmed copy of s.
std::string text_trimmed(std::string_view s, const char *lead = TEXT_SPACES, const char *trail = TEXT_SPACES);

// Text from a file, an archive or a folder name made safe to show: control
// bytes (NUL included), DEL, C1 controls and bytes that are not well-formed
// UTF-8 become \xNN (two lower-case hexadecimal digits); the rest is kept.
std::string text_shown(std::string_view text);

// Formats a message into error (size bytes, cut and terminated); nothing
// when error is null or size is 0.
void text_set_error(char *error, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
