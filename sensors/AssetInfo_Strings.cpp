// The asset-info reader's string list and string and path helpers. Test-run start only; every
// string handed out is a fresh copy the caller frees.
#include "sensors/AssetInfo_Internal.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---- string list ----

tStringList *StringListNew(const char *s)
{
    if (s == nullptr) return nullptr;
    // Zeroed memory leaves Next as NULL. A replacement for the hook must also zero its memory and
    // return blocks that free accepts.
    auto *l = static_cast<tStringList *>(aInfo_Calloc(1, sizeof(tStringList)));
    if (l == nullptr) return nullptr;
    l->Str = strDup(s);
    if (l->Str == nullptr) {
        free(l);
        return nullptr;
    }
    return l;
}

void StringListDelete(tStringList *list)
{
    while (list != nullptr) {
        // Next has to be read before its element is freed.
        tStringList *next = list->Next;
        free(list->Str);
        free(list);
        list = next;
    }
}

int listContains(const tStringList *list, const char *s)
{
    if (s == nullptr) return 0;
    for (; list != nullptr; list = list->Next)
        if (strcmp(list->Str, s) == 0) return 1;
    return 0;
}

int listAppend(tStringList **list, const char *s)
{
    // The element is complete before the list is touched, so a failure leaves the list as it was.
    tStringList *e = StringListNew(s);
    if (e == nullptr) return -1;
    // Walking the links and not the elements makes an empty list an ordinary case: end is then the
    // caller's own pointer.
    tStringList **end = list;
    while (*end != nullptr) end = &(*end)->Next;
    *end = e;
    return 0;
}

char **listFlatten(const tStringList *list)
{
    int n = 0;
    for (const tStringList *l = list; l != nullptr; l = l->Next) n++;
    if (n == 0) return nullptr;
    // The extra zeroed entry terminates the array, and the zeroes let freeStrings stop at the
    // first missing copy when strDup fails halfway.
    auto **out = static_cast<char **>(aInfo_Calloc(n + 1, sizeof(char *)));
    if (out == nullptr) return nullptr;
    int i = 0;
    for (const tStringList *l = list; l != nullptr; l = l->Next, i++) {
        out[i] = strDup(l->Str);
        if (out[i] == nullptr) {
            freeStrings(out);
            return nullptr;
        }
    }
    return out;
}

// ---- strings ----

char *strDup(const char *s)
{
    if (s == nullptr) return nullptr;
    const size_t n = strlen(s) + 1;
    auto *d = static_cast<char *>(aInfo_Calloc(n, 1));
    if (d != nullptr) memcpy(d, s, n);
    return d;
}

int strCount(char *const *list)
{
    int n = 0;
    while (list != nullptr && list[n] != nullptr) n++;
    return n;
}

void strCpyCat(char *buf, size_t n, const char *a, const char *b)
{
    if (n == 0) return;
    // With n of 256, a composed key of 300 characters is cut to 255.
    snprintf(buf, n, "%s%s", a != nullptr ? a : "", b != nullptr ? b : "");
}

int startsWith(const char *s, const char *prefix)
{
    if (s == nullptr || prefix == nullptr) return 0;
    // A shorter s differs at its terminator: "Lumi" does not start with "Lumivista". An empty
    // prefix matches everything.
    return strncmp(s, prefix, strlen(prefix)) == 0;
}

void freeStrings(char **list)
{
    if (list == nullptr) return;
    for (char **p = list; *p != nullptr; ++p) free(*p);
    free(list);
}

// ---- paths ----

int isPathRelative(const char *path)
{
    // NULL and "" count as relative.
    if (path == nullptr || path[0] == '\0') return 1;
    if (path[0] == '/' || path[0] == '\\') return 0;
    const bool letter = (path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z');
    // A letter and a colon are enough, so "C:x" counts as absolute even without a slash.
    return !(letter && path[1] == ':');
}

char *joinPaths(const char *dir, const char *name, int mustExist)
{
    // The first call only measures: "ab" and "c.txt" give 8, so 9 bytes are allocated with the
    // terminator. Neither argument may be NULL.
    const int n = snprintf(nullptr, 0, "%s/%s", dir, name);
    auto *p = static_cast<char *>(aInfo_Calloc(n + 1, 1));
    if (p == nullptr) return nullptr;
    snprintf(p, n + 1, "%s/%s", dir, name);
    struct stat st;
    // Directories pass this test as well as files, which the search path set-up relies on.
    if (mustExist && stat(p, &st) != 0) {
        free(p);
        return nullptr;
    }
    return p;
}

int joinedPathExists(const char *dir, const char *name)
{
    // Out of memory also gives NULL here and so counts as not existing.
    char *p = joinPaths(dir, name, 1);
    free(p);
    return p != nullptr;
}
