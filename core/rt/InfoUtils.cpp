// Parameter access layer: typed mandatory and optional reads, key tests, optional writes, table
// reads with size checks, whole-file reads with error reports, key renaming and debug dumps.
// Owns the process-wide error count and the summary buffer of the file reads; runs in the main
// or test-run start thread only, so neither is locked.
#include "core/rt/InfoUtils.h"

#include "core/rt/EnvUtils.h"
#include "core/rt/InfoUtils_Internal.h"
#include "core/rt/Log.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

constexpr int MsgStrSize = 1024;                   // summary of the last file read
constexpr int FmtBufSize = 2048;                   // first try of the formatted setters
constexpr const char *PlatformSuffix = ".linux64"; // platform key of this build: "<key>.linux64"
constexpr const char *NoFileName = "(no associated file)";

int ErrorCount = 0;
char *MsgStr = nullptr;
tInfoError *ExtErrors = nullptr; // copy of the last iRead2Extensions error list

const char *fileName(tInfo *inf)
{
    if (inf == nullptr) return "";
    const char *name = InfoGetFilename(inf);
    return name == nullptr || strcmp(name, NoFileName) == 0 ? "" : name;
}

void noEntry(tInfo *inf, const char *key)
{
    ErrorCount++;
    LogErrF(EC_Init, "No entry '%s', file '%s'", key, fileName(inf));
}

// A value is empty when only blanks, tabs, VT, FF or CR come before its end, a newline or '#'.
bool isEmptyValue(const char *v)
{
    while (*v == ' ' || *v == '\t' || *v == '\v' || *v == '\f' || *v == '\r') ++v;
    return *v == '\0' || *v == '\n' || *v == '#';
}

// The string of a value key; NULL for a missing key or a text key.
const char *valueOf(tInfo *inf, const char *key)
{
    const char *v = nullptr;
    return InfoGetStr(&v, inf, key) == 0 ? v : nullptr;
}

// The value when it is a non-empty value key, else NULL.
const char *numberText(tInfo *inf, const char *key)
{
    const char *v = valueOf(inf, key);
    return v != nullptr && !isEmptyValue(v) ? v : nullptr;
}

enum class Read { Ok, NoNumber, Range };

// The whole text as a whole number within lo .. hi: strtol base 0 ("0x1F" hexadecimal, a
// leading 0 octal), or a number without a fraction written with a point or an exponent ("40.0",
// "1e3").
Read wholeOf(const char *text, long lo, long hi, long *v)
{
    char *end = nullptr;
    errno = 0;
    const long n = strtol(text, &end, 0);
    if (end != text && isEmptyValue(end)) {
        if (errno == ERANGE || n < lo || n > hi) return Read::Range;
        *v = n;
        return Read::Ok;
    }
    const double x = strtod(text, &end);
    if (end == text || !isEmptyValue(end) || !std::isfinite(x) || x != std::floor(x))
        return Read::NoNumber;
    if (!(x >= (double)lo && x < (double)hi + 1.0)) return Read::Range;
    *v = (long)x;
    return Read::Ok;
}

// The whole text as a number (as strtod reads it, "inf" and "nan" included: what a number may
// be is the caller's).
Read numberOf(const char *text, double *v)
{
    char *end = nullptr;
    const double x = strtod(text, &end);
    if (end == text || !isEmptyValue(end)) return Read::NoNumber;
    *v = x;
    return Read::Ok;
}

// A switch: "y", "yes", "on" or a whole number other than 0 is 1; "n", "no", "off" or 0 is 0
// (the words in any case); anything else is no switch.
Read switchOf(const char *text, int *v)
{
    static const char *const on[] = {"y", "yes", "on"}, *const off[] = {"n", "no", "off"};
    const char *end = text;
    while (*end != '\0' && strchr(" \t\r\v\f\n#", *end) == nullptr) ++end;
    const size_t len = (size_t)(end - text);
    if (isEmptyValue(end)) {
        for (const char *w : on)
            if (strlen(w) == len && strncasecmp(text, w, len) == 0) return *v = 1, Read::Ok;
        for (const char *w : off)
            if (strlen(w) == len && strncasecmp(text, w, len) == 0) return *v = 0, Read::Ok;
    }
    long n = 0;
    if (wholeOf(text, LONG_MIN, LONG_MAX, &n) != Read::Ok) return Read::NoNumber;
    *v = n != 0;
    return Read::Ok;
}

// The refusals of the number reads, by key and file (counted).
void refuseWhole(tInfo *inf, const char *key, Read r, long lo, long hi)
{
    if (r == Read::Range)
        iValueError(inf, key, "Value '%s' is out of range (%ld .. %ld)", iValueText(inf, key), lo,
                    hi);
    else
        iValueError(inf, key, "Value '%s' is no whole number", iValueText(inf, key));
}

// The value of key to convert; NULL when it is missing or empty (the no-entry error when the read
// is mandatory).
const char *toRead(tInfo *inf, const char *key, bool mandatory)
{
    const char *text = numberText(inf, key);
    if (text == nullptr && mandatory) noEntry(inf, key);
    return text;
}

