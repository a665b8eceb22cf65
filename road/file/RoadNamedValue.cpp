// Named values of the road: finding the value and the name in a named-value text, formatting a
// value under its name in the editor's and the road file's form, the typed slot readers, the
// slot counts of the kinds, node records, the string list and the replace table. Texts and
// arrays come from the road's allocation helpers; no state.
#include "road/file/RoadNamedValue.h"

#include "core/rt/InfoUtils.h"
#include "road/core/Road.h"
#include "road/core/RoadMemory.h"
#include "road/core/RoadTools.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char *skipBlanks(const char *p)
{
    while (*p == ' ' || *p == '\t') p++;
    return p;
}

// Where the name of a named text starts (after "$" or "$("), NULL for a text without name.
const char *nameStart(const char *text, bool *paren)
{
    const char *p = skipBlanks(text);
    if (*p != '$') return nullptr;
    *paren = p[1] == '(';
    return p + (*paren ? 2 : 1);
}

// The number of a value text (a whole number; an empty value reads 0): 0, ROAD_NV_NOTNUMBER or
// ROAD_NV_BADNUMBER.
int numberOf(const char *v, const tRoadNumberRange &range, double *x)
{
    double d = 0;
    if (*v && iTextNumber(v, &d) != 1) return ROAD_NV_NOTNUMBER;
    if (!roadNumberIn(d, range)) return ROAD_NV_BADNUMBER;
    *x = d;
    return 0;
}

// The whole number of a value text (an empty value reads 0), limited to the int range so that a
// number too large for an id reads as one no object has: 0, ROAD_NV_NOTNUMBER for text that is
// no number ("12abc"), ROAD_NV_NOTWHOLE for a number with a fraction ("3.7"): none is cut to
// one.
int wholeOf(const char *v, int *x)
{
    if (!*v) return *x = 0, 0;
    long n = 0;
    const int rc = iTextWhole(v, INT_MIN, INT_MAX, &n);
    double d = 0;
    if (rc == 1)
        *x = int(n);
    else if (rc == -2 && iTextNumber(v, &d) == 1)
        *x = d > 0 ? INT_MAX : INT_MIN;
    else
        return iTextNumber(v, &d) == 1 ? ROAD_NV_NOTWHOLE : ROAD_NV_NOTNUMBER;
    return 0;
}

// A bounded text under construction (at most ROAD_NV_MAXLEN characters).
struct tNVText {
    char Buf[ROAD_NV_MAXLEN + 1];
    int Len = 0;
    bool Over = false;
    tNVText() { Buf[0] = '\0'; }
    void add(const char *s, bool escapeQuotes = false, bool escapeBackslashes = false)
    {
        for (; *s; s++) {
            if ((escapeQuotes && *s == '"') || (escapeBackslashes && *s == '\\')) put('\\');
            put(*s);
        }
    }
    void put(char c)
    {
        if (Len >= ROAD_NV_MAXLEN) {
            Over = true;
            return;
        }
        Buf[Len++] = c;
        Buf[Len] = '\0';
    }
};

// The formatted text of a text value (ROAD_NV_STR) into out.
void concatText(int flags, const char *name, const char *t, tNVText &out)
{
    const bool quote = strchr(t, '"') != nullptr;
    const bool escape = (flags & 4) && quote;
    if (name) {
        if (flags == ROAD_NV_EDITOR) {
            out.add("$"), out.add(name), out.add("="), out.add(t);
            return;
        }
        // The value ends at the first ')' outside double quotes, and one that begins with a
        // quote is read as a quoted text: such texts go in quotes, quotes and backslashes
        // escaped; so does one with a '#', which the readers take for a comment outside quotes.
        const bool wrap = escape || strchr(t, ')') || strchr(t, '#') || *t == '"';
        if (strchr(name, ')')) {
            // No parentheses can hold such a name: its text follows it, quoted where the items
            // of a user marker's values would end it or take its quotes off. (The road file's
            // token reader keeps such a text as it stands.)
            const bool quoteIt = (flags & ROAD_NV_USERITEMS) && (strpbrk(t, " \t;\n") || *t == '"');
            out.add("$"), out.add(name), out.add("=");
            if (quoteIt) out.add("\"");
            out.add(t, quoteIt, quoteIt);
            if (quoteIt) out.add("\"");
            return;
        }
        out.add("$("), out.add(name), out.add("=");
        if (wrap)
            out.add("\""), out.add(t, true, true), out.add("\"");
        else
            out.add(t);
        out.add(")");
        return;
    }
    // The road file's token reader ends a token at a blank, a tab or ';', skips a leading '='
    // and unescapes only in double quotes; the items of a user marker's values also end at a
    // newline, and one that begins with '$' is a named value: such a text, and one with a
    // double quote, goes in quotes, its quotes and backslashes escaped, so that it reads back
    // as it was; so does one with a '#', a comment to the readers outside quotes. (A lone '-'
    // stays: it is the file's mark of a text not given.)
    const bool wrap = (flags & 2) && (strpbrk(t, " \t;\n#") || escape || *t == '=' ||
                                      *t == '$' || *t == '"');
    if (wrap) out.add("\"");
    out.add(t, wrap, wrap);
    if (wrap) out.add("\"");
}

