// Typed getters and setters of the parameter-file library (strings, numbers, text values), the
// fetch operations that return copies, and the key iterator. Getters see per-key values and
// substitute "$" references; setters mark their lines so the writer rewrites them.
#include "infofile/Info_Internal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

// ---- reading lines ----

const char *infoLineValue(tInfo *inf, tInfoLine *l)
{
    l->Flags |= InfoFlag_Read;
    if (l->HasRef && infoSubstMode == 1) {
        free(l->Subst);
        l->Subst = InfoSubstValues(inf, l->Value, nullptr);
        return l->Subst;
    }
    return l->Value != nullptr ? l->Value : "";
}

// Effective line of key, which must be of the given kind; NULL with InfoErrno 11 or 12.
// *missing tells the two failures apart.
static tInfoLine *lineOfKind(tInfo *inf, const char *key, int kind, bool *missing)
{
    tInfoLine *l = infoEffLineOf(inf, key);
    *missing = l == nullptr;
    if (l != nullptr && l->Kind != kind) {
        infoSetErr(InfoErr_KeyType);
        return nullptr;
    }
    return l;
}

static const char *valueOf(tInfo *inf, const char *key, int *rv)
{
    bool missing;
    tInfoLine *l = lineOfKind(inf, key, InfoLine_Value, &missing);
    *rv = l != nullptr ? 0 : missing ? 1 : -1;
    return l != nullptr ? infoLineValue(inf, l) : nullptr;
}

// Collects the text lines behind a text key line into a new array.
static const char **textOf(tInfo *inf, tInfoLine *l)
{
    l->Flags |= InfoFlag_Read;
    int n = 0;
    for (tInfoLine *t = l->Next; t != nullptr && (t->Cont || t->Kind == InfoLine_Text); t = t->Next)
        n += !t->Cont;
    auto **txt = (const char **)malloc((n + 1) * sizeof(char *));
    if (txt == nullptr) { // no memory for the list
        errno = ENOMEM;
        infoSetErr(InfoErr_Internal);
        return nullptr;
    }
    n = 0;
    for (tInfoLine *t = l->Next; t != nullptr && (t->Cont || t->Kind == InfoLine_Text); t = t->Next)
        if (!t->Cont) txt[n++] = infoLineValue(inf, t);
    txt[n] = nullptr;
    return txt;
}

// ---- getters ----

int InfoGetStr(const char **value, tInfo *inf, const char *key)
{
    INFO_GUARD;
    int rv;
    const char *v = valueOf(inf, key, &rv);
    if (rv != 0) return -1;
    *value = v;
    return 0;
}

int InfoGetStrDef(const char **value, tInfo *inf, const char *key, const char *def)
{
    INFO_GUARD;
    int rv;
    const char *v = valueOf(inf, key, &rv);
    if (rv < 0) return -1;
    *value = rv == 0 ? v : def;
    return rv;
}

// Numbers are read as strtoll/strtol/strtod read them: the longest leading number, 0 for none.
template <typename T, typename Conv>
static int getNum(T *value, tInfo *inf, const char *key, const T *def, Conv conv)
{
    int rv;
    const char *v = valueOf(inf, key, &rv);
    if (rv < 0 || (rv == 1 && def == nullptr)) return -1;
    *value = rv == 0 ? conv(v) : *def;
    return rv;
}

static long long toLLong(const char *s)
{
    return strtoll(s, nullptr, 10);
}
static int32_t toLong(const char *s)
{
    return (int32_t)strtol(s, nullptr, 10);
}
static int toInt(const char *s)
{
    return (int)strtol(s, nullptr, 10);
}
static double toDbl(const char *s)
{
    return strtod(s, nullptr);
}
static float toFlt(const char *s)
{
    return (float)strtod(s, nullptr);
}

int InfoGetLLong(long long *v, tInfo *inf, const char *key)
{
    INFO_GUARD;
    return getNum<long long>(v, inf, key, nullptr, toLLong);
}
int InfoGetLLongDef(long long *v, tInfo *inf, const char *key, long long def)
{
    INFO_GUARD;
    return getNum(v, inf, key, &def, toLLong);
}
int InfoGetLong(int32_t *v, tInfo *inf, const char *key)
{
    INFO_GUARD;
    return getNum<int32_t>(v, inf, key, nullptr, toLong);
}
int InfoGetLongDef(int32_t *v, tInfo *inf, const char *key, int32_t def)
{
    INFO_GUARD;
    return getNum(v, inf, key, &def, toLong);
}
int InfoGetInt(int *v, tInfo *inf, const char *key)
{
    INFO_GUARD;
    return getNum<int>(v, inf, key, nullptr, toInt);
}
int InfoGetIntDef(int *v, tInfo *inf, const char *key, int def)
{
    INFO_GUARD;
    return getNum(v, inf, key, &def, toInt);
}
int InfoGetDbl(double *v, tInfo *inf, const char *key)
{
    INFO_GUARD;
    return getNum<double>(v, inf, key, nullptr, toDbl);
}
int InfoGetDblDef(double *v, tInfo *inf, const char *key, double def)
{
    INFO_GUARD;
    return getNum(v, inf, key, &def, toDbl);
}
int InfoGetFlt(float *v, tInfo *inf, const char *key)
{
    INFO_GUARD;
    return getNum<float>(v, inf, key, nullptr, toFlt);
}
int InfoGetFltDef(float *v, tInfo *inf, const char *key, float def)
{
    INFO_GUARD;
    return getNum(v, inf, key, &def, toFlt);
}

