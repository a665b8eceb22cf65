// String lists (NULL-terminated arrays of heap strings) and the small building blocks of the
// parameter-file library: growable array, list builder, sorted search, UTF-8 decoder and the
// library's own file functions (names are UTF-8 and pass to POSIX as they are).
#include "infofile/Info_Internal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

// ---- growable array ----

void infoArrayInit(tInfoArray *a, int elemSize, int capacity)
{
    if (capacity < 1) capacity = 1;
    a->ElemSize = elemSize;
    a->Capacity = capacity;
    a->Count = 0;
    a->Data = malloc((size_t)capacity * elemSize);
}

tInfoArray *infoArrayNew(int elemSize, int capacity)
{
    auto *a = (tInfoArray *)malloc(sizeof(tInfoArray));
    infoArrayInit(a, elemSize, capacity);
    return a;
}

void infoArrayReserve(tInfoArray *a, int n)
{
    if (a->Capacity >= n) return;
    int cap = a->Capacity < 1 ? 1 : a->Capacity;
    while (cap < n) cap *= 2;
    a->Data = realloc(a->Data, (size_t)cap * a->ElemSize);
    a->Capacity = cap;
}

void infoArrayRelease(tInfoArray *a)
{
    free(a->Data);
    a->Data = nullptr;
    a->ElemSize = a->Capacity = a->Count = 0;
}

void *infoArrayDetach(tInfoArray *a, int *nBytes)
{
    void *data = a->Data;
    if (nBytes != nullptr) *nBytes = a->Count * a->ElemSize;
    a->Data = nullptr;
    a->Capacity = a->Count = 0;
    return data;
}

void infoArrayAppend(tInfoArray *a, const void *bytes, int n)
{
    infoArrayReserve(a, a->Count + n);
    memcpy((char *)a->Data + a->Count, bytes, n);
    a->Count += n;
}

// ---- string-list builder ----

void infoLBStart(tInfoListBuilder *lb, int borrow)
{
    lb->Capacity = 7;
    lb->Count = 0;
    lb->Borrow = borrow;
    lb->Items = (char **)malloc(lb->Capacity * sizeof(char *));
    lb->Items[0] = nullptr;
}

tInfoListBuilder *infoLBNew(int borrow)
{
    auto *lb = (tInfoListBuilder *)malloc(sizeof(tInfoListBuilder));
    infoLBStart(lb, borrow);
    return lb;
}

static void lbPut(tInfoListBuilder *lb, char *s)
{
    if (lb->Capacity <= lb->Count + 2) {
        int cap = lb->Capacity < 1 ? 1 : lb->Capacity;
        while (cap <= lb->Count + 2) cap *= 2;
        lb->Items = (char **)realloc(lb->Items, cap * sizeof(char *));
        lb->Capacity = cap;
    }
    lb->Items[lb->Count++] = s;
    lb->Items[lb->Count] = nullptr;
}

void infoLBAdd(tInfoListBuilder *lb, const char *s)
{
    lbPut(lb, lb->Borrow ? (char *)s : strdup(s));
}

void infoLBAddTxt(tInfoListBuilder *lb, char *const *txt)
{
    for (; *txt != nullptr; ++txt) infoLBAdd(lb, *txt);
}

void infoLBAddN(tInfoListBuilder *lb, const char *bytes, int n)
{
    char *s = (char *)malloc(n + 1);
    memcpy(s, bytes, n);
    s[n] = '\0';
    lbPut(lb, s);
}

void infoLBEmpty(tInfoListBuilder *lb)
{
    if (!lb->Borrow)
        for (int i = 0; i < lb->Count; ++i) free(lb->Items[i]);
    lb->Count = 0;
    if (lb->Items != nullptr) lb->Items[0] = nullptr;
}

void infoLBClear(tInfoListBuilder *lb)
{
    if (lb->Items != nullptr) infoLBEmpty(lb);
    free(lb->Items);
    lb->Items = nullptr;
    lb->Count = lb->Capacity = 0;
}

void infoLBDelete(tInfoListBuilder *lb)
{
    infoLBClear(lb);
    free(lb);
}

char **infoLBDetach(tInfoListBuilder *lb)
{
    char **items = lb->Items;
    if (items == nullptr) { // a cleared builder still yields a complete list
        items = (char **)malloc(sizeof(char *));
        items[0] = nullptr;
    }
    lb->Items = nullptr;
    lb->Count = lb->Capacity = 0;
    return items;
}

void *infoMemDup(const void *bytes, size_t n)
{
    void *p = malloc(n > 0 ? n : 1);
    if (n > 0) memcpy(p, bytes, n);
    return p;
}

// ---- public string lists ----