// A whole number of key within lo .. hi: its value, or def when it is missing or empty, or when
// it is refused (logged and counted).
long wholeRead(tInfo *inf, const char *key, long def, long lo, long hi, bool mandatory)
{
    const char *text = toRead(inf, key, mandatory);
    if (text == nullptr) return def;
    long v = def;
    const Read r = wholeOf(text, lo, hi, &v);
    if (r != Read::Ok) refuseWhole(inf, key, r, lo, hi);
    return r == Read::Ok ? v : def;
}

double numberRead(tInfo *inf, const char *key, double def, bool mandatory)
{
    const char *text = toRead(inf, key, mandatory);
    if (text == nullptr) return def;
    double v = def;
    if (numberOf(text, &v) != Read::Ok)
        iValueError(inf, key, "Value '%s' is no number", iValueText(inf, key));
    return v;
}

int switchRead(tInfo *inf, const char *key, int def, bool mandatory)
{
    const char *text = toRead(inf, key, mandatory);
    if (text == nullptr) return def;
    int v = def;
    if (switchOf(text, &v) != Read::Ok)
        iValueError(inf, key, "Value '%s' is no switch (0 or 1, no or yes, off or on)",
                    iValueText(inf, key));
    return v;
}

// One-line array holding v (a handle-owned string); the caller frees the array.
const char **oneLine(const char *v)
{
    const char **txt = (const char **)malloc(2 * sizeof(char *));
    if (txt == nullptr) return nullptr;
    txt[0] = v;
    txt[1] = nullptr;
    return txt;
}

// 1: a value key with a non-empty string (blanks count), or a text key with a line.
bool hasValue(tInfo *inf, const char *key)
{
    switch (InfoKeyKind(inf, key)) {
    case 1: {
        const char *v = valueOf(inf, key);
        return v != nullptr && v[0] != '\0';
    }
    case 2: {
        const char **txt = nullptr;
        if (InfoGetTxt(&txt, inf, key) != 0) return false;
        bool any = txt[0] != nullptr;
        free(txt);
        return any;
    }
    default:
        return false;
    }
}

std::string platformKey(const char *key)
{
    return std::string(key) + PlatformSuffix;
}

std::string formatV(const char *fmt, va_list ap)
{
    char buf[FmtBufSize];
    va_list aq;
    va_copy(aq, ap);
    int n = vsnprintf(buf, sizeof buf, fmt, aq);
    va_end(aq);
    if (n < 0) return std::string();
    if (n < (int)sizeof buf) return std::string(buf, (size_t)n);
    // Longer texts get a buffer of their own rather than being cut.
    std::string s((size_t)n, '\0');
    vsnprintf(s.data(), s.size() + 1, fmt, ap);
    return s;
}

void logMissingOrSyntax(tInfo *inf, const char *key)
{
    LogErrF(EC_Init, "%s '%s', file '%s'",
            InfoKeyKind(inf, key) == 0 ? "Missing entry" : "Syntax error", key, fileName(inf));
}

void logBadTable(tInfo *inf, const char *key)
{
    LogErrF(EC_Init, "Wrong number of elements or syntax error in '%s', file '%s'", key,
            fileName(inf));
}

// A table key without a single value counts as an error of the reader, and says so: else the
// step that fails on the count would fail without a reason ("Failure occured ... (rv=-8)").
void logEmptyTable(tInfo *inf, const char *key)
{
    LogErrF(EC_Init, "Table '%s' without values, file '%s'", key, fileName(inf));
}

void logTooMany(tInfo *inf, const char *key)
{
    LogErrF(EC_Init, "Too many points for table '%s', file '%s'", key, fileName(inf));
}

// Whether the table's read failed for want of memory: then said by key and file and counted,
// an optional table's too (its default would hide a value that is there).
bool tableNoMemory(tInfo *inf, const char *key)
{
    if (InfoErrno != InfoErr_Internal || InfoSysErrno != ENOMEM) return false;
    LogErrF(EC_Init, "Can't read table '%s', file '%s': %s", key, fileName(inf), strerror(ENOMEM));
    ErrorCount++;
    return true;
}

// 1 when key exists but its value holds no table element at all.
bool hasNoElements(tInfo *inf, const char *key)
{
    if (InfoKeyKind(inf, key) == 0) return false;
    int rows = 0;
    double *t = InfoGetTable(inf, key, -1, &rows); // one column: fails only without elements
    if (t != nullptr) {
        free(t);
        return false;
    }
    return InfoErrno == InfoErr_TableSize;
}

float *toFloats(double *t, int n)
{
    float *f = (float *)malloc((size_t)(n > 0 ? n : 1) * sizeof(float));
    if (f != nullptr)
        for (int i = 0; i < n; ++i) f[i] = (float)t[i];
    free(t);
    return f;
}

int absCols(int columns)
{
    return columns < 0 ? -columns : columns;
}

