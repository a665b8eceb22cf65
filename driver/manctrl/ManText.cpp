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

std::vector<std::string> ManText_Words(const char *text, const char *seps)
{
    std::vector<std::string> words;
    const std::string line = iTextUncommented(text);
    const std::string parts = std::string(" \t\r\n") + (seps != nullptr ? seps : "");
    for (const char *p = line.c_str(); *p != '\0';) {
        p += std::strspn(p, parts.c_str());
        const size_t n = std::strcspn(p, parts.c_str());
        if (n == 0) break;
        words.emplace_back(p, n);
        p += n;
    }
    return words;
}

int ManText_Fields(tInfo *inf, const char *key, const char *pre, const char *text,
                   std::initializer_list<tManTextField> fields, std::string *rest)
{
    const std::vector<std::string> words = ManText_Words(text);
    size_t taken = 0;
    for (const tManTextField &f : fields) {
        if (taken == words.size()) break;
        const std::string &w = words[taken];
        if (f.Word != nullptr) {
            const size_t k = std::min(w.size(), f.Size - 1);
            std::memcpy(f.Word, w.data(), k);
            f.Word[k] = '\0';
        } else {
            const int r =
                f.Num != nullptr ? iWordNumber(w.c_str(), f.Num) : wholeWord(w.c_str(), f.Whole);
            if (r == 0) break;
            if (r < 0)
                return iValueError(inf, key, "%s: '%s' holds '%s', which is no %s", pre,
                                   iValueText(inf, key), w.c_str(), f.Num != nullptr ? "number" : "whole number");
        }
        taken++;
    }
    const std::string behind = iWordsFrom(words, taken);
    if (rest != nullptr)
        *rest = behind;
    else if (!behind.empty())
        iExtraWordsWarn(inf, key, behind.c_str());
    return static_cast<int>(taken);
}