char **InfoSplitStr(const char *text, int separator)
{
    if (separator == 0) separator = '\n';
    int n = 0;
    for (const char *p = text; *p != '\0'; ++p) n += (*p == separator);
    auto **list = (char **)malloc((n + 2) * sizeof(char *));
    int i = 0;
    const char *p = text;
    while (*p != '\0') {
        const char *end = strchr(p, separator);
        size_t len = end != nullptr ? (size_t)(end - p) : strlen(p);
        list[i] = (char *)malloc(len + 1);
        memcpy(list[i], p, len);
        list[i++][len] = '\0';
        if (end == nullptr) break;
        p = end + 1;
    }
    list[i] = nullptr;
    return list;
}

char **InfoMakeTxt(int borrow, const char *first, ...)
{
    tInfoListBuilder lb;
    infoLBStart(&lb, borrow);
    va_list ap;
    va_start(ap, first);
    for (const char *s = first; s != nullptr; s = va_arg(ap, const char *)) infoLBAdd(&lb, s);
    va_end(ap);
    return infoLBDetach(&lb);
}

void InfoFreeTxt(char **txt)
{
    // NULL is what a listing that found nothing returns: nothing to free, as with free().
    if (txt == nullptr) return;
    for (char **p = txt; *p != nullptr; ++p) free(*p);
    free(txt);
}

int InfoTxtLength(char *const *txt)
{
    int n = 0;
    while (txt[n] != nullptr) ++n;
    return n;
}

char **InfoDupTxt(char *const *txt)
{
    int n = InfoTxtLength(txt);
    auto **list = (char **)malloc((n + 1) * sizeof(char *));
    for (int i = 0; i < n; ++i) list[i] = strdup(txt[i]);
    list[n] = nullptr;
    return list;
}

int InfoTxtCompare(char *const *a, char *const *b)
{
    for (;; ++a, ++b) {
        if (*a == nullptr) return *b == nullptr ? 0 : -1;
        if (*b == nullptr) return 1;
        int r = strcmp(*a, *b);
        if (r != 0) return r;
    }
}

char *InfoJoinTxt(char *const *txt, int separator)
{
    if (separator == 0) separator = '\n';
    size_t len = 0;
    for (char *const *p = txt; *p != nullptr; ++p) len += strlen(*p) + 1;
    char *s = (char *)malloc(len > 0 ? len : 1);
    char *q = s;
    for (char *const *p = txt; *p != nullptr; ++p) {
        size_t n = strlen(*p);
        memcpy(q, *p, n);
        q += n;
        *q++ = (char)separator;
    }
    if (q != s) --q;
    *q = '\0';
    return s;
}

int InfoTxtContains(char *const *txt, const char *s)
{
    for (; *txt != nullptr; ++txt)
        if (strcmp(*txt, s) == 0) return 1;
    return 0;
}

char **InfoKeySplit(const char *key)
{
    return InfoSplitStr(key, '.');
}

char *InfoKeyJoin(char *const *components)
{
    return InfoJoinTxt(components, '.');
}

// ---- sorted search ----

int infoBSearch(int *index, const void *key, const void *base, int count, int elemSize,
                int (*cmp)(const void *key, const void *elem))
{
    if (count == 0) {
        *index = 0;
        return 0;
    }
    // Finds the last of equal elements; the insertion point otherwise.
    int lo = 0, hi = count - 1, mid, r;
    for (;;) {
        mid = (lo + hi + 1) / 2;
        r = cmp(key, (const char *)base + (size_t)mid * elemSize);
        if (lo == hi) break;
        if (r < 0)
            hi = mid - 1;
        else
            lo = mid;
    }
    *index = mid + (r > 0);
    return r == 0;
}

// ---- UTF-8 ----

int infoU8Decode(unsigned *cp, const char *bytes, size_t available)
{
    if (available == 0) return -1;
    auto b = (unsigned char)bytes[0];
    if (b < 0x80) {
        *cp = b;
        return b == 0 ? 0 : 1;
    }
    int len;
    unsigned c;
    if ((b & 0xE0) == 0xC0)
        len = 2, c = b & 0x1F;
    else if ((b & 0xF0) == 0xE0)
        len = 3, c = b & 0x0F;
    else if ((b & 0xF8) == 0xF0)
        len = 4, c = b & 0x07;
    else
        return -1;
    if ((size_t)len > available) return -1;
    for (int i = 1; i < len; ++i) {
        auto cb = (unsigned char)bytes[i];
        if ((cb & 0xC0) != 0x80) return -1;
        c = (c << 6) | (cb & 0x3F);
    }
    *cp = c;
    return len;
}

// ---- file functions: the library's only way to reach files by name ----

int infoStat(const char *path, struct stat *st)
{
    return stat(path, st);
}

int infoAccess(const char *path, int mode)
{
    return access(path, mode);
}

FILE *infoFOpen(const char *path, const char *mode)
{
    return fopen(path, mode);
}

int infoOpen(const char *path, int flags, int permission)
{
    return open(path, flags, permission);
}
