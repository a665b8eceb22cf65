// Fields of a maneuver step's text in the readers' one number grammar. Test-run start (main
// thread); the words are copied to the stack.
#include "driver/manctrl/ManText.h"

#include "core/rt/InfoUtils.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

namespace {

// Whether a word that is no number as a whole begins as one ("3x", "-2,5", ".5m"): a number with
// a tail, which is refused, where a word ("offset", "R2") ends the fields.
bool beginsAsNumber(const char *w)
{
    size_t i = w[0] == '+' || w[0] == '-' ? 1 : 0;
    if (w[i] == '.') i++;
    return w[i] >= '0' && w[i] <= '9';
}

} // namespace

int ManText_Number(const char *word, double *v)
{
    double x = 0;
    if (iTextNumber(word, &x) == 1) {
        *v = x;
        return 1;
    }
    return beginsAsNumber(word) ? -1 : 0;
}

int ManText_Whole(const char *word, int *v)
{
    long x = 0;
    const int r = iTextWhole(word, INT_MIN, INT_MAX, &x);
    if (r == 1) {
        *v = static_cast<int>(x);
        return 1;
    }
    double d = 0;
    return r == -2 || ManText_Number(word, &d) != 0 ? -1 : 0;
}

int ManText_Fields(tInfo *inf, const char *key, const char *pre, const char *text,
                   std::initializer_list<tManTextField> fields)
{
    int taken = 0;
    const char *p = text != nullptr ? text : "";
    for (const tManTextField &f : fields) {
        p += std::strspn(p, " \t");
        const size_t n = std::strcspn(p, " \t");
        if (n == 0) break;
        const std::string w(p, n);
        if (f.Word != nullptr) {
            const size_t k = std::min(n, f.Size - 1);
            std::memcpy(f.Word, p, k);
            f.Word[k] = '\0';
        } else {
            const int r = f.Num != nullptr ? ManText_Number(w.c_str(), f.Num) : ManText_Whole(w.c_str(), f.Whole);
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