void setMsg(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void setMsg(const char *fmt, ...)
{
    if (MsgStr == nullptr) {
        MsgStr = (char *)malloc(MsgStrSize);
        if (MsgStr == nullptr) return;
    }
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(MsgStr, MsgStrSize, fmt, ap);
    va_end(ap);
}

const char *msgText()
{
    return MsgStr != nullptr ? MsgStr : "";
}

// Sets the summary of a read with result n and logs it unless the caller takes the list.
int reportRead(int n, tInfoError *errs, bool callerTakesList, const char *path, const char *name)
{
    bool named = name != nullptr && name[0] != '\0';
    const char *nm = named ? name : "";
    const char *sep = named ? ": " : "";
    if (n < 0) {
        // Formatted on the stack: a read that failed for want of memory is said all the same
        // (without an error entry, or a handle, its reason is the system's).
        const char *why = errs != nullptr && errs->Msg != nullptr ? errs->Msg
                          : InfoSysErrno != 0                   ? strerror(InfoSysErrno)
                                                                : "";
        char text[MsgStrSize];
        snprintf(text, sizeof text, "%s%sCan't read file '%s': %s", nm, sep, path, why);
        setMsg("%s", text);
        if (!callerTakesList) LogErrF(EC_Init, "%s", text);
        return -1;
    }
    if (n > 0) {
        // The error line itself says where and why (the first problem; the list follows), so
        // that a reader of the errors alone, or of the program's error output, need not search.
        const tInfoError *e = errs;
        if (e != nullptr && e->Msg != nullptr && e->Line >= 0)
            setMsg("%s%sSyntax error, file '%s': line %d: %s%s", nm, sep, path, e->Line, e->Msg,
                   n > 1 ? " (and further errors below)" : "");
        else if (e != nullptr && e->Msg != nullptr)
            setMsg("%s%sSyntax error, file '%s': %s%s", nm, sep, path, e->Msg,
                   n > 1 ? " (and further errors below)" : "");
        else
            setMsg("%s%sSyntax error, file '%s'", nm, sep, path);
        if (!callerTakesList) {
            LogErrF(EC_Init, "%s", msgText());
            LogPErrors(errs);
        }
        return 1;
    }
    setMsg("%s", "");
    return 0;
}

void freeErrors(tInfoError *e)
{
    while (e != nullptr) {
        tInfoError *next = e->Next;
        free(e->Msg);
        free((char *)e->LineText);
        free(e);
        e = next;
    }
}

// A copy of the list that this module owns; NULL when it is empty or memory runs out.
tInfoError *copyErrors(const tInfoError *src)
{
    tInfoError *head = nullptr, **tail = &head;
    for (; src != nullptr; src = src->Next) {
        tInfoError *e = (tInfoError *)calloc(1, sizeof(tInfoError));
        if (e == nullptr) break;
        e->Msg = strdup(src->Msg != nullptr ? src->Msg : "");
        e->Line = src->Line;
        e->LineText = strdup(src->LineText != nullptr ? src->LineText : "");
        *tail = e;
        tail = &e->Next;
        if (e->Msg == nullptr || e->LineText == nullptr) break;
    }
    return head;
}

// Logs one key in the forms of iLog (without the header line).
void logKey(tInfo *inf, const char *key, const char *title)
{
    switch (InfoKeyKind(inf, key)) {
    case 1: {
        const char *v = valueOf(inf, key);
        Log("%p: %s = '%s' (String_Key)\n", (void *)inf, key, v != nullptr ? v : "");
        break;
    }
    case 2: {
        Log("%p: %s: (Text_Key)\n", (void *)inf, key);
        const char **txt = nullptr;
        if (InfoGetTxt(&txt, inf, key) == 0) {
            for (const char **l = txt; *l != nullptr; ++l) Log(".\t%s\n", *l);
            free(txt);
        }
        break;
    }
    default:
        Log("%-12p: Key not found '%s', %s\n", (void *)inf, key, title);
        break;
    }
}

// iGetNumIn and iGetNumAbove: above refuses lo itself.
int numWithin(tInfo *inf, const char *key, double def, double lo, double hi, bool above, double *v)
{
    double x = def;
    const int r = iGetNumOpt(inf, key, def, &x); // no finite number: logged there
    *v = def;
    if (r <= 0) return r;
    if (above && x <= lo)
        return iValueError(inf, key, "Value '%s' is not above %g", iValueText(inf, key), lo);
    if (x < lo) return iValueError(inf, key, "Value '%s' is below %g", iValueText(inf, key), lo);
    if (x > hi) return iValueError(inf, key, "Value '%s' is above %g", iValueText(inf, key), hi);
    *v = x;
    return 1;
}

} // namespace

// ---- error count ----

int iValueError(tInfo *inf, const char *key, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const std::string text = formatV(fmt, ap);
    va_end(ap);
    ErrorCount++;
    LogErrF(EC_Init, "%s, key '%s', file '%s'", text.c_str(), key, fileName(inf));
    return -1;
}

int iValueWarn(tInfo *inf, const char *key, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const std::string text = formatV(fmt, ap);
    va_end(ap);
    LogWarnF(EC_Init, "%s, key '%s', file '%s'", text.c_str(), key, fileName(inf));
    return 0;
}

int iFileError(tInfo *inf, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const std::string text = formatV(fmt, ap);
    va_end(ap);
    ErrorCount++;
    LogErrF(EC_Init, "%s, file '%s'", text.c_str(), fileName(inf));
    return -1;
}

int iFileWarn(tInfo *inf, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const std::string text = formatV(fmt, ap);
    va_end(ap);
    LogWarnF(EC_Init, "%s, file '%s'", text.c_str(), fileName(inf));
    return 0;
}

// ---- checked reads ----

const char *iValueText(tInfo *inf, const char *key)
{
    static std::string text;
    const char *v = inf != nullptr ? valueOf(inf, key) : nullptr;
    text = iValueUncommented(v);
    return text.c_str();
}

