// Parameter-file writer: turns a handle back into text. Untouched lines are written with their
// raw text byte for byte; changed and added lines (and every line of a 1000-dialect handle) are
// written from their parsed fields in the 1001 dialect, so they read back to the same values.
// A file is replaced only by a whole new text: a failed write leaves the old file as it was.
#include "infofile/Info_Internal.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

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

// Writes all n bytes to fd; false with errno on failure (a short write counts as one).
static bool writeAll(int fd, const char *p, size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = ENOSPC;
            return false;
        }
        p += w;
        n -= (size_t)w;
    }
    return true;
}

// A new file "<prefix><6 random characters>~" for the text to go to first, created exclusively
// with the permission bits that a file created under its final name would get. -1 with errno.
static int createTemp(const std::string &prefix, std::string *tmp)
{
    static const char chars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static uint64_t seed; // callers hold the library's lock
    seed ^= (uint64_t)getpid() << 32 ^ (uint64_t)time(nullptr);
    for (int attempt = 0; attempt < 100; ++attempt) {
        *tmp = prefix;
        for (int i = 0; i < 6; ++i) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            tmp->push_back(chars[(seed >> 33) % (sizeof chars - 1)]);
        }
        tmp->push_back('~');
        int fd = infoOpen(tmp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Gives the new file the old one's owner, group and permission bits, as far as the process may
// set them (else the file is the writer's, as a copy that an editor saves is).
static void keepAttributes(int fd, const struct stat &old)
{
    if (fchown(fd, old.st_uid, old.st_gid) != 0) (void)!fchown(fd, (uid_t)-1, old.st_gid);
    (void)!fchmod(fd, old.st_mode & 0777); // fails only where files have no permission bits
}

// Writes the whole file and makes it durable; false with errno. The descriptor is closed.
static bool fillAndClose(int fd, const char *data, size_t n)
{
    bool ok = writeAll(fd, data, n) && fsync(fd) == 0;
    int err = errno;
    if (close(fd) != 0 && ok) ok = false, err = errno;
    errno = err;
    return ok;
}

// Writes data over the regular file path in place, for a directory that takes no new file. The
// room for the whole text is taken (size limit checked, disk space reserved) before the first
// byte is overwritten, so that a full disk or a size limit leaves the old text as it was.
// false with errno.
static bool overwrite(const std::string &path, const char *data, size_t n)
{
    struct rlimit lim;
    if (getrlimit(RLIMIT_FSIZE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY && n > lim.rlim_cur) {
        errno = EFBIG;
        return false;
    }
    // O_NONBLOCK: should a FIFO have taken the file's place, the open fails instead of waiting.
    int fd = infoOpen(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) ok = false, errno = EINVAL;
    // (a file system that cannot reserve space is written without)
    if (ok && n > 0 && fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, (off_t)n) != 0)
        ok = errno == EOPNOTSUPP || errno == ENOSYS;
    ok = ok && writeAll(fd, data, n) && ftruncate(fd, (off_t)n) == 0 && fsync(fd) == 0;
    int err = errno;
    if (close(fd) != 0 && ok) ok = false, err = errno;
    errno = err;
    return ok;
}

// Writes data to the regular file (or new file) name so that it holds either its old content or
// all of the new one: the text goes to a file beside it, which replaces it only once written,
// synced and closed without error. A disk that fills up or a size limit thus leaves the old file
// as it was instead of cut off. A symbolic link stays and the file it names is replaced.
// -1 with errno; the temporary file is gone then.
static int replaceFile(const char *name, const char *data, size_t n)
{
    std::string path = name;
    struct stat st;
    if (lstat(name, &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char *real = realpath(name, nullptr)) {
            path = real;
            free(real);
        } else { // a dangling link: the file it names is created, as an open would
            char target[PATH_MAX];
            ssize_t k = readlink(name, target, sizeof target - 1);
            if (k > 0) {
                target[k] = '\0';
                size_t slash = path.find_last_of('/');
                path = target[0] == '/' || slash == std::string::npos
                           ? std::string(target)
                           : path.substr(0, slash + 1) + target;
            }
        }
    }
    bool exists = infoStat(path.c_str(), &st) == 0;
    // A file the process may not write was refused when it was written in place: so it still is.
    if (exists && infoAccess(path.c_str(), W_OK) != 0) return -1;

    std::string tmp;
    int fd = createTemp(path + ".", &tmp);
    if (fd < 0 && errno == ENAMETOOLONG) { // no room for the suffix in the file's own name
        size_t slash = path.find_last_of('/');
        fd = createTemp(
            slash == std::string::npos ? ".info." : path.substr(0, slash + 1) + ".info.", &tmp);
    }
    if (fd < 0 && exists && (errno == EACCES || errno == EPERM)) {
        // A directory that takes no new file, holding a file that may be written: the file can
        // only be written in place, as it always was here.
        return overwrite(path, data, n) ? 0 : -1;
    }
    if (fd < 0) return -1;
    if (exists) keepAttributes(fd, st);
    bool ok = fillAndClose(fd, data, n);
    if (ok && rename(tmp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        int err = errno;
        unlink(tmp.c_str());
        errno = err;
        return -1;
    }
    return 0;
}

static int writeTo(tInfo *inf, const char *name, bool v1)
{
    InfoErrno = 0;
    char *fn = strdup(name);
    free(inf->FileName);
    inf->FileName = fn;

    bool stdStream = strcmp(name, "stdout") == 0 || strcmp(name, "stderr") == 0;
    if (!stdStream) {
        // Only a regular file is written: opening a FIFO for writing would wait for a reader.
        struct stat st;
        if (infoStat(name, &st) == 0 && !S_ISREG(st.st_mode)) {
            infoSetErr(InfoErr_BadFileName);
            return -1;
        }
    }
    tInfoArray *out = render(inf, v1);
    bool ok;
    if (stdStream) {
        FILE *fp = name[3] == 'o' ? stdout : stderr;
        // A short write (disk full, quota) must not pass as success: the file would be cut off.
        ok = fwrite(out->Data, 1, out->Count, fp) == (size_t)out->Count;
        ok = fflush(fp) == 0 && ok;
    } else {
        ok = replaceFile(name, (const char *)out->Data, (size_t)out->Count) == 0;
    }
    int err = errno;
    infoArrayRelease(out);
    free(out);
    if (!ok) {
        errno = err;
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
