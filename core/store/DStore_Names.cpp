// Result-file name templates: expands '%' specifiers through the caller's letter function and
// normalises path separators to single '/' without a trailing one. Knows the syntax only; the
// letters' values belong to the caller (the core's result files, GPU-sensor files ...).
#include "core/store/DStore.h"

#include "core/rt/Log.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct tExpander {
    std::string Out;

    // A template or value character: '\' becomes '/', and a separator after a separator is
    // left out, so any run of separators becomes one.
    void put(char c)
    {
        if (c == '\\') c = '/';
        if (c == '/' && !Out.empty() && Out.back() == '/') return;
        Out += c;
    }
    void putValue(const char *v, int sanitise)
    {
        // A sanitised value is one name: no separators, and never "." or "..".
        if (sanitise && (strcmp(v, ".") == 0 || strcmp(v, "..") == 0)) {
            Out.append(strlen(v), '_');
            return;
        }
        for (; *v != '\0'; ++v) {
            if (sanitise && (*v == '/' || *v == '\\'))
                Out += '_';
            else
                put(*v);
        }
    }
};

void warnInvalid(char x)
{
    LogWarnF(EC_General, "Invalid specifier '%%%c' in result file specification", x);
}

void warnEnd()
{
    LogWarnStr(EC_General, "Unexpected end of string in result file specification");
}

} // namespace

char *DStoreExpandMacros(const char *templ, tDStoreMacroFunc value)
{
    tExpander x;
    x.Out.reserve(42);
    const size_t n = templ != nullptr ? strlen(templ) : 0;
    for (size_t i = 0; i < n;) {
        const char c = templ[i];
        if (c != '%') {
            x.put(c);
            i++;
            continue;
        }
        if (i + 1 >= n) { // '%' as the last character
            warnEnd();
            x.Out += '%';
            i++;
            continue;
        }
        const char letter = templ[i + 1];
        if (letter == '%') {
            x.Out += '%';
            i += 2;
            continue;
        }
        if (letter != '?' || i + 2 >= n) { // "%x"; "%?" at the end is the unknown letter '?'
            int sanitise = 0;
            const char *v = letter != '?' ? value(letter, &sanitise) : nullptr;
            if (v == nullptr) {
                warnInvalid(letter);
                x.Out.append(templ + i, 2);
            } else {
                x.putValue(v, sanitise);
            }
            i += 2;
            continue;
        }
        if (i + 3 >= n) { // "%?c" at the end
            warnEnd();
            x.Out.append(templ + i, 3);
            i += 3;
            continue;
        }
        // "%?cx": the prefix c and value(x), only when that value is not empty.
        const char prefix = templ[i + 2], key = templ[i + 3];
        if (key == '%') {
            x.Out += prefix;
            x.Out += '%';
        } else {
            int sanitise = 0;
            const char *v = value(key, &sanitise);
            if (v == nullptr) {
                warnInvalid(key);
                x.Out.append(templ + i, 4);
            } else if (v[0] != '\0') {
                x.Out += prefix;
                x.putValue(v, sanitise);
            }
        }
        i += 4;
    }
    while (!x.Out.empty() && x.Out.back() == '/') x.Out.pop_back();
    char *result = (char *)malloc(x.Out.size() + 1);
    if (result != nullptr) memcpy(result, x.Out.c_str(), x.Out.size() + 1);
    return result;
}