const char *iValueTextOpt(tInfo *inf, const char *key)
{
    return inf != nullptr && valueOf(inf, key) != nullptr ? iValueText(inf, key) : nullptr;
}

namespace {

bool blankChar(char c)
{
    return std::strchr(" \t\r\n\v\f", c) != nullptr && c != '\0';
}

// The text by the comment rule up to its end or the first stop character outside quotes.
std::string beforeComment(const char *text, char stop)
{
    std::string out;
    const char *s = text != nullptr ? text : "";
    for (const char *at = s; *at != '\0' && *at != stop;) {
        if (*at == '"' && (at == s || at[-1] != '\\')) {
            const char *e = at + 1;
            while (*e != '\0' && *e != '"') e += e[0] == '\\' && e[1] != '\0' ? 2 : 1;
            if (*e != '\0') ++e;
            out.append(at, e);
            at = e;
            continue;
        }
        if (*at != '#') {
            out += *at++;
            continue;
        }
        const char *end = at[1] == '<' ? std::strchr(at + 2, '>') : nullptr;
        if (end == nullptr) break;
        at = end + 1;
    }
    return out;
}

} // namespace

std::string iTextUncommented(const char *text)
{
    const std::string line = beforeComment(text, '\n');
    size_t b = 0;
    while (b < line.size() && blankChar(line[b])) ++b;
    size_t e = line.size();
    while (e > b && blankChar(line[e - 1])) --e;
    return line.substr(b, e - b);
}

std::string iValueUncommented(const char *text)
{
    std::string v = beforeComment(text, '\0');
    while (!v.empty() && blankChar(v.back())) v.pop_back();
    return v;
}

int iExtraWordsWarn(tInfo *inf, const char *key, const char *words)
{
    return iValueWarn(inf, key, "Words '%s' behind the last field are ignored", words);
}

std::string iWordsFrom(const std::vector<std::string> &words, size_t first)
{
    std::string w;
    for (size_t i = first; i < words.size(); ++i) w += (w.empty() ? "" : " ") + words[i];
    return w;
}

int iGetNumIn(tInfo *inf, const char *key, double def, double lo, double hi, double *v)
{
    return numWithin(inf, key, def, lo, hi, false, v);
}

int iTextNumber(const char *text, double *v)
{
    if (text == nullptr || isEmptyValue(text)) return 0;
    return numberOf(text, v) == Read::Ok ? 1 : -1;
}

int iTextWhole(const char *text, long lo, long hi, long *v)
{
    if (text == nullptr || isEmptyValue(text)) return 0;
    const Read r = wholeOf(text, lo, hi, v);
    return r == Read::Ok ? 1 : r == Read::Range ? -2 : -1;
}

namespace {

// Whether a word that is no number as a whole begins as one ("3x", "-2,5", ".5m"): a number with
// a tail. "info", "nano" and "infinite" begin with a word, not with a number.
bool beginsAsNumber(const char *w)
{
    size_t i = w[0] == '+' || w[0] == '-' ? 1 : 0;
    if (w[i] == '.') i++;
    return w[i] >= '0' && w[i] <= '9';
}

// The words of text as iTextNumbers splits them, each handed to take(word) until it answers
// other than 0: that answer, or 0 at the end.
template <typename Take>
int eachWord(const char *text, Take take)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    for (const char *s = text;;) {
        while (blank(*s)) ++s;
        if (*s == '\0') return 0;
        if (*s == '#') {
            if (s[1] != '<' || (s = std::strchr(s + 2, '>')) == nullptr) return 0;
            ++s;
            continue;
        }
        const char *e = s;
        while (*e != '\0' && *e != '#' && !blank(*e)) ++e;
        char word[128];
        const size_t len = static_cast<size_t>(e - s);
        if (len >= sizeof word) return take(nullptr); // no number is that long
        std::memcpy(word, s, len);
        word[len] = '\0';
        if (const int r = take(word)) return r;
        s = e;
    }
}

} // namespace

int iWordNumber(const char *word, double *v)
{
    if (word == nullptr || isEmptyValue(word)) return 0;
    if (iTextNumber(word, v) == 1) return 1;
    return beginsAsNumber(word) ? -1 : 0;
}

int iWordWhole(const char *word, long lo, long hi, long *v)
{
    if (word == nullptr || isEmptyValue(word)) return 0;
    const int r = iTextWhole(word, lo, hi, v);
    if (r == 1 || r == -2) return r;
    double x = 0;
    return iTextNumber(word, &x) == 1 || beginsAsNumber(word) ? -1 : 0;
}

int iTextNumbers(const char *text, double *v, int max)
{
    if (text == nullptr) return 0;
    int n = 0;
    const int r = eachWord(text, [&](const char *w) {
        double x = 0;
        if (w == nullptr || iTextNumber(w, &x) != 1) return -1;
        if (n < max) v[n] = x;
        ++n;
        return 0;
    });
    return r < 0 ? r : n;
}

int iTextWholes(const char *text, long lo, long hi, long *v, int max)
{
    if (text == nullptr) return 0;
    int n = 0;
    const int r = eachWord(text, [&](const char *w) {
        long x = 0;
        const int rc = w != nullptr ? iTextWhole(w, lo, hi, &x) : -1;
        if (rc != 1) return rc == -2 ? -2 : -1;
        if (n < max) v[n] = x;
        ++n;
        return 0;
    });
    return r < 0 ? r : n;
}

