// Parameter-file writer: turns a handle back into text. Untouched lines are written with their
// raw text byte for byte; changed and added lines (and every line of a 1000-dialect handle) are
// written from their parsed fields in the 1001 dialect, so they read back to the same values.
#include "infofile/Info_Internal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

static void put(tInfoArray *out, char c)
{
    if (out->Count == out->Capacity) infoArrayReserve(out, out->Count + 1);
    ((char *)out->Data)[out->Count++] = c;
}

static bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

static bool isKeySpecial(char c)
{
    return c == ':' || c == '=' || c == '[' || c == ']' || c == '"' || c == '\\';
}

// Appends s[i..) up to the next character for which special() holds; returns where it stopped.
template <typename Special>
static size_t putRun(tInfoArray *out, const char *s, size_t i, size_t n, Special special)
{
    size_t j = i;
    while (j < n && !special(s[j])) ++j;
    infoArrayAppend(out, s + i, (int)(j - i));
    return j;
}

// Keys and prefixes: quoted when they begin or end with a blank or hold two or more separator
// characters, escaped otherwise. Separator characters are escaped inside the quotes too, since
// quotes do not protect them from the 1001 reader; a leading '#' or '!' is escaped so that the
// key does not read back as a comment or directive.
static void putKey(tInfoArray *out, const char *key)
{
    size_t n = strlen(key);
    int s = 0, e = 0;
    for (size_t i = 0; i < n; ++i) {
        s += isKeySpecial(key[i]);
        e += key[i] == '"' || key[i] == '\\';
    }
    bool quoted = n > 0 && (isBlank(key[0]) || isBlank(key[n - 1]) || e + 2 <= s);
    if (quoted)
        put(out, '"');
    else if (key[0] == '#' || key[0] == '!')
        put(out, '\\');
    for (size_t i = putRun(out, key, 0, n, isKeySpecial); i < n;
         i = putRun(out, key, i + 1, n, isKeySpecial)) {
        put(out, '\\');
        put(out, key[i]);
    }
    if (quoted) put(out, '"');
}

// Values and text lines, 1001 dialect.
static void putValue(tInfoArray *out, const char *v, bool textLine)
{
    size_t n = strlen(v);
    bool quoted =
        (n == 0 && textLine) || (n > 0 && (isBlank(v[0]) || v[0] == '"' || isBlank(v[n - 1])));
    if (quoted) put(out, '"');
    auto special = [quoted](char c) {
        return c == '\\' || c == '\n' || c == '\r' || (quoted && c == '"');
    };
    for (size_t i = putRun(out, v, 0, n, special); i < n; i = putRun(out, v, i + 1, n, special)) {
        put(out, '\\');
        put(out, v[i] == '\n' ? 'n' : v[i] == '\r' ? 'r' : v[i]);
    }
    if (quoted) put(out, '"');
}

// Values and text lines, 1000 dialect.
static void putValue1000(tInfoArray *out, const char *v)
{
    size_t n = strlen(v);
    bool quoted = n == 0 || isBlank(v[0]) || isBlank(v[n - 1]);
    if (quoted) put(out, '"');
    for (size_t i = 0; i < n; ++i) {
        if (v[i] == '"' || v[i] == '\\') put(out, '\\');
        put(out, v[i]);
    }
    if (quoted) put(out, '"');
}

static const char *str(const char *s)
{
    return s != nullptr ? s : "";
}