int InfoGetTxt(const char ***txt, tInfo *inf, const char *key)
{
    INFO_GUARD;
    bool missing;
    tInfoLine *l = lineOfKind(inf, key, InfoLine_TextKey, &missing);
    if (l == nullptr) return -1;
    *txt = textOf(inf, l);
    return *txt != nullptr ? 0 : -1;
}

int InfoGetTxtDef(const char ***txt, tInfo *inf, const char *key, const char *const *def)
{
    INFO_GUARD;
    bool missing;
    tInfoLine *l = lineOfKind(inf, key, InfoLine_TextKey, &missing);
    if (l != nullptr) {
        *txt = textOf(inf, l);
        return *txt != nullptr ? 0 : -1;
    }
    if (!missing) return -1;
    int n = 0;
    while (def != nullptr && def[n] != nullptr) ++n;
    auto **copy = (const char **)malloc((n + 1) * sizeof(char *));
    for (int i = 0; i < n; ++i) copy[i] = def[i];
    copy[n] = nullptr;
    *txt = copy;
    return 1;
}

// ---- setters ----

static int setValue(tInfo *inf, const char *key, const char *text, bool refs)
{
    return infoNoThrow(-1, [&] {
        tInfoLine *l = infoLineForSetter(inf, key);
        if (l == nullptr) return -1;
        infoSetLineValue(l, text);
        l->Kind = InfoLine_Value;
        l->Flags = (l->Flags | InfoFlag_Reformat | InfoFlag_Read) & ~InfoFlag_New;
        l->HasRef = (unsigned char)(refs && infoHasRef(text));
        return 0;
    });
}

int InfoSetStr(tInfo *inf, const char *key, const char *value)
{
    INFO_GUARD;
    return setValue(inf, key, value != nullptr ? value : "", true);
}

// Formats into the handle's scratch buffer, doubling it until the text fits.
static const char *formatV(tInfo *inf, const char *fmt, va_list ap)
{
    for (;;) {
        va_list aq;
        va_copy(aq, ap);
        int n = vsnprintf(inf->FmtBuf, inf->FmtSize, fmt, aq);
        va_end(aq);
        if (n >= 0 && n < inf->FmtSize) return inf->FmtBuf;
        if (n < 0 && inf->FmtSize > 65535) {
            snprintf(inf->FmtBuf, inf->FmtSize, "vsnprintf() failed");
            return inf->FmtBuf;
        }
        int size = inf->FmtSize * 2;
        while (n >= size) size *= 2;
        inf->FmtBuf = (char *)realloc(inf->FmtBuf, size);
        inf->FmtSize = size;
    }
}

int InfoSetStrF(tInfo *inf, const char *key, const char *fmt, ...)
{
    INFO_GUARD;
    va_list ap;
    va_start(ap, fmt);
    const char *text = formatV(inf, fmt, ap);
    va_end(ap);
    return setValue(inf, key, text, true);
}

static int setNum(tInfo *inf, const char *key, const char *fmt, ...)
{
    char buf[64];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return setValue(inf, key, buf, false);
}

int InfoSetLLong(tInfo *inf, const char *key, long long v)
{
    INFO_GUARD;
    return setNum(inf, key, "%lld", v);
}
int InfoSetLong(tInfo *inf, const char *key, int32_t v)
{
    INFO_GUARD;
    return setNum(inf, key, "%ld", (long)v);
}
int InfoSetInt(tInfo *inf, const char *key, int v)
{
    INFO_GUARD;
    return setNum(inf, key, "%d", v);
}
int InfoSetDbl(tInfo *inf, const char *key, double v)
{
    INFO_GUARD;
    return setNum(inf, key, "%g", v);
}
int InfoSetFlt(tInfo *inf, const char *key, float v)
{
    INFO_GUARD;
    return setNum(inf, key, "%g", (double)v);
}

