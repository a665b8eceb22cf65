// Fields of a maneuver step's text in the readers' one number grammar. Test-run start (main
// thread); the words are copied to the stack.
#include "driver/manctrl/ManText.h"

#include "core/rt/InfoUtils.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

namespace {

// A word as a whole number within an int: as iWordWhole, a number beyond an int being no whole
// number of a field either.
int wholeWord(const char *word, int *v)
{
    long x = 0;
    const int r = iWordWhole(word, INT_MIN, INT_MAX, &x);
    if (r == 1) *v = static_cast<int>(x);
    return r == -2 ? -1 : r;
}

} // namespace

int ManText_Fields(tInfo *inf, const char *key, const char *pre, const char *text,
                   std::initializer_list<tManTextField> fields)
{
    int taken = 0;
    const char *p = text != nullptr ? text : "";
    for (const tManTextField &f : fields) {
        p += std::strspn(p, " \t");
        const size_t n = std::strcspn(p, " \t");
        if (n == 0 || *p == '#') break; // a comment behind the fields is none of them
        const std::string w(p, n);
        if (f.Word != nullptr) {
            const size_t k = std::min(n, f.Size - 1);
            std::memcpy(f.Word, p, k);
            f.Word[k] = '\0';
        } else {
            const int r =
                f.Num != nullptr ? iWordNumber(w.c_str(), f.Num) : wholeWord(w.c_str(), f.Whole);
            if (r == 0) break;
            if (r < 0)
                return iValueError(inf, key, "%s: '%s' holds '%s', which is no %s", pre,
                                   iValueText(inf, key), w.c_str(), f.Num != nullptr ? "number" : "whole number");
        }
        p += n;
        taken++;
    }
    return taken;
}