template <class F>
int readSlot(char **slot, int rest, int how, F take)
{
    if (!slot || !*slot) return 1;
    // The value is cut out of a copy: the slot keeps its text until its name replaces it.
    const tRoadScratchText copy(*slot);
    if (!copy.get()) return -1;
    const char *v = nvGetValStr(copy.get(), rest);
    const int rc = v ? take(v) : -1;
    if (how == ROAD_NV_SLOT_CUT) {
        *slot = roadNVCutName(*slot);
        return rc;
    }
    char *name = roadNVGetName(*slot);
    if (how == ROAD_NV_SLOT_FREE) free(*slot);
    *slot = name;
    return rc;
}

} // namespace

// ---- one value in a text ----

tRoadScratchText::tRoadScratchText(const char *text)
{
    if (!text) return;
    const size_t len = strlen(text);
    P = len < sizeof Local ? static_cast<char *>(memcpy(Local, text, len + 1)) : roadStrDup(text, nullptr);
}

tRoadScratchText::~tRoadScratchText()
{
    if (P != Local) free(P);
}

char *nvGetValStr(char *text, int rest)
{
    if (!text) return nullptr;
    char *p = text + (skipBlanks(text) - text);
    if (!*p) return nullptr;
    if (*p == '$') {
        const bool paren = p[1] == '(';
        char *eq = strchr(p + 1, '=');
        if (!eq) return nullptr;
        p = eq + 1;
        if (paren) {
            char *q = p;
            while (*q && *q != ')' && *q != '\n') q++;
            if (*q != ')') return nullptr;
            *q = '\0';
            return p;
        }
    }
    if (*p == '"') {
        char *q = p + 1;
        while (*q && *q != '"' && *q != '\n') q++;
        if (*q != '"') return nullptr;
        q[1] = '\0';
        return p;
    }
    if (!rest) p[strcspn(p, " \n")] = '\0';
    return p;
}

char *roadNVGetName(const char *text)
{
    bool paren = false;
    const char *n = text ? nameStart(text, &paren) : nullptr;
    if (!n) return nullptr;
    const size_t len = strcspn(n, "=");
    auto *name = static_cast<char *>(roadMemAlloc(int(len + 1), 1));
    if (!name) return nullptr;
    memcpy(name, n, len);
    name[len] = '\0';
    return name;
}

char *roadNVCutName(char *text)
{
    bool paren = false;
    char *n = text ? const_cast<char *>(nameStart(text, &paren)) : nullptr;
    if (!n) return nullptr;
    n[strcspn(n, "=")] = '\0';
    return n;
}

int roadSplitNV(char *text, char **name, void *value, int type, int *length)
{
    if (type == ROAD_NV_RAW) {
        if (value) *static_cast<char **>(value) = roadStrDup(text, nullptr);
        return 0;
    }
    if (name) *name = nullptr;
    if (type == ROAD_NV_STR && value) *static_cast<char **>(value) = nullptr;
    if (!text) return -1;
    bool paren = false;
    const char *n = nameStart(text, &paren);
    const int nameLen = n ? int(strcspn(n, "=")) : 0;
    char *nameCopy = roadNVGetName(text);
    const char *v = nvGetValStr(text, 0);
    const bool isNumber = type == ROAD_NV_DOUBLE || type == ROAD_NV_FLOAT || type == ROAD_NV_INT;
    if (!v || (isNumber && !*v)) {
        free(nameCopy);
        return -1;
    }
    // A number is the whole value; NaN and infinity are numbers to the doubles, an int is a
    // whole number within its range.
    double x = 0;
    int whole = 0;
    if (isNumber && (type == ROAD_NV_INT ? wholeOf(v, &whole) != 0 : iTextNumber(v, &x) != 1)) {
        free(nameCopy);
        return -1;
    }
    const int len = int(strlen(v)) + (n ? nameLen + 2 : 0) + (paren ? 2 : 0);
    if (value) {
        switch (type) {
        case ROAD_NV_DOUBLE:
            *static_cast<double *>(value) = x;
            break;
        case ROAD_NV_FLOAT:
            *static_cast<float *>(value) = float(x);
            break;
        case ROAD_NV_INT:
            *static_cast<int *>(value) = whole;
            break;
        case ROAD_NV_STR:
            *static_cast<char **>(value) = roadStrDup(v, nullptr);
            break;
        default:
            break;
        }
    }
    if (length) *length = len;
    if (name)
        *name = nameCopy;
    else
        free(nameCopy);
    return 0;
}

