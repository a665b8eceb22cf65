// UTF-8 file and text helpers of the tire library: its own copy of the system layer's helpers
// under the prefix TIRE_U8_, with its own cached code-page state, so that the library stands
// as a unit of its own. On this platform names are UTF-8 bytes and the local code page is UTF-8.
#pragma once

#include <cstdio>

FILE *TIRE_U8_fopen(const char *name, const char *mode); // NULL when invalid or not opened
int TIRE_U8_MultiByteToWideChar_Size(const char *text);  // UTF-16 units with terminator; 0 bad
int TIRE_U8_MultiByteToWideChar(const char *text, char16_t *out, int size); // units; 0 failure
int TIRE_U8_WideCharToMultiByte_Size(const char16_t *wide); // UTF-8 bytes with terminator
int TIRE_U8_WideCharToMultiByte(const char16_t *wide, char *out, int size); // bytes; 0 failure
// A cut position at or before pos that splits no UTF-8 character (len < 0: the text's length).
int TIRE_U8_fix_maxlen(const char *text, int len, int pos);
// Copies at most size - 1 bytes without splitting a character; dst NULL: allocated (free).
char *TIRE_U8_maxcpy(char *dst, const char *text, int size);
// UTF-8 to the local code page and back: copies unless force (then the UTF-16 round trip that
// refuses invalid text); dst given must hold the result, else allocated (size bytes or, for
// size <= 0, as needed). NULL on failure.
char *TIRE_U8_to_local(const char *text, char *dst, int size, int force);
char *TIRE_U8_from_local(const char *text, char *dst, int size, int force);
// LC_CTYPE and LC_COLLATE for UTF-8, steered by VK_LOCALE; 0, or -1 on a build server whose
// locale could not be set.
int TIRE_U8_initlocale();
// 1 when the process code page is UTF-8 (cached after the first call).
int TIRE_U8_ProcessIsUTF8();
