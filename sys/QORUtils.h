// Utility layer of the system layer: log hook with per-kind counters, allocation wrappers that
// report failures through the hook, small string helpers and whole-file reading.
#pragma once

#include <cstdarg>
#include <cstddef>

// ---- strings ----

// 1 when text matches pattern; '*' matches any run of characters, nothing else is special.
int QORStr_Match(const char *text, const char *pattern);
