// Result-file names: expands '%' specifiers of a template through the caller's letter function
// and normalises path separators to single '/' without a trailing one; claims the file a writer
// is about to create under the first free name of its series. Knows the syntax and the series
// only; the letters' values belong to the caller (the core's result files, GPU-sensor files,
// the XCP master's measurement files ...).
#include "core/store/DStore.h"

#include "core/rt/Log.h"
#include "sys/QOR_U8.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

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

int DStoreClaimFile(tDStoreSeriesFunc name, void *ctx, int n)
{
    if (n < 1) n = 1;
    for (; n <= 999; n++) {
        const char *path = name(ctx, n);
        if (path == nullptr || path[0] == '\0') {
            errno = EINVAL;
            return 0;
        }
        if (DStoreCreateDirsOf(path) != 0) return 0;
        const int fd = QOR_U8_open(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
            close(fd);
            return n;
        }
        if (errno != EEXIST) return 0;
    }
    errno = EEXIST;
    return 0;
}

char *DStoreSeriesName(const char *base, const char *ext, int n)
{
    std::string s = base != nullptr ? base : "";
    if (n > 1) s += "_" + std::to_string(n);
    s += ext != nullptr ? ext : "";
    return strdup(s.c_str());
}

const char *DStoreShownPath(const char *path, const char *dir)
{
    const size_t n = dir != nullptr ? strlen(dir) : 0;
    if (n > 0 && strncmp(path, dir, n) == 0 && path[n] == '/' && path[n + 1] != '\0')
        return path + n + 1;
    return path;
}