static tInfoLine *textLine(const char *text)
{
    tInfoLine *t = infoLineAlloc();
    t->Kind = InfoLine_Text;
    t->Flags = InfoFlag_Reformat | InfoFlag_Read;
    try {
        infoSetLineValue(t, text);
    } catch (const std::bad_alloc &) {
        infoLineFree(t);
        throw;
    }
    t->HasRef = (unsigned char)infoHasRef(text);
    return t;
}

// Inserts n text lines (n < 0: up to NULL) behind after; returns the last line inserted.
static tInfoLine *insertText(tInfo *inf, tInfoLine *after, int n, const char *const *txt)
{
    for (int i = 0; txt != nullptr && (n < 0 ? txt[i] != nullptr : i < n); ++i) {
        tInfoLine *t = textLine(txt[i] != nullptr ? txt[i] : "");
        infoLinkAfter(inf, after, t);
        after = t;
    }
    return after;
}

void infoSetTextLines(tInfo *inf, tInfoLine *l, int n, const char *const *txt)
{
    infoSetLineValue(l, nullptr);
    l->Kind = InfoLine_TextKey;
    l->Flags = (l->Flags | InfoFlag_Reformat | InfoFlag_Read) & ~InfoFlag_New;
    l->HasRef = 0;
    insertText(inf, l, n, txt);
}

int InfoSetTxtN(tInfo *inf, const char *key, int n, const char *const *txt)
{
    INFO_GUARD;
    return infoNoThrow(-1, [&] {
        tInfoLine *l = infoLineForSetter(inf, key);
        if (l == nullptr) return -1;
        infoSetTextLines(inf, l, n, txt);
        return 0;
    });
}

int InfoSetTxt(tInfo *inf, const char *key, const char *const *txt)
{
    INFO_GUARD;
    return InfoSetTxtN(inf, key, -1, txt);
}

static std::vector<const char *> argList(va_list ap)
{
    std::vector<const char *> v;
    for (const char *s = va_arg(ap, const char *); s != nullptr; s = va_arg(ap, const char *))
        v.push_back(s);
    v.push_back(nullptr);
    return v;
}

int InfoSetTxtV(tInfo *inf, const char *key, ...)
{
    INFO_GUARD;
    va_list ap;
    va_start(ap, key);
    std::vector<const char *> txt = argList(ap);
    va_end(ap);
    return InfoSetTxtN(inf, key, -1, txt.data());
}

int InfoTxtAppendN(tInfo *inf, const char *key, int n, const char *const *txt)
{
    INFO_GUARD;
    if (key == nullptr || *key == '\0') {
        infoSetErr(InfoErr_BadKey);
        return -1;
    }
    tInfoKeyNode *node = infoFindNode(inf, key);
    tInfoLine *l = node != nullptr ? node->Line : nullptr;
    if (l != nullptr && l->Kind != InfoLine_TextKey) {
        infoSetErr(InfoErr_KeyType);
        return -1;
    }
    return infoNoThrow(-1, [&] {
        if (l == nullptr) {
            l = infoLineForSetter(inf, key);
            infoSetTextLines(inf, l, 0, nullptr);
        }
        l->Flags |= InfoFlag_Reformat;
        insertText(inf, infoGroupEnd(l), n, txt);
        return 0;
    });
}

int InfoTxtAppendV(tInfo *inf, const char *key, ...)
{
    INFO_GUARD;
    va_list ap;
    va_start(ap, key);
    std::vector<const char *> txt = argList(ap);
    va_end(ap);
    return InfoTxtAppendN(inf, key, -1, txt.data());
}

int InfoTxtAppendF(tInfo *inf, const char *key, const char *fmt, ...)
{
    INFO_GUARD;
    va_list ap;
    va_start(ap, fmt);
    const char *text = formatV(inf, fmt, ap);
    va_end(ap);
    return InfoTxtAppendN(inf, key, 1, &text);
}

// ---- copies ----

char *InfoFetchStr(tInfo *inf, const char *key, int separator)
{
    INFO_GUARD;
    tInfoKeyNode *n = infoFindNode(inf, key);
    tInfoLine *l = n != nullptr ? infoEffLine(n) : nullptr;
    if (l == nullptr) return strdup("");
    if (l->Kind == InfoLine_Value) return strdup(infoLineValue(inf, l));
    const char **txt = textOf(inf, l);
    if (txt == nullptr) return nullptr;
    char *s = InfoJoinTxt((char *const *)txt, separator);
    free(txt);
    return s;
}

char **InfoFetchTxt(tInfo *inf, const char *key)
{
    INFO_GUARD;
    tInfoKeyNode *n = infoFindNode(inf, key);
    tInfoLine *l = n != nullptr ? infoEffLine(n) : nullptr;
    if (l == nullptr) return InfoMakeTxt(0, nullptr);
    if (l->Kind == InfoLine_Value) return InfoMakeTxt(0, infoLineValue(inf, l), nullptr);
    const char **txt = textOf(inf, l);
    if (txt == nullptr) return nullptr;
    char **copy = InfoDupTxt((char *const *)txt);
    free(txt);
    return copy;
}

