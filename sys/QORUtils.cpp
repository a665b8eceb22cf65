// Utility layer: log hook, allocation wrappers, string helpers and file reading shared by the
// system layer and the programs above it.
#include "QORUtils.h"

// ---- strings ----

int QORStr_Match(const char *text, const char *pattern)
{
    for (; *pattern != '\0'; ++pattern, ++text) {
        if (*pattern == '*') {
            while (pattern[1] == '*') ++pattern; // a run of stars is one star
            for (const char *t = text;; ++t) {
                if (QORStr_Match(t, pattern + 1)) return 1;
                if (*t == '\0') return 0;
            }
        }
        if (*text != *pattern) return 0;
    }
    return *text == '\0';
}