int iGetCount(tInfo *inf, const char *key, int def, int *n)
{
    const int r = iGetIntIn(inf, key, def, INT_MIN, INT_MAX, n);
    if (r > 0 && *n < 0) {
        *n = def;
        return iValueError(inf, key, "Value '%s' is below 0", iValueText(inf, key));
    }
    return r;
}

std::vector<int> iEntryNumbers(tInfo *inf, const char *prefix, int n)
{
    std::vector<int> there;
    if (inf == nullptr || n <= 0) return there;
    std::string node(prefix);
    if (!node.empty() && node.back() == '.') node.pop_back();
    char **names = InfoListKeys(inf, node.c_str(), 1);
    for (char **c = names; c != nullptr && *c != nullptr; c++) {
        // an entry's number as the keys are formed with "%d": "07" or "+7" names another key
        const char *t = *c;
        if (t[0] < '0' || t[0] > '9' || (t[0] == '0' && t[1] != '\0')) continue;
        char *end = nullptr;
        errno = 0;
        const long j = std::strtol(t, &end, 10);
        if (*end == '\0' && errno == 0 && j < n) there.push_back(static_cast<int>(j));
    }
    InfoFreeTxt(names);
    std::sort(there.begin(), there.end());
    return there;
}

int iCountedEntries(tInfo *inf, const char *key, int n, const char *prefix, const char *what)
{
    const std::vector<int> there = iEntryNumbers(inf, prefix, n);
    if (n <= 0 || static_cast<int>(there.size()) == n) return 0;
    int missing = 0;
    while (missing < static_cast<int>(there.size()) &&
           there[static_cast<size_t>(missing)] == missing)
        missing++;
    return iValueError(inf, key,
                       "Value '%s' counts more %s than the test run defines: no key begins with "
                       "'%s%d.'",
                       iValueText(inf, key), what, prefix, missing);
}

int iGetCountAll(tInfo *inf, const char *key, const char *prefix, const char *what, int *n)
{
    if (iGetCount(inf, key, 0, n) < 0) return -1;
    if (iCountedEntries(inf, key, *n, prefix, what) == 0) return 0;
    *n = 0;
    return -1;
}

int iGetNumAbove(tInfo *inf, const char *key, double def, double lo, double hi, double *v)
{
    return numWithin(inf, key, def, lo, hi, true, v);
}

const char *iChoiceList(const tInfoChoice *set, int n)
{
    static std::string list;
    list.clear();
    for (int i = 0; i < n; i++) {
        long num = 0;
        const bool numbered = wholeOf(set[i].text, INT_MIN, INT_MAX, &num) == Read::Ok;
        if (i > 0) list += ", ";
        list += numbered ? std::string(set[i].text) : "'" + std::string(set[i].text) + "'";
        if (set[i].what != nullptr) list += std::string(" (") + set[i].what + ")";
    }
    return list.c_str();
}

int iGetChoice(tInfo *inf, const char *key, const tInfoChoice *set, int n, int def, int *v)
{
    *v = def;
    const char *text = numberText(inf, key);
    if (text == nullptr) return 0;
    const std::string value = iValueText(inf, key);
    long num = 0;
    const bool numbered = wholeOf(text, INT_MIN, INT_MAX, &num) == Read::Ok;
    for (int i = 0; i < n; i++) {
        long c = 0;
        const bool match = numbered && wholeOf(set[i].text, INT_MIN, INT_MAX, &c) == Read::Ok
                               ? c == num
                               : value == set[i].text;
        if (match) return *v = set[i].value, 1;
    }
    return iValueError(inf, key, "Value '%s' is none of %s", value.c_str(), iChoiceList(set, n));
}

int iGetIntIn(tInfo *inf, const char *key, int def, int lo, int hi, int *v)
{
    *v = def;
    const char *text = numberText(inf, key);
    if (text == nullptr) return 0;
    long n = def;
    const Read r = wholeOf(text, lo, hi, &n);
    if (r != Read::Ok) return refuseWhole(inf, key, r, lo, hi), -1;
    *v = (int)n;
    return 1;
}

int iValuesFinite(tInfo *inf, const char *key, const double *v, int n)
{
    for (int k = 0; k < n; k++)
        if (!std::isfinite(v[k]))
            return iValueError(inf, key, "Value '%s' holds a number that is not finite",
                               iValueText(inf, key));
    return 0;
}

int iTableFinite(tInfo *inf, const char *key, const double *t, int rows, int cols)
{
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++)
            if (!std::isfinite(t[c * rows + r]))
                return iValueError(inf, key, "Value '%g' of row %d, column %d is no number",
                                   t[c * rows + r], r + 1, c + 1);
    return 0;
}

int GetInfoErrorCount()
{
    return ErrorCount;
}

// ---- mandatory reads ----

const char *iGetStr(tInfo *inf, const char *key)
{
    const char *v = valueOf(inf, key);
    if (v == nullptr) noEntry(inf, key);
    return v;
}

