// Tables and matrices of the parameter-file library: rows of numbers or words under one key, and
// typed n-dimensional matrices (tInfoMat) with a "#MATRIX1" header. A string matrix is written one
// token per element, with blanks, control bytes, '#', '$', '%' and '"' as %XX and an empty string
// as ""; InfoGetMat undoes that for headers of type "string".
#include "infofile/Info_Internal.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <type_traits>
#include <vector>

namespace {

const tInfoTypeInfo TypeTable[] = {
    {InfoMat_Double, "double", 8, 8, 8},   {InfoMat_Single, "single", 4, 8, 8},
    {InfoMat_Int32, "int32", 4, 8, 32},    {InfoMat_UInt32, "uint32", 4, 8, 32},
    {InfoMat_Int16, "int16", 2, 8, 32},    {InfoMat_UInt16, "uint16", 2, 8, 32},
    {InfoMat_Int8, "int8", 1, 8, 32},      {InfoMat_UInt8, "uint8", 1, 8, 32},
    {InfoMat_Logical, "logical", 1, 1, 0}, {InfoMat_String, "string", int(sizeof(char *)), 0, 0},
};

constexpr size_t LineLimit = 70; // matrix text lines stay below this many characters

const tInfoTypeInfo *typeById(int type)
{
    for (const tInfoTypeInfo &t : TypeTable)
        if (t.Type == type) return &t;
    return nullptr;
}

const tInfoTypeInfo *typeByName(const char *name)
{
    for (const tInfoTypeInfo &t : TypeTable)
        if (strcmp(t.Name, name) == 0) return &t;
    return nullptr;
}

// The error of memory that ran out (InfoErrno InfoErr_Internal, InfoSysErrno ENOMEM); -2.
int noMemory()
{
    errno = ENOMEM;
    infoSetErr(InfoErr_Internal);
    return -2;
}

// NULL when there is no memory for the copy.
char *dupStr(const char *s, size_t n)
{
    auto p = static_cast<char *>(malloc(n + 1));
    if (p == nullptr) return nullptr;
    memcpy(p, s, n);
    p[n] = '\0';
    return p;
}

// ---- growable token array: starts at 11 elements, doubles when full ----

template <class T>
struct Grow {
    T *p = nullptr;
    size_t n = 0;
    size_t cap = 0;
    bool ownsStrings = false; // free the char* tokens too when dropped

    Grow() = default;
    Grow(const Grow &) = delete;
    Grow &operator=(const Grow &) = delete;
    ~Grow() { drop(); }

    // false when there was no memory for it (the array stays as it was)
    bool push(T v)
    {
        if (n + 1 >= cap) { // one spare slot for the NULL of a string list
            const size_t c = cap ? 2 * cap : 11;
            auto *q = static_cast<T *>(realloc(p, c * sizeof(T)));
            if (q == nullptr) return false;
            p = q, cap = c;
        }
        p[n++] = v;
        return true;
    }
    void drop()
    {
        if constexpr (std::is_pointer_v<T>)
            if (ownsStrings)
                for (size_t i = 0; i < n; i++) free(p[i]);
        free(p);
        p = nullptr;
        n = cap = 0;
    }
    // NULL, with the error of memory that ran out, when an empty array cannot be made
    T *release()
    {
        if (p == nullptr) p = static_cast<T *>(malloc(sizeof(T)));
        if (p == nullptr) {
            noMemory();
            return nullptr;
        }
        if constexpr (std::is_pointer_v<T>) p[n] = nullptr;
        T *r = p;
        p = nullptr;
        n = cap = 0;
        return r;
    }
};

// ---- the value of a key as lines ----

// The lines of a text key, or the one value of a value line, substitution applied.
class KeyLines {
  public:
    KeyLines() = default;
    KeyLines(const KeyLines &) = delete;
    KeyLines &operator=(const KeyLines &) = delete;
    ~KeyLines() { free(txt_); }

    // 0, or -1 with InfoErrno set (11 when the key does not exist)
    int get(tInfo *inf, const char *key)
    {
        switch (InfoKeyKind(inf, key)) {
        case 1:
            return InfoGetStr(&one_[0], inf, key);
        case 2:
            return InfoGetTxt(&txt_, inf, key);
        default:
            return -1;
        }
    }
    const char *const *lines() const { return txt_ ? txt_ : one_; }