static void putFields(tInfoArray *out, const tInfoLine *l, bool v1)
{
    switch (l->Kind) {
    case InfoLine_Free:
        infoArrayAppendStr(out, l->Value != nullptr ? l->Value : str(l->Raw));
        break;
    case InfoLine_Prefix:
        put(out, '[');
        putKey(out, str(l->Key));
        put(out, ']');
        break;
    case InfoLine_Value:
        putKey(out, str(l->Key));
        if (v1) {
            infoArrayAppend(out, " = ", 3);
            putValue1000(out, str(l->Value));
        } else {
            infoArrayAppend(out, " =", 2);
            if (l->Value != nullptr && l->Value[0] != '\0') {
                put(out, ' ');
                putValue(out, l->Value, false);
            }
        }
        break;
    case InfoLine_TextKey:
        putKey(out, str(l->Key));
        put(out, ':');
        break;
    case InfoLine_Text:
        put(out, '\t');
        if (v1)
            putValue1000(out, str(l->Value));
        else
            putValue(out, str(l->Value), true);
        break;
    default:
        if (v1)
            infoArrayAppendStr(out, "writeLine(): this should not have happened...");
        else
            infoArrayAppendStr(out, str(l->Raw));
    }
}

// All lines in order, each ended by CR LF.
static void putLines(tInfo *inf, tInfoArray *out, bool v1)
{
    for (const tInfoLine *l = inf->First; l != nullptr;) {
        bool fields =
            (l->Flags & InfoFlag_Reformat) || (!v1 && inf->Version <= 1000 && l->Kind != 0);
        if (fields) {
            putFields(out, l, v1);
            for (l = l->Next; l != nullptr && l->Cont; l = l->Next) {
            }
        } else {
            infoArrayAppendStr(out, str(l->Raw));
            l = l->Next;
        }
        infoArrayAppend(out, "\r\n", 2);
    }
}

static void formatHeader(char *buf)
{
    snprintf(buf, 80, "#INFOFILE%d.%d %s- Do not remove this line!", 1, 1, "(UTF-8) ");
}

static tInfoArray *render(tInfo *inf, bool v1)
{
    char header[80];
    if (v1)
        snprintf(header, sizeof header, "%s", "#INFOFILE1 - Do not remove this line!");
    else
        formatHeader(header);
    tInfoArray *out = infoArrayNew(1, 233);
    infoArrayAppendStr(out, header);
    infoArrayAppend(out, "\r\n", 2);
    inf->Sink = out;
    putLines(inf, out, v1);
    inf->Sink = nullptr;
    return out;
}

static int writeTo(tInfo *inf, const char *name, bool v1)
{
    InfoErrno = 0;
    char *fn = strdup(name);
    free(inf->FileName);
    inf->FileName = fn;

    FILE *fp;
    bool stdStream = strcmp(name, "stdout") == 0 || strcmp(name, "stderr") == 0;
    if (stdStream) {
        fp = name[3] == 'o' ? stdout : stderr;
    } else {
        struct stat st;
        if (infoStat(name, &st) == 0 && !S_ISREG(st.st_mode)) {
            infoSetErr(InfoErr_BadFileName);
            return -1;
        }
        if ((fp = infoFOpen(name, "wb")) == nullptr) {
            infoSetErr(InfoErr_Write);
            return -1;
        }
    }
    tInfoArray *out = render(inf, v1);
    // A short write (disk full, quota) must not pass as success: the file would be cut off.
    bool ok = fwrite(out->Data, 1, out->Count, fp) == (size_t)out->Count;
    infoArrayRelease(out);
    free(out);
    ok = (stdStream ? fflush(fp) == 0 : fclose(fp) == 0) && ok;
    if (!ok) {
        infoSetErr(InfoErr_Write);
        return -1;
    }
    return 0;
}

int InfoWrite(tInfo *inf, const char *name)
{
    INFO_GUARD;
    return writeTo(inf, name, false);
}

int InfoWrite_v1(tInfo *inf, const char *name)
{
    INFO_GUARD;
    return writeTo(inf, name, true);
}

char *InfoWriteMem(tInfo *inf, int *length)
{
    INFO_GUARD;
    tInfoArray *out = render(inf, false);
    int n;
    char *data = (char *)infoArrayDetach(out, &n);
    free(out);
    if (length != nullptr) *length = n;
    return data;
}