const char *iGetStrA(tInfo *inf, const char *key)
{
    std::string pkey = platformKey(key);
    if (InfoKeyKind(inf, pkey.c_str()) == 0) return iGetStr(inf, key);
    const char *v = valueOf(inf, pkey.c_str());
    if (v == nullptr) noEntry(inf, key);
    return v;
}

long iGetLong(tInfo *inf, const char *key)
{
    return wholeRead(inf, key, 0, LONG_MIN, LONG_MAX, true);
}

int iGetInt(tInfo *inf, const char *key)
{
    return (int)wholeRead(inf, key, 0, INT_MIN, INT_MAX, true);
}

double iGetDbl(tInfo *inf, const char *key)
{
    return numberRead(inf, key, 0.0, true);
}

int iGetBool(tInfo *inf, const char *key)
{
    return switchRead(inf, key, 0, true);
}

const char **iGetTxt(tInfo *inf, const char *key)
{
    const char **txt = nullptr;
    switch (InfoKeyKind(inf, key)) {
    case 1:
        if (const char *v = valueOf(inf, key)) return oneLine(v);
        break;
    case 2:
        if (InfoGetTxt(&txt, inf, key) == 0) return txt;
        break;
    }
    noEntry(inf, key);
    return nullptr;
}

// ---- optional reads ----

const char *iGetStrOpt(tInfo *inf, const char *key, const char *def)
{
    const char *v = valueOf(inf, key);
    return v != nullptr ? v : def;
}

const char *iGetStrAOpt(tInfo *inf, const char *key, const char *def)
{
    std::string pkey = platformKey(key);
    if (InfoKeyKind(inf, pkey.c_str()) != 0) return iGetStrOpt(inf, pkey.c_str(), def);
    return iGetStrOpt(inf, key, def);
}

long iGetLongOpt(tInfo *inf, const char *key, long def)
{
    return wholeRead(inf, key, def, LONG_MIN, LONG_MAX, false);
}

int iGetIntOpt(tInfo *inf, const char *key, int def)
{
    return (int)wholeRead(inf, key, def, INT_MIN, INT_MAX, false);
}

int iGetNumOpt(tInfo *inf, const char *key, double def, double *v)
{
    *v = def;
    const char *text = numberText(inf, key);
    if (text == nullptr) return 0;
    double x = def;
    if (numberOf(text, &x) != Read::Ok || !std::isfinite(x))
        return iValueError(inf, key, "Value '%s' is no number", iValueText(inf, key));
    *v = x;
    return 1;
}

double iGetDblOpt(tInfo *inf, const char *key, double def)
{
    return numberRead(inf, key, def, false);
}

int iGetBoolOpt(tInfo *inf, const char *key, int def)
{
    return switchRead(inf, key, def, false);
}

double iGetDblPercOpt(tInfo *inf, const char *key, double ref, double def)
{
    const char *v = numberText(inf, key);
    if (v == nullptr) return def;
    char *end = nullptr;
    const double x = strtod(v, &end);
    const char *rest = end;
    while (*rest == ' ' || *rest == '\t') ++rest;
    const bool perc = end != v && *rest == '%';
    if (end == v || !isEmptyValue(perc ? rest + 1 : end))
        return iValueError(inf, key, "Value '%s' is no number (nor a number followed by '%%')",
                           iValueText(inf, key)),
               def;
    return perc ? ref * x / 100.0 : x;
}

const char **iGetTxtOpt(tInfo *inf, const char *key)
{
    const char **txt = nullptr;
    switch (InfoKeyKind(inf, key)) {
    case 1:
        if (const char *v = numberText(inf, key)) return oneLine(v);
        break;
    case 2:
        if (InfoGetTxt(&txt, inf, key) == 0) return txt;
        break;
    }
    return nullptr;
}

// ---- reads over a list of handles ----

tInfo *iGetInfV(tInfo *const *infs, const char *key, tInfo *fallback)
{
    tInfo *last = nullptr;
    for (int i = 0; infs != nullptr && infs[i] != nullptr; ++i) {
        if (hasValue(infs[i], key)) return infs[i];
        last = infs[i];
    }
    return fallback != nullptr ? fallback : last;
}

const char *iGetStrOptV(tInfo *const *infs, const char *key, const char *def)
{
    tInfo *inf = iGetInfV(infs, key, nullptr);
    return inf != nullptr ? iGetStrOpt(inf, key, def) : def;
}

double iGetDblOptV(tInfo *const *infs, const char *key, double def)
{
    tInfo *inf = iGetInfV(infs, key, nullptr);
    return inf != nullptr ? iGetDblOpt(inf, key, def) : def;
}

long iGetLongOptV(tInfo *const *infs, const char *key, long def)
{
    tInfo *inf = iGetInfV(infs, key, nullptr);
    return inf != nullptr ? iGetLongOpt(inf, key, def) : def;
}

int iGetIntOptV(tInfo *const *infs, const char *key, int def)
{
    tInfo *inf = iGetInfV(infs, key, nullptr);
    return inf != nullptr ? iGetIntOpt(inf, key, def) : def;
}

// ---- key tests ----

int iEntryExists(tInfo *inf, const char *key)
{
    return InfoKeyKind(inf, key) != 0;
}

int iEntryHasValue(tInfo *inf, const char *key)
{
    return hasValue(inf, key);
}

const char *iGetFilename(tInfo *inf)
{
    return fileName(inf);
}