int roadNVGetVal(const char *text, void *value, int type)
{
    if (!text || !value) return -1;
    char *copy = nullptr;
    int rc = 0;
    switch (type) {
    case ROAD_NV_DOUBLE:
        copy = roadStrDup(text, nullptr);
        rc = getDbl(&copy, static_cast<double *>(value));
        break;
    case ROAD_NV_FLOAT:
        copy = roadStrDup(text, nullptr);
        rc = getFlt(1, &copy, static_cast<float *>(value));
        break;
    case ROAD_NV_INT:
        copy = roadStrDup(text, nullptr);
        rc = getInt(&copy, static_cast<int *>(value));
        break;
    case ROAD_NV_STR:
    case ROAD_NV_RAW:
        *static_cast<char **>(value) = roadStrDup(text, nullptr);
        break;
    default:
        break;
    }
    free(copy);
    return rc;
}

int roadConcatNV(int flags, const char *name, const void *value, int type, char **text)
{
    if (!text) return -1;
    *text = nullptr;
    tNVText out;
    switch (type) {
    case ROAD_NV_DOUBLE:
    case ROAD_NV_FLOAT:
    case ROAD_NV_INT: {
        if (!value) return -1;
        char num[64];
        if (type == ROAD_NV_DOUBLE)
            snprintf(num, sizeof num, "%.*g", 15, *static_cast<const double *>(value));
        else if (type == ROAD_NV_FLOAT)
            snprintf(num, sizeof num, "%.*g", 6, double(*static_cast<const float *>(value)));
        else
            snprintf(num, sizeof num, "%d", *static_cast<const int *>(value));
        // A name that holds a separator only reads back in parentheses.
        const bool paren = flags != ROAD_NV_EDITOR && name && strpbrk(name, " \t;\n");
        if (name && *name) out.add(paren ? "$(" : "$"), out.add(name), out.add("=");
        out.add(num);
        if (name && *name && paren) out.add(")");
        break;
    }
    case ROAD_NV_STR:
    case ROAD_NV_RAW: {
        const char *t = value ? *static_cast<const char *const *>(value) : nullptr;
        if (!t) break;
        if (type == ROAD_NV_RAW)
            out.add(t);
        else
            concatText(flags, name, t, out);
        break;
    }
    default:
        return -1;
    }
    if (out.Over) return -1;
    *text = roadStrDup(out.Buf, nullptr);
    return *text ? 0 : -1;
}

// ---- typed slot readers ----

int getStr(char **slot, char **value, int how)
{
    if (slot && *slot && !**slot) {
        // An empty text is an absent string, not an error.
        if (value) *value = nullptr;
        if (how == ROAD_NV_SLOT_FREE) free(*slot);
        if (how != ROAD_NV_SLOT_KEEP) *slot = nullptr;
        return 0;
    }
    return readSlot(slot, 1, how, [&](const char *v) {
        if (value) *value = roadStrDup(v, nullptr);
        return 0;
    });
}

int getInt(char **slot, int *value, int how)
{
    return readSlot(slot, 0, how, [&](const char *v) {
        int x = 0;
        const int rc = wholeOf(v, &x);
        if (rc == 0 && value) *value = x;
        return rc;
    });
}

int getDbl(char **slot, double *value)
{
    return getDblIn(slot, value, ROAD_NUMBER_ROAD);
}