// ---- key iterator ----

struct tInfoIter {
    tInfo *Inf; // borrowed
    int Mode;   // as InfoListKeys
    int Pos;
    std::vector<tInfoKeyNode *> Nodes; // snapshot; does not follow later changes
    std::vector<char *> Names;         // full names, owned
};

static void dropSnapshot(tInfoIter *it)
{
    for (char *s : it->Names) free(s);
    it->Names.clear();
    it->Nodes.clear();
    it->Pos = 0;
}

tInfoIter *InfoINew()
{
    INFO_GUARD;
    auto *it = new tInfoIter{};
    it->Nodes.reserve(30);
    return it;
}

int InfoIDelete(tInfoIter *it)
{
    INFO_GUARD;
    if (it != nullptr) {
        dropSnapshot(it);
        delete it;
    }
    return 0;
}

int InfoIStart(tInfoIter *it, tInfo *inf, const char *prefix, int mode)
{
    INFO_GUARD;
    dropSnapshot(it);
    it->Inf = inf;
    it->Mode = mode;
    tInfoKeyNode *n = infoFindNode(inf, prefix);
    if (n == nullptr || mode < 0 || mode > 3) return 0;
    infoCollectNodes(n, mode, it->Nodes);
    for (tInfoKeyNode *c : it->Nodes) it->Names.push_back(strdup(c->FullName));
    return (int)it->Nodes.size();
}

int InfoIReset(tInfoIter *it)
{
    INFO_GUARD;
    it->Pos = 0;
    return (int)it->Nodes.size();
}

int InfoIGetKey(const char **key, tInfoIter *it)
{
    INFO_GUARD;
    if (it->Pos >= (int)it->Nodes.size()) return 0;
    int i = it->Pos++;
    *key = it->Mode == 1 ? it->Nodes[i]->Comp : it->Names[i];
    return 1;
}

// Advances to the next node; its own line must be of the given kind. Returns 0 at the end,
// -1 on failure, else 1 with *line set.
static int iterLine(const char **key, tInfoIter *it, int kind, tInfoLine **line)
{
    if (it->Pos >= (int)it->Nodes.size()) return 0;
    int i = it->Pos++;
    *key = it->Names[i];
    tInfoLine *l = it->Nodes[i]->Line;
    if (l == nullptr) {
        infoSetErr(InfoErr_NoKey);
        return -1;
    }
    if (l->Kind != kind) {
        infoSetErr(InfoErr_KeyType);
        return -1;
    }
    *line = l;
    return 1;
}

int InfoIGetStr(const char **key, const char **value, tInfoIter *it)
{
    INFO_GUARD;
    tInfoLine *l;
    int r = iterLine(key, it, InfoLine_Value, &l);
    if (r == 1) *value = infoLineValue(it->Inf, l);
    return r;
}

template <typename T, typename Conv>
static int iterNum(const char **key, T *value, tInfoIter *it, Conv conv)
{
    const char *s;
    int r = InfoIGetStr(key, &s, it);
    if (r == 1) *value = conv(s);
    return r;
}

int InfoIGetLLong(const char **key, long long *v, tInfoIter *it)
{
    INFO_GUARD;
    return iterNum(key, v, it, toLLong);
}
int InfoIGetLong(const char **key, int32_t *v, tInfoIter *it)
{
    INFO_GUARD;
    return iterNum(key, v, it, toLong);
}
int InfoIGetInt(const char **key, int *v, tInfoIter *it)
{
    INFO_GUARD;
    return iterNum(key, v, it, toInt);
}
int InfoIGetDbl(const char **key, double *v, tInfoIter *it)
{
    INFO_GUARD;
    return iterNum(key, v, it, toDbl);
}
int InfoIGetFlt(const char **key, float *v, tInfoIter *it)
{
    INFO_GUARD;
    return iterNum(key, v, it, toFlt);
}

int InfoIGetTxt(const char **key, const char ***txt, tInfoIter *it)
{
    INFO_GUARD;
    tInfoLine *l;
    int r = iterLine(key, it, InfoLine_TextKey, &l);
    if (r == 1) *txt = textOf(it->Inf, l);
    return r == 1 && *txt == nullptr ? -1 : r;
}

int InfoIGetBin(const char **key, void **data, uint32_t *size, tInfoIter *it)
{
    INFO_GUARD;
    if (it->Pos >= (int)it->Nodes.size()) return 0;
    int i = it->Pos++;
    *key = it->Names[i];
    return InfoGetBin(data, size, it->Inf, it->Names[i]) == 0 ? 1 : -1;
}