// ---- writes ----

int iSetStrOpt(tInfo *inf, const char *key, const char *value)
{
    if (iEntryExists(inf, key)) return 1;
    return InfoSetStr(inf, key, value);
}

int iSetFStrOpt(tInfo *inf, const char *key, const char *fmt, ...)
{
    if (iEntryExists(inf, key)) return 1;
    va_list ap;
    va_start(ap, fmt);
    std::string s = formatV(fmt, ap);
    va_end(ap);
    return InfoSetStr(inf, key, s.c_str());
}

int iSetTxtOpt(tInfo *inf, const char *key, const char *const *txt)
{
    if (iEntryExists(inf, key)) return 1;
    return InfoSetTxt(inf, key, txt);
}

int iSetFStr(tInfo *inf, const char *key, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string s = formatV(fmt, ap);
    va_end(ap);
    return InfoSetStr(inf, key, s.c_str());
}

int iWrite(tInfo *inf, const char *path)
{
    return InfoWrite(inf, path);
}

// ---- table reads ----

double *iGetTable2(tInfo *inf, const char *key, int columns, int *rows)
{
    double *t = InfoGetTable(inf, key, columns, rows);
    if (t == nullptr) {
        if (!tableNoMemory(inf, key)) {
            logMissingOrSyntax(inf, key);
            ErrorCount++;
        }
        *rows = 0;
    }
    return t;
}

float *iGetTableFlt2(tInfo *inf, const char *key, int columns, int *rows)
{
    double *t = iGetTable2(inf, key, columns, rows);
    return t != nullptr ? toFloats(t, absCols(columns) * *rows) : nullptr;
}

double *iGetFixedTable2(tInfo *inf, const char *key, int columns, int rows)
{
    double *t = InfoGetFixedTable(inf, key, columns, rows);
    if (t == nullptr && !tableNoMemory(inf, key)) {
        LogErrF(EC_Init, "No (%d x %d) table '%s', file '%s'", rows, columns, key, fileName(inf));
        ErrorCount++;
    }
    return t;
}

int iGetTable(tInfo *inf, const char *key, double *buffer, int capacity, int columns, int *rows)
{
    int r = 0;
    *rows = 0;
    double *t = InfoGetTable(inf, key, columns, &r);
    if (t == nullptr) {
        if (tableNoMemory(inf, key)) return -1;
        if (hasNoElements(inf, key)) {
            logEmptyTable(inf, key);
            ErrorCount++;
        } else {
            logMissingOrSyntax(inf, key);
            ErrorCount += 2;
        }
        return -1;
    }
    int n = absCols(columns) * r;
    if (n > capacity) {
        logTooMany(inf, key);
        ErrorCount++;
        free(t);
        return -1;
    }
    memcpy(buffer, t, (size_t)n * sizeof(double));
    free(t);
    *rows = r;
    return 0;
}

int iGetTableOpt(tInfo *inf, const char *key, double *buffer, int capacity, int columns, int *rows)
{
    int r = 0;
    if (rows != nullptr) *rows = 0;
    double *t = InfoGetTable(inf, key, columns, &r);
    if (t == nullptr) {
        if (tableNoMemory(inf, key)) return -1;
        if (hasNoElements(inf, key)) {
            logEmptyTable(inf, key);
            ErrorCount++;
            return -1;
        }
        if (hasValue(inf, key)) logBadTable(inf, key);
        return 1;
    }
    int n = absCols(columns) * r;
    if (n > capacity) {
        logTooMany(inf, key);
        ErrorCount++;
        free(t);
        return -1;
    }
    memcpy(buffer, t, (size_t)n * sizeof(double));
    free(t);
    if (rows != nullptr) *rows = r;
    return 0;
}

double *iGetTableOpt2(tInfo *inf, const char *key, double *def, int columns, int *rows)
{
    int r = 0;
    double *t = InfoGetTable(inf, key, columns, &r);
    if (t == nullptr) {
        if (!tableNoMemory(inf, key) && hasValue(inf, key)) logBadTable(inf, key);
        return def;
    }
    *rows = r;
    return t;
}

double *iGetTableOpt3(tInfo *inf, const char *key, double *def, int columns, int *rows)
{
    int r = 0;
    double *t = InfoGetTable(inf, key, columns, &r);
    if (t == nullptr) {
        tableNoMemory(inf, key);
        return def;
    }
    *rows = r;
    return t;
}

float *iGetTableFltOpt2(tInfo *inf, const char *key, float *def, int columns, int *rows)
{
    int r = 0;
    double *t = InfoGetTable(inf, key, columns, &r);
    if (t == nullptr) {
        if (!tableNoMemory(inf, key) && iEntryExists(inf, key)) logBadTable(inf, key);
        return def;
    }
    float *f = toFloats(t, absCols(columns) * r);
    if (f == nullptr) return def;
    *rows = r;
    return f;
}

double *iGetFixedTableOpt2(tInfo *inf, const char *key, double *def, int columns, int rows)
{
    double *t = InfoGetFixedTable(inf, key, columns, rows);
    if (t == nullptr) {
        if (!tableNoMemory(inf, key) && iEntryExists(inf, key)) logBadTable(inf, key);
        return def;
    }
    return t;
}

// ---- reading whole files ----