int getDblIn(char **slot, double *value, const tRoadNumberRange &range, int how)
{
    return readSlot(slot, 0, how, [&](const char *v) {
        double x = 0;
        const int rc = numberOf(v, range, &x);
        if (rc == 0 && value) *value = x;
        return rc;
    });
}

int getFlt(int freeOld, char **slot, float *value)
{
    return getFltIn(freeOld, slot, value, ROAD_NUMBER_ROAD);
}

int getFltIn(int freeOld, char **slot, float *value, const tRoadNumberRange &range)
{
    return readSlot(slot, 0, freeOld, [&](const char *v) {
        double x = 0;
        const int rc = numberOf(v, range, &x);
        if (rc == 0 && value) *value = float(x);
        return rc;
    });
}

void roadNVBadNumber(tRoadInst *road, const char *text, int rc, const tRoadNumberRange &range)
{
    if (rc != ROAD_NV_NOTNUMBER && rc != ROAD_NV_BADNUMBER && rc != ROAD_NV_NOTWHOLE) return;
    const char *key = road ? road->ValueKey : nullptr;
    static_assert(ROAD_NUMBER_ROAD.Max == 1e9, "the text below names the bound");
    char what[96];
    if (rc == ROAD_NV_NOTNUMBER)
        snprintf(what, sizeof what, "is not a number");
    else if (rc == ROAD_NV_NOTWHOLE)
        snprintf(what, sizeof what, "is not a whole number");
    else if (range.Min == ROAD_NUMBER_ROAD.Min && range.Max == ROAD_NUMBER_ROAD.Max)
        snprintf(what, sizeof what, "is not a finite number of at most 1e9 in size");
    else if (range.Min == ROAD_NUMBER_FINITE.Min && range.Max == ROAD_NUMBER_FINITE.Max)
        snprintf(what, sizeof what, "is not a finite number");
    else
        snprintf(what, sizeof what, "is not a finite number from %.15g to %.15g", range.Min,
                 range.Max);
    // One text: the road's formatter prints an empty text as two double quotes.
    std::string msg = std::string("Value '") + text + "' " + what;
    if (key) msg += std::string(", key '") + key + "'";
    roadLog(road, -1, ROAD_MSG_ERROR, "%s", msg.c_str());
}

// ---- records ----

int getStructMemberCount(int kind)
{
    // (kind code, texts of its named-value record)
    static const int Count[][2] = {
        {1, 7},    {2, 8},    {3, 9},    {4, 5},     {10, 1},   {11, 2},   {12, 8},   {20, 10},
        {21, 3},   {22, 4},   {40, 10},  {50, 12},   {51, 17},  {80, 4},   {81, 4},   {82, 4},
        {100, 1},  {101, 9},  {103, 2},  {200, 13},  {201, 13}, {202, 11}, {203, 17}, {204, 17},
        {205, 17}, {206, 16}, {207, 16}, {400, 10},  {401, 9},  {402, 7},  {420, 5},  {421, 5},
        {422, 6},  {440, 9},  {460, 10}, {600, 10},  {601, 30}, {602, 10}, {603, 20}, {604, 18},
        {605, 8},  {606, 14}, {607, 8},  {650, 12},  {651, 10}, {652, 13}, {653, 10}, {654, 25},
        {700, 8},  {1003, 6}, {1004, 7}, {1005, 12}, {1006, 4}, {1500, 25}};
    for (const auto &c : Count)
        if (c[0] == kind) return c[1];
    return -1;
}

int splitList(int count, char ***records, tRoadNode1DExtList *list, int how)
{
    if (!list) return -1;
    list->n = 0;
    list->Ext = nullptr;
    if (count <= 0) return 0;
    if (!records) return -1;
    list->Ext = static_cast<tRoadNode1DExt *>(roadMemCalloc(count, sizeof(tRoadNode1DExt)));
    if (!list->Ext) return -1;
    list->n = count;
    for (int i = 0; i < count; i++) {
        char **r = records[i];
        tRoadNode1DExt &n = list->Ext[i];
        if (!r) continue;
        double *d[5] = {&n.s, &n.value, &n.gradient, &n.p2, &n.p3};
        if (getInt(&r[0], &n.objId, how) < 0 || getInt(&r[1], &n.dependsOn, how) < 0) return -1;
        for (int k = 0; k < 5; k++)
            if (getDblIn(&r[2 + k], d[k], ROAD_NUMBER_ROAD, how) < 0) return -1;
        if (getInt(&r[7], &n.lonRef, how) < 0 || getInt(&r[8], &n.kind, how) < 0) return -1;
    }
    return 0;
}

