// Parameter-file reader: locates a file in the data pools, splits it into lines in place and
// classifies the logical lines of both text dialects (1000: header version 1.0 or none; 1001:
// header version 1.1) into free, prefix, value, text key and text lines, following includes.
#include "infofile/Info_Internal.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

// ---- data pools and file suffixes ----

static char **Pools; // NULL-terminated, or NULL before the first set
static int PoolsMaxLen;
static char **Suffixes; // NULL-terminated, or NULL for none
static int SuffixesMaxLen;

static int maxLen(char *const *list)
{
    size_t m = 0;
    for (; list != nullptr && *list != nullptr; ++list) m = std::max(m, strlen(*list));
    return (int)m;
}

void InfoSetDataPools(char *const *pools)
{
    INFO_GUARD;
    if (Pools != nullptr) InfoFreeTxt(Pools);
    Pools = pools != nullptr ? InfoDupTxt(pools) : InfoMakeTxt(0, nullptr);
    PoolsMaxLen = maxLen(Pools);
}

void InfoSetDataPoolsV(const char *first, ...)
{
    INFO_GUARD;
    tInfoListBuilder lb;
    infoLBStart(&lb, 1);
    va_list ap;
    va_start(ap, first);
    for (const char *s = first; s != nullptr; s = va_arg(ap, const char *)) infoLBAdd(&lb, s);
    va_end(ap);
    char **list = infoLBDetach(&lb);
    InfoSetDataPools(list);
    free(list);
}

char *const *InfoGetDataPools()
{
    INFO_GUARD;
    if (Pools == nullptr) Pools = InfoMakeTxt(0, nullptr);
    return Pools;
}

int InfoGetDataPoolsMaxLen()
{
    INFO_GUARD;
    return PoolsMaxLen;
}

void InfoSetFileSuffixes(char *const *suffixes)
{
    INFO_GUARD;
    if (Suffixes != nullptr) InfoFreeTxt(Suffixes);
    Suffixes = suffixes != nullptr ? InfoDupTxt(suffixes) : nullptr;
    SuffixesMaxLen = maxLen(Suffixes);
}

char *const *InfoGetFileSuffixes()
{
    INFO_GUARD;
    return Suffixes;
}

int InfoGetFileSuffixesMaxLen()
{
    INFO_GUARD;
    return SuffixesMaxLen;
}

tInfoIncludeCaps infoIncludeCaps = {InfoMaxIncludeDepth, InfoMaxIncludes, InfoMaxIncludeBytes};

void infoReadCleanup()
{
    if (Pools != nullptr) InfoFreeTxt(Pools);
    if (Suffixes != nullptr) InfoFreeTxt(Suffixes);
    Pools = Suffixes = nullptr;
    PoolsMaxLen = SuffixesMaxLen = 0;
    infoIncludeCaps = {InfoMaxIncludeDepth, InfoMaxIncludes, InfoMaxIncludeBytes};
}

// ---- file look-up ----

// A hit of the look-up: a regular file ends the search; anything else that exists under the name
// (directory, FIFO, device, socket) can never be read as a parameter file, so the search goes on;
// the first such entry is the result only when no regular file is found, so that the reader
// refuses it for its type instead of reporting a missing file.
static char *tryOne(const std::string &path, std::string *other)
{
    struct stat st;
    if (infoStat(path.c_str(), &st) != 0) return nullptr;
    if (S_ISREG(st.st_mode)) return infoStrDup(path.c_str());
    if (other->empty()) *other = path;
    return nullptr;
}

static char *tryPath(const std::string &path, int noSuffix, std::string *other)
{
    if (noSuffix || Suffixes == nullptr || Suffixes[0] == nullptr) return tryOne(path, other);
    for (char **s = Suffixes; *s != nullptr; ++s)
        if (char *found = tryOne(path + *s, other)) return found;
    return nullptr;
}

char *InfoFindInPools(const char *dir, const char *name, int noSuffix)
{
    bool absolute = name[0] == '/' || name[0] == '\\' || (name[0] != '\0' && name[1] == ':');
    std::string other; // first hit that is no regular file
    char *found = nullptr;
    if (dir != nullptr && !absolute)
        found = tryPath(std::string(dir) + "/" + name, noSuffix, &other);
    if (found == nullptr && !absolute && Pools != nullptr && Pools[0] != nullptr) {
        for (char **pool = Pools; *pool != nullptr && found == nullptr; ++pool)
            found = tryPath(std::string(*pool) + "/" + name, noSuffix, &other);
    } else if (found == nullptr) {
        found = tryPath(name, noSuffix, &other);
    }
    if (found == nullptr && !other.empty()) found = infoStrDup(other.c_str());
    return found;
}