int iRead2(tInfoError **errors, tInfo *inf, const char *path, const char *name)
{
    tInfoError *errs = nullptr;
    int n = InfoRead(&errs, inf, path);
    if (errors != nullptr) *errors = errs;
    return reportRead(n, errs, errors != nullptr, path, name);
}

int iRead2Extensions(tInfoError **errors, tInfo *inf, const char *path, const char *name)
{
    freeErrors(ExtErrors);
    ExtErrors = nullptr;
    if (errors != nullptr) *errors = nullptr;
    if (path == nullptr || !PathIsFile(path)) return 1;

    tInfo *tmp = InfoNew(); // NULL without memory: the read fails saying so
    tInfoError *errs = nullptr;
    int n = InfoRead(&errs, tmp, path);
    if (n >= 0) {
        // A key that cannot be copied for want of memory fails the read: never a part of the
        // file taken for all of it.
        bool copied = true;
        char **keys = InfoListKeys(tmp, "", 3);
        if (keys == nullptr && InfoErrno == InfoErr_Internal) copied = false;
        for (char **k = keys; k != nullptr && *k != nullptr && copied; ++k) {
            if (InfoKeyKind(tmp, *k) == 2) {
                const char **txt = nullptr;
                if (InfoGetTxt(&txt, tmp, *k) == 0) {
                    if (txt[0] != nullptr) copied = InfoSetTxt(inf, *k, txt) == 0;
                    free(txt);
                } else {
                    copied = InfoErrno != InfoErr_Internal;
                }
            } else {
                const char *v = valueOf(tmp, *k);
                copied = InfoSetStr(inf, *k, v != nullptr ? v : "") == 0;
            }
        }
        if (keys != nullptr) InfoFreeTxt(keys);
        if (!copied) {
            errno = ENOMEM;
            InfoErrno = InfoErr_Read;
            InfoSysErrno = ENOMEM;
            n = -1;
            errs = nullptr; // the reason is the system's
        }
    }
    // The list belongs to tmp, which goes now: the caller gets a copy of our own.
    if (errors != nullptr) {
        ExtErrors = copyErrors(errs);
        *errors = ExtErrors;
    }
    int result = reportRead(n, errs, errors != nullptr, path, name);
    InfoDelete(tmp);
    return result;
}

void LogPErrors(const tInfoError *errors)
{
    for (const tInfoError *e = errors; e != nullptr; e = e->Next) {
        const char *msg = e->Msg != nullptr ? e->Msg : "";
        if (e->Line < 0)
            Log("\t%s\n", msg);
        else
            Log("\tline %d: %s\n", e->Line, msg);
        if (e->LineText != nullptr && e->LineText[0] != '\0') Log("\t  \"%s\"\n", e->LineText);
    }
}

void WritePErrors(FILE *fp, const tInfoError *errors)
{
    for (const tInfoError *e = errors; e != nullptr; e = e->Next) {
        fprintf(fp, "%4d: Msg:  %s\n", e->Line, e->Msg != nullptr ? e->Msg : "");
        fprintf(fp, "%4d: Line: %s\n", e->Line, e->LineText != nullptr ? e->LineText : "");
    }
}

// ---- maintenance and debugging ----

int iPreprocess_Entry(tInfo *inf, const char *oldKey, const char *newKey)
{
    int kind = InfoKeyKind(inf, oldKey);
    if (kind == 0) return 1;
    if (newKey == nullptr || newKey[0] == '\0') {
        InfoDelKey(inf, oldKey);
        return 2;
    }
    if (iEntryExists(inf, newKey)) {
        InfoDelKey(inf, oldKey);
        return 3;
    }
    if (kind == 2) {
        const char **txt = iGetTxt(inf, oldKey);
        InfoSetTxt(inf, newKey, txt);
        free(txt);
    } else {
        InfoSetStr(inf, newKey, iGetStr(inf, oldKey));
    }
    InfoMoveKeyBefore(inf, oldKey, newKey);
    InfoDelKey(inf, oldKey);
    return 4;
}

int iLog(tInfo *inf, const char *key, const char *title)
{
    if (title == nullptr) title = "";
    Log("%p: %s, file '%s'\n", (void *)inf, title, fileName(inf));
    logKey(inf, key, title);
    return 1;
}

int iIterLog(tInfo *inf, const char *prefix, const char *title)
{
    if (title == nullptr) title = "";
    char **keys = InfoListKeys(inf, prefix, 3);
    int n = 0;
    if (keys != nullptr)
        while (keys[n] != nullptr) ++n;
    if (n == 0) {
        if (keys != nullptr) InfoFreeTxt(keys);
        if (iEntryExists(inf, prefix)) return iLog(inf, prefix, title);
        Log("%-12p: No keys found for prefix '%s', %s\n", (void *)inf, prefix, title);
        return 0;
    }
    Log("%p: %s, file '%s'%s\n", (void *)inf, title, fileName(inf), "");
    for (int i = 0; i < n; ++i) logKey(inf, keys[i], title);
    if (keys != nullptr) InfoFreeTxt(keys);
    return n;
}

// ---- clean-up ----

void InfoUtils_ReadCleanup()
{
    free(MsgStr);
    MsgStr = nullptr;
    freeErrors(ExtErrors);
    ExtErrors = nullptr;
}