  private:
    const char **txt_ = nullptr;
    const char *one_[2] = {nullptr, nullptr};
};

// ---- tokenising ----

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Start of the next token at or after s, skipping blanks, "#<...>" markers and "#" comments;
// NULL at the end of the line.
const char *nextToken(const char *s)
{
    for (;;) {
        while (isBlank(*s)) s++;
        if (*s != '#') return *s ? s : nullptr;
        if (s[1] != '<') return nullptr;
        s = strchr(s + 2, '>');
        if (s == nullptr) return nullptr;
        s++;
    }
}

// Numbers are read as strtod reads them, one after the other. 0, -1 for a syntax error, or -2
// when memory ran out (its error set).
int tokenizeNum(const char *const *lines, Grow<double> &out)
{
    for (; *lines; lines++) {
        for (const char *s = *lines; (s = nextToken(s)) != nullptr;) {
            char *end;
            double v = strtod(s, &end);
            if (end == s) return -1;
            if (!out.push(v)) return noMemory();
            s = end;
        }
    }
    return 0;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Undoes the %XX form of a string matrix element. NULL for a malformed escape, or with *noMem
// set when there was no memory for it.
char *decodeElem(const char *s, size_t n, bool *noMem)
{
    if (n == 2 && s[0] == '"' && s[1] == '"') return (*noMem = true, dupStr("", 0));
    auto out = static_cast<char *>(malloc(n + 1));
    *noMem = out == nullptr;
    if (out == nullptr) return nullptr;
    size_t k = 0;
    for (size_t i = 0; i < n; i++) {
        if (s[i] != '%') {
            out[k++] = s[i];
            continue;
        }
        int hi = i + 2 < n ? hexDigit(s[i + 1]) : -1;
        int lo = hi >= 0 ? hexDigit(s[i + 2]) : -1;
        if (lo < 0 || (hi | lo) == 0) {
            free(out);
            return nullptr;
        }
        out[k++] = char(hi << 4 | lo);
        i += 2;
    }
    out[k] = '\0';
    return out;
}

// Words run up to the next blank; decode undoes the string-matrix escapes. 0, -1 for a
// malformed escape, or -2 when memory ran out (its error set).
int tokenizeStr(const char *const *lines, Grow<char *> &out, bool decode)
{
    out.ownsStrings = true;
    for (; *lines; lines++) {
        for (const char *s = *lines; (s = nextToken(s)) != nullptr;) {
            const char *e = s;
            while (*e && !isBlank(*e)) e++;
            bool noMem = true;
            char *tok = decode ? decodeElem(s, size_t(e - s), &noMem) : dupStr(s, size_t(e - s));
            if (tok == nullptr) return noMem ? noMemory() : -1;
            if (!out.push(tok)) {
                free(tok);
                return noMemory();
            }
            s = e;
        }
    }
    return 0;
}

// File order (row i, column j at i * cols + j) into column-major order (j * rows + i), in place
// through one new array; false, with the error set, when there was no memory for it.
template <class T>
bool toColumnMajor(Grow<T> &g, size_t rows, size_t cols)
{
    if (rows < 2 || cols < 2) return true;
    auto t = static_cast<T *>(malloc(g.cap * sizeof(T)));
    if (t == nullptr) return noMemory(), false;
    for (size_t i = 0; i < rows; i++)
        for (size_t j = 0; j < cols; j++) t[j * rows + i] = g.p[i * cols + j];
    free(g.p);
    g.p = t;
    return true;
}

// ---- tables ----

enum class Got { Ok, Missing, Empty, Error };

long long absColumns(int columns)
{
    return columns < 0 ? -(long long)columns : columns;
}

// Shared body of the table getters: tokens of the key's value in the order the columns ask
// for. fixedRows > 0 demands exactly that many rows. InfoErrno is set unless Ok.
template <class T>
Got readTable(tInfo *inf, const char *key, int columns, int fixedRows, Grow<T> &tok, int *rows)
{
    KeyLines v;
    if (v.get(inf, key) < 0) return Got::Missing;
    int rc;
    if constexpr (std::is_pointer_v<T>)
        rc = tokenizeStr(v.lines(), tok, false);
    else
        rc = tokenizeNum(v.lines(), tok);
    if (rc < 0) {
        if (rc == -1) infoSetErr(InfoErr_TableSyntax);
        return Got::Error;
    }
    if (tok.n == 0) {
        infoSetErr(InfoErr_TableSize);
        return Got::Empty;
    }
    long long c = absColumns(columns);
    if (c == 0 || tok.n % c != 0 || tok.n / c > INT_MAX ||
        (fixedRows > 0 && tok.n / c != size_t(fixedRows))) {
        infoSetErr(InfoErr_TableSize);
        return Got::Error;
    }
    if (columns > 1 && !toColumnMajor(tok, tok.n / c, size_t(c))) return Got::Error;
    *rows = int(tok.n / c);
    return Got::Ok;
}

double *copyDefault(const double *def, long long count)
{
    if (def == nullptr) return nullptr;
    auto p = static_cast<double *>(malloc(count > 0 ? size_t(count) * sizeof(double) : 1));
    if (p == nullptr) return noMemory(), nullptr;
    if (count > 0) memcpy(p, def, size_t(count) * sizeof(double));
    return p;
}

char **copyDefault(char *const *def)
{
    return def ? InfoDupTxt(def) : nullptr;
}

// ---- elements ----

// Truncation toward zero into int, saturated instead of undefined for values out of range.
int truncInt(double d)
{
    if (std::isnan(d)) return 0;
    if (d >= 2147483647.0) return INT_MAX;
    if (d <= -2147483648.0) return INT_MIN;
    return int(d);
}

long long truncLLong(double d)
{
    if (std::isnan(d)) return 0;
    if (d >= 9223372036854775807.0) return LLONG_MAX;
    if (d <= -9223372036854775808.0) return LLONG_MIN;
    return (long long)d;
}

char *numberString(double d)
{
    char buf[32];
    int n = snprintf(buf, sizeof buf, "%.17g", d);
    return dupStr(buf, size_t(n));
}

// Stores a number as element i of an array of the given type. A logical becomes 1 for any
// nonzero number, or (truncLogical) for any number whose truncation is nonzero.
void storeNum(void *arr, int type, size_t i, double d, bool truncLogical)
{
    switch (type) {
    case InfoMat_Double:
        static_cast<double *>(arr)[i] = d;
        break;
    case InfoMat_Single:
        static_cast<float *>(arr)[i] = float(d);
        break;
    case InfoMat_UInt32:
        static_cast<uint32_t *>(arr)[i] = uint32_t(truncLLong(d));
        break;
    case InfoMat_Int32:
        static_cast<int32_t *>(arr)[i] = int32_t(truncInt(d));
        break;
    case InfoMat_UInt16:
        static_cast<uint16_t *>(arr)[i] = uint16_t(truncInt(d));
        break;
    case InfoMat_Int16:
        static_cast<int16_t *>(arr)[i] = int16_t(truncInt(d));
        break;
    case InfoMat_UInt8:
        static_cast<uint8_t *>(arr)[i] = uint8_t(truncInt(d));
        break;
    case InfoMat_Int8:
        static_cast<int8_t *>(arr)[i] = int8_t(truncInt(d));
        break;
    case InfoMat_Logical:
        static_cast<uint8_t *>(arr)[i] = truncLogical ? truncInt(d) != 0 : d != 0;
        break;
    case InfoMat_String:
        static_cast<char **>(arr)[i] = numberString(d);
        break;
    default:
        break;
    }
}

// Element i widened to double with its own width and signedness (0 for strings).
double loadNum(const void *arr, int type, size_t i)
{
    switch (type) {
    case InfoMat_Double:
        return static_cast<const double *>(arr)[i];
    case InfoMat_Single:
        return static_cast<const float *>(arr)[i];
    case InfoMat_UInt32:
        return static_cast<const uint32_t *>(arr)[i];
    case InfoMat_Int32:
        return static_cast<const int32_t *>(arr)[i];
    case InfoMat_UInt16:
        return static_cast<const uint16_t *>(arr)[i];
    case InfoMat_Int16:
        return static_cast<const int16_t *>(arr)[i];
    case InfoMat_UInt8:
        return static_cast<const uint8_t *>(arr)[i];
    case InfoMat_Int8:
        return static_cast<const int8_t *>(arr)[i];
    case InfoMat_Logical:
        return static_cast<const uint8_t *>(arr)[i];
    default:
        return 0;
    }
}

// New rows x cols matrix with zero-filled data arrays.
tInfoMat *newMat(int type, int complex, int rows, int cols)
{
    auto dims = static_cast<int64_t *>(malloc(2 * sizeof(int64_t)));
    dims[0] = rows;
    dims[1] = cols;
    return InfoMakeMat(type, complex, 2, dims, rows * cols, nullptr, nullptr, 0);
}

tInfoMat *makeVector(int type, int n, const double *real, const double *imag, bool row)
{
    if (typeById(type) == nullptr) {
        infoSetErr(InfoErr_MatType);
        return nullptr;
    }
    if (n < 0 || real == nullptr) n = 0;
    int complex = imag != nullptr;
    tInfoMat *m =
        n == 0 ? newMat(type, complex, 0, 0) : newMat(type, complex, row ? 1 : n, row ? n : 1);
    for (int i = 0; i < n; i++) {
        storeNum(m->Real, type, size_t(i), real[i], true);
        if (complex) storeNum(m->Imag, type, size_t(i), imag[i], true);
    }
    return m;
}

// Reads n values of the element's argument type from ap into arr.
void storeArgs(void *arr, int type, int n, va_list ap)
{
    for (int i = 0; i < n; i++) {
        switch (type) {
        case InfoMat_Double:
        case InfoMat_Single:
            storeNum(arr, type, size_t(i), va_arg(ap, double), false);
            break;
        case InfoMat_String: {
            const char *s = va_arg(ap, const char *);
            static_cast<char **>(arr)[i] = s ? dupStr(s, strlen(s)) : dupStr("", 0);
            break;
        }
        case InfoMat_Logical:
            static_cast<uint8_t *>(arr)[i] = va_arg(ap, int) != 0;
            break;
        default:
            storeNum(arr, type, size_t(i), va_arg(ap, int), false);
            break;
        }
    }
}

tInfoMat *makeVector0(int type, int complex, int n, bool row, va_list ap)
{
    if (typeById(type) == nullptr) {
        infoSetErr(InfoErr_MatType);
        return nullptr;
    }
    if (n < 0) n = 0;
    complex = complex != 0;
    tInfoMat *m =
        n == 0 ? newMat(type, complex, 0, 0) : newMat(type, complex, row ? 1 : n, row ? n : 1);
    storeArgs(m->Real, type, n, ap);
    if (complex) storeArgs(m->Imag, type, n, ap);
    return m;
}

// ---- matrix text ----

// One formatted number with trailing zeros of its fraction, a decimal point left bare and a
// zero exponent taken out; the text is padded with blanks to its former width so that columns
// keep their alignment. Forms other than plain decimal (hex, inf, nan) are left alone.
void trimNumber(std::string &s)
{
    size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return;
    size_t e = s.find_last_not_of(' ') + 1;
    if (s.find_first_not_of("0123456789+-.eE", b) < e) return;
    size_t ex = s.find_first_of("eE", b);
    if (ex > e) ex = e;
    std::string mant = s.substr(b, ex - b), expo = s.substr(ex, e - ex);
    if (!expo.empty() &&
        expo.find_first_not_of("0", expo.find_first_not_of("eE+-")) == std::string::npos)
        expo.clear();
    if (mant.find('.') != std::string::npos) {
        mant.erase(mant.find_last_not_of('0') + 1);
        if (mant.back() == '.') mant.pop_back();
    }
    std::string t = mant + expo;
    s.replace(b, e - b, t + std::string(e - b - t.size(), ' '));
}

std::string formatNum(const char *format, double d)
{
    char buf[64];
    int n = snprintf(buf, sizeof buf, format, d);
    std::string s;
    if (n < 0) return s;
    if (size_t(n) < sizeof buf) {
        s.assign(buf, size_t(n));
    } else {
        s.resize(size_t(n) + 1);
        snprintf(s.data(), s.size(), format, d);
        s.resize(size_t(n));
    }
    trimNumber(s);
    return s;
}

std::string encodeElem(const char *s)
{
    if (s == nullptr || *s == '\0') return "\"\"";
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (; *s; s++) {
        auto c = uint8_t(*s);
        if (c <= ' ' || c == 0x7F || c == '#' || c == '$' || c == '%' || c == '"') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

void storeLine(std::vector<std::string> &lines, std::string &line)
{
    size_t e = line.find_last_not_of(' ');
    line.erase(e == std::string::npos ? 0 : e + 1);
    if (!line.empty()) lines.push_back(std::move(line));
    line.clear();
}

// Reads one integer of the header (strtol rules, range-checked). false when there is none.
bool headerInt(const char *&p, int &v)
{
    char *end;
    errno = 0;
    long l = strtol(p, &end, 10);
    if (end == p || errno == ERANGE || l < INT_MIN || l > INT_MAX) return false;
    v = int(l);
    p = end;
    return true;
}

// Reads one word of at most max characters of the header after blanks.
bool headerWord(const char *&p, char *buf, int max)
{
    while (isspace(uint8_t(*p))) p++;
    int n = 0;
    while (n < max && *p && !isspace(uint8_t(*p))) buf[n++] = *p++;
    buf[n] = '\0';
    return n > 0;
}

struct MatHeader {
    int complex;
    const tInfoTypeInfo *type;
    int nElems;
    std::vector<int64_t> dims;
};

// Parses a "#MATRIX1" header line. 0, or the error code (14 or 15).
int parseHeader(const char *p, MatHeader &h)
{
    int version;
    if (strncmp(p, "#MATRIX", 7) != 0) return InfoErr_MatHeader;
    p += 7;
    if (!headerInt(p, version)) return InfoErr_MatHeader;
    if (version != 1) return InfoErr_MatVersion;
    char kind[9], name[9];
    int nDims;
    if (!headerWord(p, kind, 8) || !headerWord(p, name, 8) || !headerInt(p, h.nElems) ||
        !headerInt(p, nDims))
        return InfoErr_MatHeader;
    if (strcasecmp(kind, "real") == 0)
        h.complex = 0;
    else if (strcasecmp(kind, "complex") == 0)
        h.complex = 1;
    else
        return InfoErr_MatHeader;
    h.type = typeByName(name);
    if (h.type == nullptr || h.nElems < 0 || nDims < 2) return InfoErr_MatHeader;
    long long product = 1;
    for (int i = 0; i < nDims; i++) {
        int d;
        if (!headerInt(p, d) || d < 0) return InfoErr_MatHeader;
        h.dims.push_back(d);
        product *= d;
        if (product > h.nElems) product = (long long)h.nElems + 1; // stays a mismatch
    }
    return product == h.nElems ? 0 : InfoErr_MatHeader;
}

int64_t *dimsCopy(const std::vector<int64_t> &d)
{
    auto p = static_cast<int64_t *>(malloc(d.size() * sizeof(int64_t)));
    memcpy(p, d.data(), d.size() * sizeof(int64_t));
    return p;
}

// Numbers in file order into a new element array of the type, column-major when rows >= 2.
void *numbersToElems(const double *v, int type, size_t from, size_t rows, size_t cols)
{
    const tInfoTypeInfo *ti = typeById(type);
    void *arr = calloc(rows * cols > 0 ? rows * cols : 1, size_t(ti->Size));
    for (size_t i = 0; i < rows; i++)
        for (size_t j = 0; j < cols; j++)
            storeNum(arr, type, j * rows + i, v[from + i * cols + j], false);
    return arr;
}

// A value without header read as a plain table of the element type.
tInfoMat *plainMat(const char *const *lines, int type, int columns)
{
    if (columns == 0) {
        infoSetErr(InfoErr_MatHeader);
        return nullptr;
    }
    if (typeById(type) == nullptr) {
        infoSetErr(InfoErr_MatType);
        return nullptr;
    }
    size_t n;
    Grow<double> num;
    Grow<char *> str;
    int rc = type == InfoMat_String ? tokenizeStr(lines, str, false) : tokenizeNum(lines, num);
    if (rc < 0) {
        if (rc == -1) infoSetErr(InfoErr_TableSyntax);
        return nullptr;
    }
    n = type == InfoMat_String ? str.n : num.n;
    size_t c = columns < 0 ? n : size_t(columns);
    if (n == 0 || n % c != 0 || n > INT_MAX) {
        infoSetErr(InfoErr_TableSize);
        return nullptr;
    }
    size_t rows = n / c;
    auto dims = static_cast<int64_t *>(malloc(2 * sizeof(int64_t)));
    dims[0] = int64_t(rows);
    dims[1] = int64_t(c);
    void *data;
    if (type == InfoMat_String) {
        if (!toColumnMajor(str, rows, c)) return nullptr;
        data = str.release();
    } else {
        data = numbersToElems(num.p, type, 0, rows, c);
    }
    return InfoMakeMat(type, 0, 2, dims, int(n), data, nullptr, 0);
}

} // namespace

int InfoTruncInt(double d)
{
    return truncInt(d);
}

// ---- tables ----

double *InfoGetTable(tInfo *inf, const char *key, int columns, int *rows)
{
    INFO_GUARD;
    if (rows) *rows = 0;
    Grow<double> tok;
    int r;
    if (readTable(inf, key, columns, 0, tok, &r) != Got::Ok) return nullptr;
    if (rows) *rows = r;
    return tok.release();
}

char **InfoGetTableS(tInfo *inf, const char *key, int columns, int *rows)
{
    INFO_GUARD;
    if (rows) *rows = 0;
    Grow<char *> tok;
    int r;
    if (readTable(inf, key, columns, 0, tok, &r) != Got::Ok) return nullptr;
    if (rows) *rows = r;
    return tok.release();
}

double *InfoGetFixedTable(tInfo *inf, const char *key, int columns, int rows)
{
    INFO_GUARD;
    if (rows <= 0) {
        infoSetErr(InfoErr_TableSize);
        return nullptr;
    }
    Grow<double> tok;
    int r;
    if (readTable(inf, key, columns, rows, tok, &r) != Got::Ok) return nullptr;
    return tok.release();
}

char **InfoGetFixedTableS(tInfo *inf, const char *key, int columns, int rows)
{
    INFO_GUARD;
    if (rows <= 0) {
        infoSetErr(InfoErr_TableSize);
        return nullptr;
    }
    Grow<char *> tok;
    int r;
    if (readTable(inf, key, columns, rows, tok, &r) != Got::Ok) return nullptr;
    return tok.release();
}

// The default forms return a new copy of the default, so that the caller frees the result
// whichever way it came.
double *InfoGetTableDef2(tInfo *inf, const char *key, int columns, int *rows, const double *def,
                         int defRows)
{
    INFO_GUARD;
    if (rows) *rows = 0;
    Grow<double> tok;
    int r;
    switch (readTable(inf, key, columns, 0, tok, &r)) {
    case Got::Ok:
        if (rows) *rows = r;
        return tok.release();
    case Got::Error:
        return nullptr;
    default:
        if (rows) *rows = defRows;
        return copyDefault(def, (long long)defRows * absColumns(columns));
    }
}

char **InfoGetTableSDef2(tInfo *inf, const char *key, int columns, int *rows, char *const *def,
                         int defRows)
{
    INFO_GUARD;
    if (rows) *rows = 0;
    Grow<char *> tok;
    int r;
    switch (readTable(inf, key, columns, 0, tok, &r)) {
    case Got::Ok:
        if (rows) *rows = r;
        return tok.release();
    case Got::Error:
        return nullptr;
    default:
        if (rows) *rows = defRows;
        return copyDefault(def);
    }
}

double *InfoGetFixedTableDef2(tInfo *inf, const char *key, int columns, int rows, const double *def)
{
    INFO_GUARD;
    if (rows <= 0) {
        infoSetErr(InfoErr_TableSize);
        return nullptr;
    }
    Grow<double> tok;
    int r;
    switch (readTable(inf, key, columns, rows, tok, &r)) {
    case Got::Ok:
        return tok.release();
    case Got::Error:
        return nullptr;
    default:
        return copyDefault(def, (long long)rows * absColumns(columns));
    }
}

char **InfoGetFixedTableSDef2(tInfo *inf, const char *key, int columns, int rows, char *const *def)
{
    INFO_GUARD;
    if (rows <= 0) {
        infoSetErr(InfoErr_TableSize);
        return nullptr;
    }
    Grow<char *> tok;
    int r;
    switch (readTable(inf, key, columns, rows, tok, &r)) {
    case Got::Ok:
        return tok.release();
    case Got::Error:
        return nullptr;
    default:
        return copyDefault(def);
    }
}

// ---- matrix records ----

const tInfoTypeInfo *_info_typeinfo_from_type(int type)
{
    const tInfoTypeInfo *t = typeById(type);
    if (t == nullptr) infoSetErr(InfoErr_MatType);
    return t;
}

long long _info_get_datasize(const tInfoMat *mat)
{
    const tInfoTypeInfo *t = typeById(mat->Type);
    return t ? (long long)mat->nElems * t->Size : -1;
}

// Takes over dims and, unless notOwned, the data arrays. Missing arrays are made zero-filled
// (so that a string matrix never holds wild pointers). On failure nothing is taken over.
tInfoMat *InfoMakeMat(int type, int complex, int nDims, int64_t *dims, int nElems, void *real,
                      void *imag, int notOwned)
{
    const tInfoTypeInfo *t = _info_typeinfo_from_type(type);
    if (t == nullptr) return nullptr;
    if (nDims < 0) nDims = 0;
    if (nElems < 0) nElems = 0;
    auto m = static_cast<tInfoMat *>(calloc(1, sizeof(tInfoMat)));
    m->Type = type;
    m->Complex = complex != 0;
    m->nDims = nDims;
    m->Dims = dims ? dims
                   : static_cast<int64_t *>(calloc(nDims > 0 ? size_t(nDims) : 1, sizeof(int64_t)));
    m->nElems = nElems;
    size_t bytes = size_t(nElems) * size_t(t->Size);
    if (!notOwned) {
        if (real == nullptr) real = calloc(bytes > 0 ? bytes : 1, 1);
        if (complex && imag == nullptr) imag = calloc(bytes > 0 ? bytes : 1, 1);
    }
    m->Real = real;
    m->Imag = imag;
    m->DataNotOwned = notOwned != 0;
    return m;
}

// Owned string matrices own their strings too.
void InfoFreeMat(tInfoMat *mat)
{
    if (mat == nullptr) return;
    free(mat->Dims);
    if (!mat->DataNotOwned) {
        for (void *arr : {mat->Real, mat->Imag}) {
            if (arr != nullptr && mat->Type == InfoMat_String)
                for (int i = 0; i < mat->nElems; i++) free(static_cast<char **>(arr)[i]);
            free(arr);
        }
    }
    free(mat);
}

// The makers below convert their numbers to the element type; a string element gets the
// number's text with 17 significant digits.
tInfoMat *InfoMatMakeEmpty(int type)
{
    if (_info_typeinfo_from_type(type) == nullptr) return nullptr;
    return newMat(type, 0, 0, 0);
}

tInfoMat *InfoMatMakeScalar(int type, int complex, double real, double imag)
{
    if (_info_typeinfo_from_type(type) == nullptr) return nullptr;
    tInfoMat *m = newMat(type, complex != 0, 1, 1);
    storeNum(m->Real, type, 0, real, true);
    if (m->Complex) storeNum(m->Imag, type, 0, imag, true);
    return m;
}

tInfoMat *InfoMatMakeRowVector(int type, int n, const double *real, const double *imag)
{
    return makeVector(type, n, real, imag, true);
}

tInfoMat *InfoMatMakeColVector(int type, int n, const double *real, const double *imag)
{
    return makeVector(type, n, real, imag, false);
}

// Values as arguments: double for double and single, int for the integer types and logical,
// const char* for strings; n real values, then n imaginary ones when complex.
tInfoMat *InfoMatMakeRowVector0(int type, int complex, int n, ...)
{
    va_list ap;
    va_start(ap, n);
    tInfoMat *m = makeVector0(type, complex, n, true, ap);
    va_end(ap);
    return m;
}

tInfoMat *InfoMatMakeColVector0(int type, int complex, int n, ...)
{
    va_list ap;
    va_start(ap, n);
    tInfoMat *m = makeVector0(type, complex, n, false, ap);
    va_end(ap);
    return m;
}

// String elements compare by their text, not by their pointers.
int InfoMatEqual(const tInfoMat *a, const tInfoMat *b, int compareData)
{
    if (a == b) return 1;
    if (a == nullptr || b == nullptr) return 0;
    if (a->Complex != b->Complex || a->nDims != b->nDims || a->nElems != b->nElems) return 0;
    for (int i = 0; i < a->nDims; i++)
        if (a->Dims[i] != b->Dims[i]) return 0;
    if (!compareData) return 1;
    if (a->Type != b->Type) return 0;
    long long bytes = _info_get_datasize(a);
    if (bytes < 0) return 0;
    for (int part = 0; part < (a->Complex ? 2 : 1); part++) {
        const void *x = part ? a->Imag : a->Real, *y = part ? b->Imag : b->Real;
        if (x == y || bytes == 0) continue;
        if (x == nullptr || y == nullptr) return 0;
        if (a->Type == InfoMat_String) {
            for (int i = 0; i < a->nElems; i++) {
                const char *s = static_cast<char *const *>(x)[i];
                const char *t = static_cast<char *const *>(y)[i];
                if (strcmp(s ? s : "", t ? t : "") != 0) return 0;
            }
        } else if (memcmp(x, y, size_t(bytes)) != 0) {
            return 0;
        }
    }
    return 1;
}

char *_info_mat_to_signature(const tInfoMat *mat)
{
    const tInfoTypeInfo *t = _info_typeinfo_from_type(mat->Type);
    if (t == nullptr) return nullptr;
    std::string s = "#MATRIX1 ";
    s += mat->Complex ? "complex " : "real ";
    s += t->Name;
    s += ' ' + std::to_string(mat->nElems) + ' ' + std::to_string(mat->nDims);
    for (int i = 0; i < mat->nDims; i++) s += ' ' + std::to_string(mat->Dims[i]);
    return dupStr(s.data(), s.size());
}

// ---- matrices in a handle ----

// Unknown type: -1 with InfoErrno 13 (not a positive code, so that a caller testing for a
// negative result does not take it for success). Strings are written as described at the top.
int InfoSetMat(tInfo *inf, const char *key, const tInfoMat *mat, const char *format)
{
    INFO_GUARD;
    if (key == nullptr || key[0] == '\0') {
        infoSetErr(InfoErr_BadKey);
        return -1;
    }
    const tInfoTypeInfo *t = mat ? _info_typeinfo_from_type(mat->Type) : nullptr;
    if (t == nullptr) {
        infoSetErr(InfoErr_MatType);
        return -1;
    }
    char typeFormat[32];
    if (format == nullptr) {
        snprintf(typeFormat, sizeof typeFormat, "%%-%d.%dg", t->Width, t->Precision);
        format = typeFormat;
    }
    std::vector<std::string> lines;
    char *sig = _info_mat_to_signature(mat);
    lines.emplace_back(sig);
    free(sig);

    std::string line;
    for (int part = 0; part < (mat->Complex ? 2 : 1); part++) {
        const void *arr = part ? mat->Imag : mat->Real;
        if (arr == nullptr && mat->nElems > 0) {
            infoSetErr(InfoErr_TableSize);
            return -1;
        }
        line = mat->Complex ? (part ? "#<Imag>" : "#<Real>") : "";
        for (int i = 0; i < mat->nElems; i++) {
            std::string f = mat->Type == InfoMat_String
                                ? encodeElem(static_cast<char *const *>(arr)[i])
                                : formatNum(format, loadNum(arr, mat->Type, size_t(i)));
            if (!line.empty() && line.size() + 1 + f.size() >= LineLimit) storeLine(lines, line);
            if (!line.empty()) line += ' ';
            line += f;
        }
        storeLine(lines, line);
    }
    std::vector<const char *> ptrs;
    ptrs.reserve(lines.size());
    for (const std::string &l : lines) ptrs.push_back(l.c_str());
    return InfoSetTxtN(inf, key, int(ptrs.size()), ptrs.data());
}

tInfoMat *InfoGetMat(tInfo *inf, const char *key, int type, int columns)
{
    INFO_GUARD;
    KeyLines v;
    if (v.get(inf, key) < 0) return nullptr;
    const char *const *lines = v.lines();
    const char *header = nullptr;
    for (const char *const *l = lines; *l && header == nullptr; l++)
        if (strstr(*l, "#MATRIX") != nullptr) header = *l;
    if (header == nullptr) return plainMat(lines, type, columns);

    MatHeader h;
    if (int err = parseHeader(header, h); err != 0) {
        infoSetErr(err);
        return nullptr;
    }
    size_t want = size_t(h.nElems) * (h.complex ? 2 : 1);
    int mtype = h.type->Type;
    void *real, *imag = nullptr;
    if (mtype == InfoMat_String) {
        Grow<char *> str;
        if (int rc = tokenizeStr(lines, str, true); rc < 0) {
            if (rc == -1) infoSetErr(InfoErr_TableSyntax);
            return nullptr;
        }
        if (str.n != want) {
            infoSetErr(InfoErr_TableSize);
            return nullptr;
        }
        if (h.complex) {
            imag = calloc(size_t(h.nElems) + 1, sizeof(char *));
            memcpy(imag, str.p + h.nElems, size_t(h.nElems) * sizeof(char *));
            str.n = size_t(h.nElems); // the imaginary strings now belong to imag
        }
        real = str.release();
    } else {
        Grow<double> num;
        if (int rc = tokenizeNum(lines, num); rc < 0) {
            if (rc == -1) infoSetErr(InfoErr_TableSyntax);
            return nullptr;
        }
        if (num.n != want) {
            infoSetErr(InfoErr_TableSize);
            return nullptr;
        }
        real = numbersToElems(num.p, mtype, 0, 1, size_t(h.nElems));
        if (h.complex) imag = numbersToElems(num.p, mtype, size_t(h.nElems), 1, size_t(h.nElems));
    }
    return InfoMakeMat(mtype, h.complex, int(h.dims.size()), dimsCopy(h.dims), h.nElems, real, imag,
                       0);
}

tInfoMat *InfoGetMatDef(tInfo *inf, const char *key, int type, int columns, tInfoMat *def)
{
    INFO_GUARD;
    tInfoMat *m = InfoGetMat(inf, key, type, columns);
    return m ? m : def;
}
