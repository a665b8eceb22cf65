// Road library: its UTF-8 border to the operating system. On this platform names and variables
// are UTF-8 bytes and the local code page is UTF-8, so the layer passes them through the system
// layer's wrappers (sys/QOR_U8.h), with one error behaviour; wide characters are UTF-16 units.
// Any thread, except getenv (its result buffer is shared with QOR_U8_getenv).
#pragma once

#include <cstdio>

// Units (wide) or bytes (UTF-8) a conversion needs, terminator included; 0 on failure.
int ROAD_U8_MultiByteToWideChar_Size(const char *utf8);
int ROAD_U8_WideCharToMultiByte_Size(const char16_t *wide);
// Conversions into a buffer of size units or bytes: the count written, 0 on failure.
int ROAD_U8_MultiByteToWideChar(const char *utf8, char16_t *wide, int size);
int ROAD_U8_WideCharToMultiByte(const char16_t *wide, char *utf8, int size);
// access(2) of the name: 0, −1 when it fails or the name cannot be passed on.
int ROAD_U8_access(const char *name, int mode);
// fopen of the name; null on failure.
FILE *ROAD_U8_fopen(const char *name, const char *mode);
// The variable's value in a static buffer of 2048 bytes that the next call (here or in the
// system layer) overwrites; null when it is not set or does not fit.
const char *ROAD_U8_getenv(const char *name);
// The largest cut position ≤ position that does not split a UTF-8 character (length < 0:
// measure the string).
int ROAD_U8_fix_maxlen(const char *string, int length, int position);
// Copies at most size − 1 bytes cut at a character boundary and terminates; a null
// destination is allocated (the caller frees it).
char *ROAD_U8_maxcpy(char *destination, const char *string, int size);
// UTF-8 to the local code page and back: copied unchanged unless force, which converts
// through wide characters (and so refuses text that is not UTF-8). destination given: it must
// hold the result (size), else null; null: a new buffer of size bytes, or of the needed length
// when size ≤ 0 (the caller frees it).
char *ROAD_U8_to_local(const char *string, char *destination, int size, int force);
char *ROAD_U8_from_local(const char *string, char *destination, int size, int force);
// Puts the character type and collation into a UTF-8 locale once, steered by VK_LOCALE:
// 0, or −1 when that failed under a build server.
int ROAD_U8_initlocale(void);