void cpNode1D(char *const *src, char **dst)
{
    cpNStr(src, dst, ROAD_SCE_NODE1D_SLOTS, nullptr, 1);
}

void cpNStr(char *const *src, char **dst, int n, const tRoadSCEReplaceTable *table, int deep)
{
    if (!src || !dst) return;
    for (int i = 0; i < n; i++) {
        if (!deep) {
            dst[i] = src[i];
            continue;
        }
        char *copy = src[i] ? roadSCEStrDupReplace(src[i], table, nullptr) : nullptr;
        free(dst[i]);
        dst[i] = copy;
    }
}

char *roadSCEStrDupReplace(const char *text, const tRoadSCEReplaceTable *table,
                           const char *fallback)
{
    if (!text) return roadStrDup(fallback, nullptr);
    const int i = roadSCEIdxInReplaceStrTable(text, table);
    return roadStrDup(i >= 0 ? table->New[i] : text, nullptr);
}

// ---- string list and replace table ----

int roadSCEAddToStrList(const char *text, int *capacity, int *count, char ***list)
{
    if (!text || !capacity || !count || !list) return -1;
    if (roadSCEIdxInStrList(text, *capacity, *count, *list) >= 0) return 0;
    if (!*list || *count >= *capacity) {
        const int cap = *list && *capacity > 0 ? 2 * *capacity : 2;
        void *a = roadMemRecalloc(*list, *list ? *capacity : 0, cap, sizeof(char *));
        if (!a) return -1;
        *list = static_cast<char **>(a);
        *capacity = cap;
    }
    char *copy = roadStrDup(text, nullptr);
    if (!copy) return -1;
    (*list)[(*count)++] = copy;
    return 0;
}

int roadSCEIdxInStrList(const char *text, int capacity, int count, char *const *list)
{
    if (!text || !list || count <= 0) return -1;
    for (int i = 0; i < count && i < capacity; i++)
        if (list[i] && strcmp(list[i], text) == 0) return i;
    return -1;
}

void roadSCEFreeStrList(int *capacity, int *count, char ***list)
{
    if (list && *list) {
        for (int i = 0; count && i < *count; i++) free((*list)[i]);
        free(*list);
        *list = nullptr;
    }
    if (capacity) *capacity = 0;
    if (count) *count = 0;
}

int roadSCEAddToReplaceStrTable(const char *oldName, const char *newName,
                                tRoadSCEReplaceTable **table)
{
    if (!oldName || !newName || !table) return -1;
    if (!*table) {
        *table =
            static_cast<tRoadSCEReplaceTable *>(roadMemCalloc(1, sizeof(tRoadSCEReplaceTable)));
        if (!*table) return -1;
    }
    tRoadSCEReplaceTable *t = *table;
    if (roadSCEIdxInReplaceStrTable(oldName, t) >= 0) return 0;
    if (t->n >= t->Cap) {
        const int cap = t->Cap > 0 ? 2 * t->Cap : 2;
        void *o = roadMemRecalloc(t->Old, t->Cap, cap, sizeof(char *));
        if (!o) return -1;
        t->Old = static_cast<char **>(o);
        void *n = roadMemRecalloc(t->New, t->Cap, cap, sizeof(char *));
        if (!n) return -1; // Old has grown already: harmless, Cap stays the smaller size
        t->New = static_cast<char **>(n);
        t->Cap = cap;
    }
    char *o = roadStrDup(oldName, nullptr), *n = roadStrDup(newName, nullptr);
    if (!o || !n) {
        free(o);
        free(n);
        return -1;
    }
    t->Old[t->n] = o;
    t->New[t->n] = n;
    t->n++;
    return 0;
}

int roadSCEIdxInReplaceStrTable(const char *text, const tRoadSCEReplaceTable *table)
{
    if (!text || !table || table->n <= 0) return -1;
    for (int i = 0; i < table->n; i++)
        if (strcmp(table->Old[i], text) == 0) return i;
    return -1;
}

void roadSCEFreeReplaceStrTable(tRoadSCEReplaceTable **table)
{
    if (!table || !*table) return;
    tRoadSCEReplaceTable *t = *table;
    for (int i = 0; i < t->n; i++) {
        free(t->Old[i]);
        free(t->New[i]);
    }
    free(t->Old);
    free(t->New);
    free(t);
    *table = nullptr;
}
