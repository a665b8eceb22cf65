// Text and memory helpers of the runtime services: key building in a static buffer (cat),
// keywords, trimming, bounded copies, the CRC-32 that notices changed parameter sets, binary
// search over sorted arrays, comma-separated name lists, command-line splitting, dotted IPv4.
#pragma once

#include <cstdint>

// ---- joining ----

// s1 followed by s2, cut to 2047 characters, in a static buffer that the next call overwrites.
// Never pass a cat result back into cat. Allocates nothing (called for every parameter key).
char *cat(const char *s1, const char *s2);
// The same into dst of size bytes (at most size - 1 characters); returns dst.
char *cat_rs(char *dst, const char *s1, const char *s2, int size);
// Copies s1 and appends s2 without any bound: dst must hold both. Returns dst.
char *cat_r(char *dst, const char *s1, const char *s2);
// The texts up to NULL, joined with separator between them (0: none), in a static buffer that
// grows as needed and that the next call overwrites. "" when first is NULL.
char *StringJoin(int separator, const char *first, ...);

// ---- copying and clearing ----

// Copies at most size - 1 characters and terminates; the number copied, -1 when size <= 0.
int StringCopy(char *dst, int size, const char *src);
void VK_StrZero(char *text); // every character up to the terminator becomes 0
void VK_MemZero(void *memory, int length);

// ---- keywords and lines (white space: blank, tab, LF, VT, FF, CR) ----

// 1 when the line is white space up to its end or first line feed, or its first non-white
// character is '#'.
int isEmptyLine(const char *line);
// *start = first non-white character, *end = first white character after it (or the
// terminator). NULL text: both NULL.
void StringNextKeyword(const char *text, const char **start, const char **end);
// The same, and copies the keyword into buf; buf, or NULL (buf "") when it does not fit.
char *StringNextKeyword2Buf(const char *text, const char **start, const char **end, char *buf,
                            int bufSize);
// [*start, *end) is text without the leading and trailing characters of set.
void StringTrim(const char *text, const char *set, const char **start, const char **end);

// ---- checksums and search ----

// Reflected CRC-32 (polynomial 0xEDB88320) with start value 0 and no final inversion;
// VK_ChkSum2 continues from start, so blocks can be chained.
uint32_t VK_ChkSum(const void *memory, unsigned length);
uint32_t VK_ChkSum2(const void *memory, unsigned length, uint32_t start);
// Binary search of key in a sorted array of count elements of size bytes. *index is the
// position of the (last) equal element, or where key is to be inserted. 1 when found, else 0.
int VK_BinSearch(int *index, const void *key, const void *array, int count, int size,
                 int (*compare)(const void *key, const void *element));

// ---- name lists and command lines ----

int VK_CountNames(const char *list); // 1 + number of commas
// New NULL-terminated array of new names (blanks around names dropped; names cut to 263
// characters); *count (when given) = 1 + number of commas. Free with VK_FreeStrVec.
char **VK_Names2StrVec(const char *list, int *count);
void VK_FreeStrVec(char **vec);
// Splits a command line at blanks and tabs; "..." and '...' group (quotes removed). first, when
// given, becomes entry 0. New NULL-terminated array (VK_FreeStrVec); *count = entries.
char **VK_SplitCmdLine(const char *line, const char *first, int *count);

// ---- network ----

// "a.b.c.d" of an IPv4 address (most significant byte first) into buf (at least 16 bytes);
// buf NULL: a new 16-byte buffer owned by the caller. Returns the buffer.
char *VK_IP2Dotted(char *buf, uint32_t ip);

// ---- development helpers ----

void DevelUtils_Cleanup(); // nothing to release