char *InfoLocateFile(const char *name, int noSuffix)
{
    INFO_GUARD;
    try {
        return InfoFindInPools(nullptr, name, noSuffix);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// ---- header and splitting ----

// Version of a header line ("#INFOFILE1.1 ..."), 0 when the line is no header.
static int parseHeader(const char *line, size_t len)
{
    len = std::min<size_t>(len, 79);
    std::string_view s(line, len);
    s = s.substr(std::min(s.find_first_not_of(" \t"), s.size()));
    if (s.size() < 10 || s[0] != '#' || strncasecmp(s.data() + 1, "infofile", 8) != 0) return 0;
    s.remove_prefix(9);
    auto digits = [&s](int *v) {
        size_t n = 0;
        long x = 0;
        while (n < s.size() && n < 6 && s[n] >= '0' && s[n] <= '9') x = x * 10 + (s[n++] - '0');
        s.remove_prefix(n);
        *v = (int)x;
        return n > 0;
    };
    int major, minor = 0;
    if (!digits(&major)) return 0;
    if (!s.empty() && s[0] == '.' && s.size() > 1 && s[1] >= '0' && s[1] <= '9') {
        s.remove_prefix(1);
        digits(&minor);
    }
    return major * 1000 + minor;
}

static bool parseLines(tInfo *inf, tInfoLine *start, const struct stat *top);
static void popInclude(tInfo *inf);

void InfoSetReadPoll(tInfo *inf, int (*poll)(void))
{
    INFO_GUARD;
    if (inf != nullptr) inf->ReadPoll = poll;
}

// Lines between two looks at the handle's read poll: a few milliseconds of reading, so that the
// poll costs nothing against the parse and a stop comes soon.
enum { PollLines = 4096 };

// Whether the read is to stop now (line: lines done so far).
static bool pollSaysStop(const tInfo *inf, int line)
{
    return inf->ReadPoll != nullptr && line % PollLines == 0 && inf->ReadPoll() != 0;
}

static int interrupted(tInfo *inf)
{
    infoSetErr(InfoErr_Interrupted);
    infoErrAdd(inf, "Read interrupted", -1, "");
    return -1;
}

// Splits buf[0..len) (owned; room for two more bytes) into lines appended to the handle and,
// in parse mode, classifies them. -1 with InfoErrno 5 for a version above 1001.
// top: status of the file the buffer came from (so that an include of it is seen), or NULL.
static int parseBuffer(tInfo *inf, char *buf, size_t bufSize, size_t len, bool parse,
                       const struct stat *top)
{
    char *p = buf;
    if (len > 2 && memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3, len -= 3;
    char *end = p + len;

    size_t firstLen = 0;
    while (p + firstLen < end && p[firstLen] != '\n' && p[firstLen] != '\r') ++firstLen;
    int version = parseHeader(p, firstLen);
    if (version > 1001) {
        infoBlockPut(buf, bufSize);
        infoSetErr(InfoErr_Version);
        infoErrAdd(inf, "Incompatible infofile / matrix format", -1, "");
        return -1;
    }
    inf->Version = version != 0 ? version : 1000;
    if (len == 0) {
        infoBlockPut(buf, bufSize);
        return 0;
    }
    // A NUL byte is no text: a damaged or binary-edited file, whose line would end there and
    // keep what stands before it ("13<NUL>30" read as 13). The file is refused naming the line.
    if (const char *nul = (const char *)memchr(p, '\0', len)) {
        const long line = 1 + std::count((const char *)p, nul, '\n');
        infoBlockPut(buf, bufSize);
        infoSetErr(InfoErr_FileData);
        char msg[64];
        snprintf(msg, sizeof msg, "NUL byte in line %ld", line);
        infoErrAdd(inf, msg, -1, "");
        return -1;
    }
    try {
        inf->Buffers.push_back({buf, bufSize});
    } catch (const std::bad_alloc &) {
        infoBlockPut(buf, bufSize);
        throw;
    }
    if (end[-1] != '\n') *end++ = '\n';
    *end = '\0';

    tInfoLine *before = inf->Last;
    int lineNo = 0;
    while (p < end) {
        if (pollSaysStop(inf, lineNo + 1)) return interrupted(inf);
        char *nl = (char *)memchr(p, '\n', end - p);
        *nl = '\0';
        if (nl > p && nl[-1] == '\r') nl[-1] = '\0';
        if (++lineNo > 1 || version == 0) {
            tInfoLine *l = infoLineAlloc();
            l->Raw = p;
            l->LineNo = lineNo;
            infoLinkBefore(inf, nullptr, l);
        }
        p = nl + 1;
    }
    if (parse && !parseLines(inf, before != nullptr ? before->Next : inf->First, top))
        return interrupted(inf);
    return 0;
}

// Locates the file (dir: directory of the including file, or NULL), stores the found path as
// the handle's file name and opens it. Returns the descriptor and the file's status, or -1 with
// the handle's one error entry.
static int openFile(tInfo *inf, const char *name, const char *dir, struct stat *st)
{
    infoErrClear(inf);
    InfoErrno = InfoSysErrno = 0;

    char *found = InfoFindInPools(dir, name, 0);
    if (found == nullptr) found = infoStrDup(name);
    free(inf->FileName);
    inf->FileName = found;

    // Opening a FIFO for reading waits for a writer, and opening a device may act on it: only a
    // regular file is opened. The open does not wait (O_NONBLOCK), so a FIFO put in place after
    // the status was taken is caught by the second look at what was opened.
    int fd = -1;
    auto failSys = [&]() {
        infoSetErr(InfoErr_Read);
        infoErrAdd(inf, strerror(InfoSysErrno), -1, "");
        if (fd >= 0) close(fd);
        return -1;
    };
    auto failType = [&]() {
        if (fd >= 0) close(fd);
        infoSetErr(InfoErr_FileType);
        infoErrAdd(inf, "Invalid file type", -1, "");
        return -1;
    };
    if (infoStat(inf->FileName, st) != 0) return failSys();
    if (!S_ISREG(st->st_mode)) return failType();
    fd = infoOpen(inf->FileName, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0 || fstat(fd, st) != 0) return failSys();
    if (!S_ISREG(st->st_mode)) return failType();
    return fd;
}

// Reads the file opened by openFile (and closes it) into the handle; limit > 0 reads at most that
// many bytes.
static int readOpened(tInfo *inf, int fd, const struct stat &st, bool parse, int limit)
{
    size_t size = (size_t)st.st_size;
    if (limit > 0) size = std::min(size, (size_t)limit);
    if (size == 0) {
        close(fd);
        return 0;
    }
    size_t bufSize;
    char *buf;
    try {
        buf = infoBlockGet(size + 2, &bufSize);
    } catch (const std::bad_alloc &) {
        close(fd);
        throw;
    }
    size_t got = 0;
    while (got < size) {
        ssize_t r = read(fd, buf + got, size - got);
        if (r < 0 && errno == EINTR) continue;
        if (r == 0) errno = EIO; // the file got shorter while it was read
        if (r <= 0) break;
        got += (size_t)r;
    }
    if (got < size && limit <= 0) {
        infoSetErr(InfoErr_Read);
        infoErrAdd(inf, strerror(InfoSysErrno), -1, "");
        infoBlockPut(buf, bufSize);
        close(fd);
        return -1;
    }
    close(fd);
    if (parseBuffer(inf, buf, bufSize, got, parse, &st) < 0) return -1;
    return inf->nErrors;
}

// Reads one located file into the handle (see openFile, readOpened).
static int readFile(tInfo *inf, const char *name, const char *dir, bool parse, int limit)
{
    struct stat st;
    int fd = openFile(inf, name, dir, &st);
    return fd < 0 ? -1 : readOpened(inf, fd, st, parse, limit);
}

// A read done by read(), or failed as the system's ENOMEM when memory ran out on its way (the
// whole read's one error entry, line -1, as for a file that cannot be read). The handle keeps
// what was read before: it is to be deleted. NULL handle: no memory for it.
template <class Read>
static int guardedRead(tInfo *inf, Read read)
{
    if (inf == nullptr) {
        errno = ENOMEM;
        infoSetErr(InfoErr_Read);
        return -1;
    }
    try {
        return read();
    } catch (const std::bad_alloc &) {
        infoErrClear(inf);
        while (inf->IncludeStack != nullptr) popInclude(inf); // named in the message otherwise
        errno = ENOMEM;
        infoSetErr(InfoErr_Read);
        infoErrAdd(inf, strerror(ENOMEM), -1, "");
        return -1;
    }
}

int InfoRead(tInfoError **errors, tInfo *inf, const char *name)
{
    INFO_GUARD;
    int r = guardedRead(inf, [&] { return readFile(inf, name, nullptr, true, 0); });
    if (errors != nullptr) *errors = inf != nullptr ? inf->ErrFirst : nullptr;
    if (inf == nullptr) return -1;
    return r < 0 ? -std::max(inf->nErrors, 1) : r;
}

int InfoReadMem(tInfoError **errors, tInfo *inf, const char *buffer, int length)
{
    INFO_GUARD;
    int r = guardedRead(inf, [&] {
        infoErrClear(inf);
        InfoErrno = InfoSysErrno = 0;
        if (inf->FileName == nullptr) inf->FileName = infoStrDup("(memory block)");
        size_t len = length > 0 ? (size_t)length : 0;
        size_t bufSize;
        char *buf = infoBlockGet(len + 2, &bufSize);
        if (len > 0) memcpy(buf, buffer, len);
        return parseBuffer(inf, buf, bufSize, len, true, nullptr);
    });
    if (errors != nullptr) *errors = inf != nullptr ? inf->ErrFirst : nullptr;
    if (inf == nullptr) return -1;
    return r < 0 ? -std::max(inf->nErrors, 1) : inf->nErrors;
}

int InfoReadPart(tInfo *inf, const char *name, int n)
{
    INFO_GUARD;
    int r = guardedRead(inf, [&] { return readFile(inf, name, nullptr, true, n > 0 ? n : 2048); });
    return r < 0 ? -1 : 0;
}

// ---- logical lines ----

static bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Scan state of one logical line. The buffer is process-wide and reused for all lines.
struct tScan {
    int Dialect;   // 1000 or 1001
    bool TextLine; // scanning a text line: no separators
    std::string Buf;
    size_t LastNB; // length up to the last non-blank character
    int Sep;       // last separator: '=', ':', ']' or 0
    size_t KeyEnd, ValStart;
    bool InValue;    // 1001: after '=' nothing separates any more
    bool QuotedKey;  // 1001: key opened by a double quote
    size_t KeyQuote; // length up to the last unescaped quote of a quoted key, 0 none
    bool Stop;       // rest of the logical line is ignored
    bool Unbalanced; // 1000: odd number of quotes on a physical line
    bool NoClose;    // 1001: quoted value without its closing quote
};

static std::string LineBuf; // logical-line buffer, kept between reads

static void put(tScan &s, char c, bool nonBlank)
{
    s.Buf.push_back(c);
    if (nonBlank) s.LastNB = s.Buf.size();
}

// Characters that end a run of ordinary text in each scanning context.
struct tSpecials {
    bool Is[256];
    constexpr tSpecials(const char *chars) : Is{}
    {
        for (; *chars != '\0'; ++chars) Is[(unsigned char)*chars] = true;
    }
};
static constexpr tSpecials Specials1000("\\\"=:["), SpecialsKey1001("\\=:\""),
    SpecialsValue1001("\\");

// Appends the run of ordinary characters from p[i] up to end or the next special one; returns
// where the run ends. Most of a line is such a run, so it is copied in one piece.
static size_t putRun(tScan &s, const char *p, size_t i, size_t end, const tSpecials &sp)
{
    size_t j = i;
    if (&sp == &SpecialsValue1001) { // values have one special character: let memchr find it
        const char *b = i < end ? (const char *)memchr(p + i, '\\', end - i) : nullptr;
        j = b != nullptr ? (size_t)(b - p) : end;
    }
    while (j < end && !sp.Is[(unsigned char)p[j]]) ++j;
    s.Buf.append(p + i, j - i);
    size_t k = j;
    while (k > i && isBlank(p[k - 1])) --k;
    if (k > i) s.LastNB = s.Buf.size() - (j - k);
    return j;
}

static void separator(tScan &s, int c)
{
    s.Buf.resize(s.LastNB); // blanks before a separator are dropped
    if (s.QuotedKey && s.KeyQuote != 0 && s.KeyQuote == s.Buf.size()) s.Buf.pop_back();
    s.KeyEnd = s.ValStart = s.LastNB = s.Buf.size();
    s.Sep = c;
    if (c == ':') s.Stop = true; // text after "key:" is ignored
}

static size_t skipBlanks(const char *p, size_t i, size_t end)
{
    while (i < end && isBlank(p[i])) ++i;
    return i;
}

// Whether a ']' closes the bracket opened before p[i].
static bool closes(const char *p, size_t i, size_t end)
{
    for (; i < end; ++i) {
        if (p[i] == '\\')
            ++i;
        else if (p[i] == ']')
            return true;
    }
    return false;
}

// "[prefix]": blanks after '[' are skipped, blanks before ']' kept, the rest ignored.
static size_t scanBracket(tScan &s, const char *p, size_t i, size_t end, bool escNR)
{
    for (i = skipBlanks(p, i, end); i < end; ++i) {
        char c = p[i];
        if (c == '\\' && i + 1 < end) {
            c = p[++i];
            if (escNR) c = c == 'n' ? '\n' : c == 'r' ? '\r' : c;
            put(s, c, true);
        } else if (c == ']') {
            s.Sep = ']';
            s.KeyEnd = s.Buf.size();
            s.Stop = true;
            return end;
        } else {
            put(s, c, !isBlank(c));
        }
    }
    return i;
}

// Dialect 1000: backslash takes the next character literally, double quotes toggle quoting and
// are dropped; the first separator of each physical line counts. false: unbalanced quotes.
static bool scan1000(tScan &s, const char *p, size_t end)
{
    bool inQ = false, sepHere = false;
    // Once no ']' closes a '[', none closes a later one on this line either (both searches pair
    // backslashes alike): so a line of many '[' costs one search, not one per '['.
    bool unclosed = false;
    auto bracketCloses = [&](size_t i) {
        if (!unclosed && !closes(p, i + 1, end)) unclosed = true;
        return !unclosed;
    };
    for (size_t i = 0; i < end && !s.Stop; ++i) {
        char c = p[i];
        if (c == '\\' && i + 1 < end) {
            put(s, p[++i], true);
        } else if (c == '"') {
            inQ = !inQ;
        } else if (inQ) {
            put(s, c, true);
        } else if (!s.TextLine && !sepHere && (c == '=' || c == ':')) {
            sepHere = true;
            separator(s, c);
            i = skipBlanks(p, i + 1, end) - 1;
        } else if (!s.TextLine && !sepHere && c == '[' && bracketCloses(i)) {
            sepHere = true;
            s.Buf.clear(); // the prefix is what stands between the brackets
            s.LastNB = 0;
            i = scanBracket(s, p, i + 1, end, false) - 1;
        } else {
            put(s, c, !isBlank(c));
            i = putRun(s, p, i + 1, end, Specials1000) - 1;
        }
    }
    if (inQ) s.Unbalanced = true;
    return !inQ;
}

static char unescape1001(char c)
{
    return c == 'n' ? '\n' : c == 'r' ? '\r' : c;
}

// Dialect 1001 value or text: backslash escapes (\n, \r); a leading double quote makes it a
// quoted text that must end with its closing quote at the end of the physical line.
// Returns false when the logical line must not continue.
static bool scanValue1001(tScan &s, const char *p, size_t i, size_t end, size_t n, bool mayQuote)
{
    if (mayQuote && i < n && p[i] == '"') {
        for (++i; i < n; ++i) {
            if (p[i] == '"' && i == n - 1) return false; // closing quote: done, no continuation
            if (p[i] == '\\' && i + 1 < n)
                put(s, unescape1001(p[++i]), true);
            else
                put(s, p[i], true);
        }
        s.NoClose = true;
        return false;
    }
    while (i < end) {
        if (p[i] == '\\' && i + 1 < end) {
            put(s, unescape1001(p[i + 1]), true);
            i += 2;
        } else {
            put(s, p[i], !isBlank(p[i]));
            i = putRun(s, p, i + 1, end, SpecialsValue1001);
        }
    }
    return true;
}

static bool scan1001(tScan &s, const char *p, size_t end, size_t n, bool first)
{
    if (s.TextLine) return scanValue1001(s, p, 0, end, n, first);
    size_t i = 0;
    if (first && !s.InValue) {
        if (p[0] == '[' && closes(p, 1, end)) {
            scanBracket(s, p, 1, end, true);
            return false;
        }
        if (p[0] == '"') s.QuotedKey = true, i = 1;
    }
    if (s.InValue) return scanValue1001(s, p, 0, end, n, false);
    for (; i < end && !s.Stop; ++i) {
        char c = p[i];
        if (c == '\\' && i + 1 < end) {
            put(s, unescape1001(p[++i]), true);
        } else if (c == '=' || c == ':') {
            separator(s, c);
            if (c == ':') return false;
            s.InValue = true;
            return scanValue1001(s, p, skipBlanks(p, i + 1, n), end, n, true);
        } else {
            put(s, c, !isBlank(c));
            if (c == '"' && s.QuotedKey) s.KeyQuote = s.Buf.size();
            i = putRun(s, p, i + 1, end, SpecialsKey1001) - 1;
        }
    }
    return true;
}

// Scans the logical line that starts at l (text after its leading blanks at p) and returns its
// last physical line; continuation lines get their mark.
static tInfoLine *scanLogical(tScan &s, tInfoLine *l, const char *p)
{
    for (bool first = true;; first = false) {
        size_t n = strlen(p);
        size_t bs = 0;
        while (bs < n && p[n - 1 - bs] == '\\') ++bs;
        bool cont = (bs & 1) != 0;
        size_t end = cont ? n - 1 : n;
        bool may = s.Dialect <= 1000 ? scan1000(s, p, end) : scan1001(s, p, end, n, first);
        tInfoLine *next = l->Next;
        if (!cont || !may || s.Stop || next == nullptr || next->LineNo == -1) return l;
        next->Cont = 1;
        l = next;
        p = l->Raw;
        while (isBlank(*p)) ++p;
    }
}

// ---- parsing ----

// Identity of a file: a file reached under two names is still one file.
struct tFileId {
    dev_t Dev;
    ino_t Ino;
    bool operator==(const tFileId &) const = default;
};

// A file being parsed: its identity and its name as found (for the messages of a cycle).
struct tParseFile {
    tFileId Id;
    std::string Name;
};

struct tParse {
    tInfo *Inf;
    std::string Prefix;
    int PrevKind;
    std::string Key;               // full key of the current line, reused from line to line
    bool HasTop;                   // the lines came from a file (not from memory)
    tParseFile Top;                // that file
    std::vector<tParseFile> Chain; // included files being parsed, outermost first
    int nIncludes;                 // include statements acted on in this read
    size_t nIncludedBytes;         // bytes of the files included in this read
    bool Interrupted;              // the read poll stopped the read of an included file
};

static void lineError(tInfo *inf, tInfoLine *l, const char *msg)
{
    infoErrAdd(inf, msg, l->LineNo, l->Raw);
}

static void makeFree(tInfoLine *l)
{
    l->Kind = InfoLine_Free;
    l->Value = nullptr; // written with its raw text
}

// An include stack entry of the name, not yet on the stack.
static tInfoIncl *newInclude(const char *name)
{
    auto *s = (tInfoIncl *)infoAlloc(sizeof(tInfoIncl));
    s->Name = strdup(name);
    if (s->Name == nullptr) {
        free(s);
        throw std::bad_alloc();
    }
    s->Next = nullptr;
    return s;
}

static void freeInclude(tInfoIncl *s)
{
    free(s->Name);
    free(s);
}

static void popInclude(tInfo *inf)
{
    tInfoIncl *s = inf->IncludeStack;
    if (s == nullptr) return;
    inf->IncludeStack = s->Next;
    freeInclude(s);
}

static tFileId fileId(const struct stat &st)
{
    return {st.st_dev, st.st_ino};
}

// Whether the file id (found as name) is one of the files being parsed: then *why says so, as
// "includes itself" when it is the including file, else with the cycle from that file on.
static bool recursion(const tParse &ps, const tFileId &id, const char *name, std::string *why)
{
    std::vector<const tParseFile *> open;
    if (ps.HasTop) open.push_back(&ps.Top);
    for (const tParseFile &f : ps.Chain) open.push_back(&f);
    size_t at = 0;
    while (at < open.size() && !(open[at]->Id == id)) ++at;
    if (at == open.size()) return false;
    if (at + 1 == open.size()) {
        *why = "Recursive include of '" + std::string(name) + "': the file includes itself";
        return true;
    }
    *why = "Recursive include: include cycle: ";
    for (size_t i = at; i < open.size(); ++i) *why += open[i]->Name + " -> ";
    *why += name;
    return true;
}

// "!include" at l: reads the named file and splices its lines in behind the statement.
static void include(tParse &ps, tInfoLine *l, const char *after)
{
    tInfo *inf = ps.Inf;
    std::string name;
    const char *q = strchr(after, '"');
    bool closed = false;
    if (q != nullptr) {
        for (++q; *q != '\0'; ++q) {
            if (*q == '\\' && q[1] != '\0')
                name.push_back(*++q);
            else if (*q == '"') {
                closed = true;
                break;
            } else
                name.push_back(*q);
        }
    }
    if (!closed) {
        lineError(inf, l, "Invalid include statement");
        makeFree(l);
        return;
    }
    auto refuse = [&](const char *msg) {
        infoSetErr(InfoErr_FileData);
        lineError(inf, l, msg);
        makeFree(l);
    };

    // Files that include each other more than once multiply: each of 26 files including the
    // next twice makes 2^26 reads. The count bounds that however the includes are arranged (and
    // however often a file's own "!pop" lines empty the include stack); it is checked before
    // the look-up, so that a file of include lines of missing files costs no more either.
    char msg[640];
    if (ps.nIncludes >= infoIncludeCaps.Count) {
        snprintf(msg, sizeof msg, "Include not read: too many includes in one read (more than %d)",
                 infoIncludeCaps.Count);
        refuse(msg);
        return;
    }
    if ((int)ps.Chain.size() >= infoIncludeCaps.Depth) {
        snprintf(msg, sizeof msg, "Include not read: include depth above %d",
                 infoIncludeCaps.Depth);
        refuse(msg);
        return;
    }
    ps.nIncludes++;

    // Includes are looked up beside the top file (then in the data pools).
    std::string dir = ".";
    if (const char *fn = inf->FileName) {
        const char *slash = nullptr;
        for (const char *c = fn; *c != '\0'; ++c)
            if ((*c == '/' || *c == '\\') && c[1] != '\0') slash = c;
        if ((fn[0] == '/' || fn[0] == '\\') && fn[1] == '\0')
            dir = fn;
        else if (slash != nullptr && slash > fn)
            dir.assign(fn, slash - fn);
        else if (slash == fn)
            dir.assign(fn, 1);
    }

    // The file is known by its status before it is read: an include of a file being read, or
    // one past the bound of included text, costs no read.
    // The temporary handle goes however this ends (a throw for want of memory among them).
    struct tTmp {
        tInfo *H;
        ~tTmp() { InfoDelete(H); }
    } guard{InfoNew()};
    tInfo *tmp = guard.H;
    if (tmp == nullptr) throw std::bad_alloc();
    tmp->ReadPoll = inf->ReadPoll;
    struct stat st;
    int fd = openFile(tmp, name.c_str(), dir.c_str(), &st);
    const char *refusal = nullptr; // why a file that opened is not read
    std::string why; // a refusal too long for msg
    if (fd >= 0) {
        if (recursion(ps, fileId(st), tmp->FileName, &why)) {
            // an include that reaches back to a file being read would never end
            refusal = why.c_str();
        } else if ((size_t)st.st_size > infoIncludeCaps.Bytes - ps.nIncludedBytes) {
            snprintf(msg, sizeof msg,
                     "Include not read: too much included text in one read (more than %zu bytes)",
                     infoIncludeCaps.Bytes);
            refusal = msg;
        }
    }
    if (refusal != nullptr) {
        close(fd);
        refuse(refusal);
        return;
    }
    if (fd < 0) {
        // The statement's own name says which file is missing; the reason stays with it.
        const char *reason = tmp->ErrFirst != nullptr ? tmp->ErrFirst->Msg : "";
        if (InfoErrno == InfoErr_Read && InfoSysErrno == ENOENT)
            why = "included file '" + name + "' not found (" + reason + ")";
        else
            why = "included file '" + name + "' cannot be read: " + reason;
        lineError(inf, l, why.c_str());
        makeFree(l);
        return;
    }
    if (readOpened(tmp, fd, st, false, 0) < 0) {
        // A stop is the whole read's, said once at its end; other failures are the line's.
        ps.Interrupted = InfoErrno == InfoErr_Interrupted;
        const char *reason = tmp->ErrFirst != nullptr ? tmp->ErrFirst->Msg : "Include failed";
        // A line number of the included file's own names that file.
        if (InfoErrno == InfoErr_FileData) why = "included file '" + name + "' cannot be read: " + reason;
        if (!ps.Interrupted) lineError(inf, l, why.empty() ? reason : why.c_str());
        makeFree(l);
        return;
    }
    ps.nIncludedBytes += (size_t)st.st_size;
    ps.Chain.push_back({fileId(st), tmp->FileName});

    // What the splice needs is had first: once lines move over, nothing may fail.
    char *emptyRaw = infoArenaDup(inf, "", 0);
    inf->Buffers.reserve(inf->Buffers.size() + tmp->Buffers.size());
    tInfoIncl *incl = newInclude(tmp->FileName);
    tInfoLine *marker = nullptr;
    try {
        marker = infoLineAlloc();
        marker->Raw = infoArenaDup(inf, "!pop", 4);
    } catch (const std::bad_alloc &) {
        if (marker != nullptr) infoLineFree(marker);
        freeInclude(incl);
        throw;
    }
    marker->LineNo = -1;
    infoLinkBefore(tmp, nullptr, marker);
    for (tInfoLine *t = tmp->First, *next, *after = l; t != nullptr; t = next) {
        next = t->Next;
        infoLinkAfter(inf, after, t);
        after = t;
    }
    tmp->First = tmp->Last = nullptr;
    inf->Buffers.insert(inf->Buffers.end(), tmp->Buffers.begin(), tmp->Buffers.end());
    tmp->Buffers.clear();
    incl->Next = inf->IncludeStack;
    inf->IncludeStack = incl;

    l->Kind = InfoLine_Free;
    l->Raw = emptyRaw;
    l->Value = nullptr;
}

// Directive line ("!include", "!pop"); returns the line to go on with.
static tInfoLine *directive(tParse &ps, tInfoLine *l)
{
    const char *raw = l->Raw;
    size_t w = strcspn(raw, " \t");
    if (strncmp(raw, "!include", std::min<size_t>(w, 9)) == 0) {
        include(ps, l, raw + w);
        ps.PrevKind = InfoLine_Free;
        return l->Next;
    }
    if (strncmp(raw, "!pop", std::min<size_t>(w, 5)) == 0) {
        tInfoLine *next = l->Next;
        popInclude(ps.Inf);
        ps.PrevKind = 0;
        if (l->LineNo != -1) {
            // Written in the file: the line stays, so that the file is written back as it was
            // read (without it, indented lines after it would join the text above it).
            l->Kind = InfoLine_Free;
            l->Value = l->Raw;
            return next;
        }
        if (!ps.Chain.empty()) ps.Chain.pop_back();
        infoUnlink(ps.Inf, l); // the end marker of an include
        infoLineFree(l);
        return next;
    }
    lineError(ps.Inf, l, "Unknown line type.");
    l->Kind = InfoLine_Unknown;
    ps.PrevKind = 0;
    return l->Next;
}

enum { MaxKeyLen = 511 };

static void bindKey(tParse &ps, tInfoLine *l, const std::string &key)
{
    tInfo *inf = ps.Inf;
    tInfoKeyNode *n = infoMakeNode(inf, key.data(), key.size(), -1, 0);
    if (n->Line != nullptr) lineError(inf, l, "Duplicate key."); // the new line wins
    n->Line = l;
    l->Key = infoArenaDup(inf, key.data(), key.size());
}

// Classifies the lines from start on; false when the read poll stopped it.
static bool parseLines(tInfo *inf, tInfoLine *start, const struct stat *top)
{
    tParse ps{};
    ps.Inf = inf;
    ps.HasTop = top != nullptr;
    if (top != nullptr) ps.Top = {fileId(*top), inf->FileName != nullptr ? inf->FileName : ""};
    tScan s{};
    s.Dialect = inf->Version <= 1000 ? 1000 : 1001;
    s.Buf.swap(LineBuf);
    if (s.Buf.capacity() < 87) s.Buf.reserve(87);

    int done = 0;
    for (tInfoLine *l = start; l != nullptr;) {
        if (ps.Interrupted || pollSaysStop(inf, ++done)) {
            ps.Interrupted = true;
            break;
        }
        const char *p = l->Raw;
        size_t nb = 0;
        bool tab = false;
        while (isBlank(p[nb])) tab |= p[nb++] == '\t';
        p += nb;
        bool indented = tab || nb >= 4;

        bool textLine = (ps.PrevKind == InfoLine_TextKey || ps.PrevKind == InfoLine_Text) &&
                        indented && l->LineNo != -1;
        if (!textLine && (l->LineNo == -1 || *p == '!')) {
            l = directive(ps, l);
            continue;
        }
        if (!textLine && (*p == '#' || *p == '\0')) {
            l->Kind = InfoLine_Free;
            l->Value = l->Raw;
            ps.PrevKind = InfoLine_Free;
            l = l->Next;
            continue;
        }

        s.Buf.clear();
        s.TextLine = textLine;
        s.LastNB = s.KeyEnd = s.ValStart = s.KeyQuote = 0;
        s.Sep = 0;
        s.InValue = s.QuotedKey = s.Stop = s.Unbalanced = s.NoClose = false;
        tInfoLine *last = scanLogical(s, l, p);
        if (s.Sep != ']') s.Buf.resize(s.LastNB);

        if (s.Unbalanced) lineError(inf, l, "Unbalanced double quotes.");
        if (s.NoClose) lineError(inf, l, "No closing double quotes.");

        if (textLine) {
            l->Kind = InfoLine_Text;
            l->Value = infoArenaDup(inf, s.Buf.data(), s.Buf.size());
            l->HasRef = (unsigned char)infoHasRef(l->Value);
            if (s.Buf.find_first_not_of(" \t") == std::string::npos) l->Flags |= InfoFlag_Reformat;
        } else if (s.Sep == ']' && s.Buf[0] == '.') {
            // A key that begins with '.' is relative in every look-up, so keys under such a
            // prefix could be listed but never found.
            lineError(inf, l, "Unknown line type.");
            l->Kind = InfoLine_Unknown;
            ps.Prefix.clear();
        } else if (s.Sep == ']') {
            l->Kind = InfoLine_Prefix;
            ps.Prefix.assign(s.Buf, 0, std::min<size_t>(s.KeyEnd, MaxKeyLen));
            l->Key = infoArenaDup(inf, ps.Prefix.data(), ps.Prefix.size());
            if (!ps.Prefix.empty()) infoMakeNode(inf, ps.Prefix.data(), ps.Prefix.size(), -1, 0);
        } else if (s.Sep == '=' || s.Sep == ':') {
            std::string &key = ps.Key;
            if (s.Buf[0] == '.')
                key.assign(ps.Prefix).append(s.Buf, 0, s.KeyEnd);
            else
                key.assign(s.Buf, 0, s.KeyEnd);
            if (s.KeyEnd == 0) {
                lineError(inf, l, "Unknown line type.");
                l->Kind = InfoLine_Unknown;
            } else if (s.Buf[0] == '.' && ps.Prefix.empty()) {
                lineError(inf, l, "Subkey, but no prefix defined.");
                l->Kind = InfoLine_Free;
                l->Value = l->Raw;
            } else {
                if (s.Buf[0] != '.' && key.compare(0, ps.Prefix.size(), ps.Prefix) != 0)
                    ps.Prefix.clear();
                if (key.size() > MaxKeyLen) key.resize(MaxKeyLen);
                bindKey(ps, l, key);
                if (s.Sep == '=') {
                    l->Kind = InfoLine_Value;
                    l->Value =
                        infoArenaDup(inf, s.Buf.data() + s.ValStart, s.Buf.size() - s.ValStart);
                    l->HasRef = (unsigned char)infoHasRef(l->Value);
                } else {
                    l->Kind = InfoLine_TextKey;
                }
            }
        } else {
            lineError(inf, l, "Unknown line type.");
            l->Kind = InfoLine_Unknown;
        }
        ps.PrevKind = l->Kind;
        l = last->Next;
    }
    s.Buf.swap(LineBuf);
    return !ps.Interrupted;
}
