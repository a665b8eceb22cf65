// Road library, binary digitised files: the big-endian form of a digitised route (a 432-byte
// header of descriptive values, then blocks of points), made from the text form and turned back
// into it, its header query and the reader that fills a road's external-file record. One thread
// per road; nothing here runs per cycle.
#include "road/geometry/RoadDigitised.h"

#include "core/rt/InfoUtils.h"
#include "road/core/ROAD_U8.h"
#include "road/core/Road.h"
#include "road/core/RoadNameTable.h"
#include "road/core/RoadTools.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <strings.h>

namespace {

// Header layout.
enum {
    // Offsets count bytes from the start of the header. The text fields follow each other without
    // gaps: 33 + 8 = 41, 41 + 32 = 73, 73 + 256 = 329, and the last group of three doubles ends at
    // 408 + 24 = 432. Changing one width moves every offset behind it and makes existing files
    // unreadable.
    HdrSize = 432,
    HdrSizeV1 = 368, // a version-1 header ends here
    OffVersion = 8,
    OffOne = 9,
    OffMethod = 10,
    OffSize = 12,
    OffStartDir = 16,
    OffWidthL = 20,
    OffWidthR = 24,
    OffNCols = 28,
    OffColSet = 32,
    OffVersionText = 33,
    OffName = 41,
    OffDescr = 73,
    OffLic = 329,
    OffSmooth = 368,
    OffFr0 = 384,
    OffWGS84 = 408
};
// A block is the word TagBlock, a word with the point count, then that many records.
enum { TagBlock = 0, TagEnd = 5 };
const char Magic[8] = {'D', 'I', 'G', 'R', 'O', 'A', 'D', '\0'};
const char *const Seps = " \t;\n\r";

// ---- big-endian values ----

void putU32(unsigned char *p, uint32_t v)
{
    // The shifts take the highest byte first, whatever the byte order of the machine: 432 is 0x1B0
    // and is stored as 00 00 01 B0.
    for (int i = 0; i < 4; i++) p[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}
uint32_t getU32(const unsigned char *p)
{
    // Each byte is widened before its shift, because a plain unsigned char is promoted to int,
    // where a byte of 128 or more moved up by 24 bits does not fit.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
void putF32(unsigned char *p, float v)
{
    uint32_t u;
    // The bit pattern is copied, not the value converted; a pointer cast instead would break the
    // aliasing rules.
    memcpy(&u, &v, 4);
    putU32(p, u);
}
float getF32(const unsigned char *p)
{
    const uint32_t u = getU32(p);
    float v;
    memcpy(&v, &u, 4);
    return v;
}
void putF64(unsigned char *p, double v)
{
    uint64_t u;
    memcpy(&u, &v, 8);
    // High word first, so that all eight bytes end up in big-endian order; getF64 joins them the
    // same way.
    putU32(p, uint32_t(u >> 32));
    putU32(p + 4, uint32_t(u));
}
double getF64(const unsigned char *p)
{
    const uint64_t u = uint64_t(getU32(p)) << 32 | getU32(p + 4);
    double v;
    memcpy(&v, &u, 8);
    return v;
}
int getI32(const unsigned char *p)
{
    return static_cast<int32_t>(getU32(p));
}
bool readWord(FILE *fp, int *v)
{
    unsigned char b[4];
    // A short read leaves *v as it was; the block loops of the readers end at the end of the file
    // through this result.
    if (fread(b, 1, 4, fp) != 4) return false;
    *v = getI32(b);
    return true;
}
bool writeWord(FILE *fp, int v)
{
    unsigned char b[4];
    putU32(b, uint32_t(v));
    return fwrite(b, 1, 4, fp) == 4;
}

// Bytes of a point record by column set, 0 for a set that does not exist.
int recordSize(int set)
{
    // Sets 0 to 3 are two doubles (16 bytes) and 4 bytes for each float: 20 with z or q alone, 24
    // with both. Of the longer sets 4 and 5 readPoint uses the first 24 bytes. The readers'
    // 40-byte buffers must hold the largest entry of this table.
    static const int Size[] = {16, 20, 20, 24, 32, 40};
    return set >= 0 && set <= 5 ? Size[set] : 0;
}
bool setHasZ(int set)
{
    // Not a bit test, although createBinDigFile composes sets 0 to 3 as 1 for z plus 2 for q: set
    // 4 carries z too.
    return set == 1 || set >= 3;
}
bool setHasQ(int set)
{
    return set >= 2;
}

// Reads and checks a binary header: the header-size field, or ROAD_ERR_EXTF_HEADER; the file is
// then at the start of the body.
int readHeader(FILE *fp, unsigned char h[HdrSize])
{
    // Zeroed first, so that whatever a short version-1 file does not supply reads as 0.
    memset(h, 0, HdrSize);
    // The full 432 bytes are requested before the version is known. For a version-1 file, h can
    // therefore hold body bytes from offset 368 on, and the callers use the later fields only when
    // the size field equals HdrSize.
    const size_t n = fread(h, 1, HdrSize, fp);
    if (n < HdrSizeV1 || memcmp(h, Magic, 8) != 0) return ROAD_ERR_EXTF_HEADER;
    const int version = h[OffVersion];
    if (version != 1 && version != 2) return ROAD_ERR_EXTF_HEADER;
    if (version == 2 && n < HdrSize) return ROAD_ERR_EXTF_HEADER;
    const int size = getI32(h + OffSize);
    // A negative size field passes this test and is returned as it is; the callers take any
    // negative result as a refusal.
    if (size == 428 || size > HdrSize) return ROAD_ERR_EXTF_HEADER;
    if (recordSize(h[OffColSet]) == 0) return ROAD_ERR_EXTF_HEADER;
    // The read above may have gone past a version-1 header into the points, so the position is set
    // explicitly.
    if (fseek(fp, version == 1 ? HdrSizeV1 : HdrSize, SEEK_SET) != 0) return ROAD_ERR_EXTF_HEADER;
    return size;
}

// A text field of the header into a NUL-terminated string of at most size-1 characters.
void copyField(char *dst, const unsigned char *src, int size)
{
    // The last byte of the field is given up for the terminator: a 32-byte name yields at most 31
    // characters.
    memcpy(dst, src, size_t(size - 1));
    dst[size - 1] = '\0';
}

// One line of up to 1023 characters without its line end; false at the end of the file.
bool readNextLine(FILE *fp, char buf[1024])
{
    // A longer line comes back in pieces, the next call going on in its middle. Both passes over
    // the body in createBinDigFile use this function, so they split lines alike and the point
    // count matches the records.
    if (!fgets(buf, 1024, fp)) return false;
    size_t n = strlen(buf);
    if (n > 0 && buf[n - 1] == '\n') buf[--n] = '\0';
    // The order matters: once the newline is gone, the carriage return of a "\r\n" ending is the
    // last character.
    if (n > 0 && buf[n - 1] == '\r') buf[--n] = '\0';
    return true;
}

// Whether a body line holds a point (lines without a token and comments are skipped).
bool isPointLine(const char *line)
{
    const char *t = line + strspn(line, Seps);
    return *t && *t != '#';
}

// The next token of *text (separators skipped) as a number as a whole into *v; false when
// there is none or it is no number ("90deg" is none).
bool nextNumber(const char **text, double *v)
{
    // Lets readTextHeader hand over the missing rest of a key without a value; the result is then
    // simply false.
    if (!*text) return false;
    const char *t = *text + strspn(*text, Seps);
    const size_t len = strcspn(t, Seps);
    // An overlong token is refused, not cut, since a cut number would be a different value.
    if (len == 0 || len >= 64) return false;
    char token[64];
    memcpy(token, t, len);
    token[len] = '\0';
    *text = t + len;
    return iTextNumber(token, v) == 1;
}

// count numbers from text into v; false when one is missing or is no number.
bool numbers(const char *text, int count, double *v)
{
    for (int i = 0; i < count; i++)
        if (!nextNumber(&text, &v[i])) return false;
    return true;
}

// Appends text to a NUL-terminated field of size bytes, cut at its end.
void appendField(unsigned char *field, int size, const char *text)
{
    char *f = reinterpret_cast<char *>(field);
    // Needs a terminator inside the field; the zeroed header and the cut below keep one there.
    const size_t have = strlen(f);
    if (have + 1 >= size_t(size)) return;
    // strncat writes its own terminator beyond the count, hence the - 1: an 8-byte field holding 5
    // characters takes 2 more.
    strncat(f, text, size_t(size) - 1 - have);
}
void setField(unsigned char *field, int size, const char *text)
{
    // The whole field is cleared, so that no tail of a longer earlier value remains behind a
    // shorter one.
    memset(field, 0, size_t(size));
    appendField(field, size, text);
}

// Reads the header lines into h; the line that ended them is left in line. 0, or -1 for a file
// that ends first or a key without its values.
int readTextHeader(FILE *fp, unsigned char *h, char line[1024])
{
    bool haveTxt = false;
    while (readNextLine(fp, line)) {
        if (line[0] != '#') {
            // A # marks a header line only in the first column. Lines of blanks are passed over;
            // any other line ends the header and stays in line, where createBinDigFile parses it
            // as the column line.
            if (line[strspn(line, " \t")] == '\0') continue;
            return 0;
        }
        const char *key = line + 1 + strspn(line + 1, Seps);
        const size_t keyLen = strcspn(key, Seps);
        if (keyLen == 0) continue;
        // One separator is skipped, so a text value keeps any further leading blanks. Null means
        // that the key ends the line.
        const char *rest = key[keyLen] ? key + keyLen + 1 : nullptr;
        auto is = [&](const char *k) {
            // The length is compared as well because key is not terminated at its end; a key
            // "NAMES" does not match "NAME".
            return strlen(k) == keyLen && strncmp(key, k, keyLen) == 0;
        };
        double v[3];
        if (is("NAME") || is("VERSION") || is("TXT") || is("LIC")) {
            if (!rest) return -1;
            if (is("NAME"))
                setField(h + OffName, 32, rest);
            else if (is("VERSION"))
                setField(h + OffVersionText, 8, rest);
            else if (is("LIC"))
                setField(h + OffLic, 32, rest);
            else {
                // Several TXT lines add up: "a" and "b" become "a\nb", which roadConvertBin2Ascii
                // splits into two TXT lines again. The flag, not the field's content, decides, so
                // an empty first line keeps its line break.
                if (haveTxt) appendField(h + OffDescr, 256, "\n");
                appendField(h + OffDescr, 256, rest);
                haveTxt = true;
            }
        } else if (is("STARTDIR") || is("WIDTHLEFT") || is("WIDTHRIGHT")) {
            if (!numbers(rest, 1, v)) return -1;
            putF32(h + (is("STARTDIR")    ? OffStartDir
                        : is("WIDTHLEFT") ? OffWidthL
                                          : OffWidthR),
                   float(v[0]));
        } else if (is("SMOOTH")) {
            if (!numbers(rest, 3, v)) return -1;
            for (int i = 0; i < 3; i++) putF32(h + OffSmooth + 4 * i, float(v[i]));
        } else if (is("GCS_FR0") || is("GCS_WGS84")) {
            if (!numbers(rest, 3, v)) return -1;
            for (int i = 0; i < 3; i++)
                putF64(h + (is("GCS_FR0") ? OffFr0 : OffWGS84) + 8 * i, v[i]);
        } else if (is("GCS_MODE")) {
            if (!rest) return -1;
            char name[64] = {};
            const char *r = rest + strspn(rest, Seps);
            // At most 63 characters are copied into the zeroed array, which leaves the terminator
            // in place.
            memcpy(name, r, std::min(strcspn(r, Seps), sizeof name - 1));
            if (!*name) return -1;
            // An unknown method name is not an error: the mode stays -1 and is stored as byte
            // 0xff, the value for no projection.
            int mode = -1;
            for (int m = 0; m < 3; m++)
                if (strcasecmp(name, RoadGCSMode2Str(m)) == 0) mode = m;
            h[OffMethod] = static_cast<unsigned char>(static_cast<signed char>(mode));
        }
    }
    // The file ended before a column line appeared.
    return -1;
}

bool writePoint(FILE *fp, int set, const double *xyzq)
{
    unsigned char b[24];
    // Two doubles, then z, then q as floats; readPoint depends on this order. The buffer's 24
    // bytes are the record of set 3, the largest that createBinDigFile composes.
    putF64(b, xyzq[0]);
    putF64(b + 8, xyzq[1]);
    int n = 16;
    if (setHasZ(set)) putF32(b + n, float(xyzq[2])), n += 4;
    if (setHasQ(set)) putF32(b + n, float(xyzq[3])), n += 4;
    return fwrite(b, 1, size_t(n), fp) == size_t(n);
}

// x, y, z, q of a point record of the column set.
void readPoint(const unsigned char *b, int set, double v[4])
{
    v[0] = getF64(b);
    v[1] = getF64(b + 8);
    v[2] = v[3] = 0;
    // Sets 1 and 2 both have a single float at byte 16; only the set number tells whether it is
    // elevation or slope.
    if (set == 1) v[2] = getF32(b + 16);
    if (set == 2) v[3] = getF32(b + 16);
    if (set >= 3) v[2] = getF32(b + 16), v[3] = getF32(b + 20);
}

} // namespace

// ---- text to binary ----

int createBinDigFile(FILE *tf, FILE *bf, float startDir, const float widths[2], const char *version,
                     const char *name, const char *text, const char *lic)
{
    // Every return goes through here, so both files are closed on success and failure alike and
    // the caller must not close them again.
    auto done = [&](int rc) {
        fclose(tf);
        fclose(bf);
        return rc;
    };
    unsigned char h[HdrSize] = {};
    memcpy(h, Magic, 8);
    h[OffVersion] = 2;
    h[OffOne] = 1;
    h[OffMethod] = 0xff; // -1: no projection
    putU32(h + OffSize, HdrSize);
    // Marks the smoothing values as absent until a SMOOTH line overwrites them;
    // roadConvertBin2Ascii writes them only when the first is not negative.
    putF32(h + OffSmooth, -1.0f);
    char line[1024];
    if (readTextHeader(tf, h, line) != 0) return done(-1);
    // The arguments are applied after the header lines have been read, so that they win over the
    // file's own values.
    if (version && *version) setField(h + OffVersionText, 8, version);
    if (name && *name) setField(h + OffName, 32, name);
    if (text && *text) setField(h + OffDescr, 256, text);
    if (lic && *lic) setField(h + OffLic, 32, lic);
    if (startDir >= 0) putF32(h + OffStartDir, startDir);
    if (widths && widths[0] >= 0) putF32(h + OffWidthL, std::fabs(widths[0]));
    if (widths && widths[1] >= 0) putF32(h + OffWidthR, std::fabs(widths[1]));

    // The column line.
    const char *p = line + strspn(line, " \t");
    if (*p != ':') return done(-1);
    int col[4] = {-1, -1, -1, -1}; // x, y, z, q
    int nCols = 0;
    // At most eight columns, the size of the value array v below.
    for (const char *t = p + 1; nCols < 8;) {
        t += strspn(t, Seps);
        const size_t len = strcspn(t, Seps);
        if (len == 0) break;
        const std::string_view n(t, len);
        const int c = n == "x"                   ? 0
                      : n == "y"                 ? 1
                      : n == "z"                 ? 2
                      : n == "q" || n == "slope" ? 3
                                                 : -1;
        // The first unknown name ends the list and the columns behind it are ignored: ": x y foo
        // z" gives two columns and set 0.
        if (c < 0) break;
        // Holds the position in the line, so the order of columns is free: ": y x z" gives col =
        // {1, 0, 2, -1} and set 1.
        col[c] = nCols++;
        t += len;
    }
    if (col[0] < 0 || col[1] < 0) return done(-1);
    const int set = (col[2] >= 0 ? 1 : 0) + (col[3] >= 0 ? 2 : 0);
    putU32(h + OffNCols, uint32_t(nCols));
    h[OffColSet] = static_cast<unsigned char>(set);

    // The point count stands before the records in the binary file, so the body is read twice:
    // once to count, then again from this position to write.
    const long body = ftell(tf);
    int count = 0;
    while (readNextLine(tf, line))
        if (isPointLine(line)) count++;
    if (body < 0 || fseek(tf, body, SEEK_SET) != 0) return done(-1);

    bool ok =
        fwrite(h, 1, HdrSize, bf) == HdrSize && writeWord(bf, TagBlock) && writeWord(bf, count);
    while (ok && readNextLine(tf, line)) {
        if (!isPointLine(line)) continue;
        // The values in column order up to the line's end; text where a number belongs refuses
        // the conversion.
        double v[8] = {};
        const char *t = line;
        for (int c = 0; c < nCols && ok; c++) {
            t += strspn(t, Seps);
            // A line may end early, also by a trailing comment; the values it does not give stay
            // 0.
            if (!*t || *t == '#') break;
            ok = nextNumber(&t, &v[c]);
        }
        if (!ok) break;
        const double xyzq[4] = {v[col[0]], v[col[1]], col[2] >= 0 ? v[col[2]] : 0,
                                col[3] >= 0 ? v[col[3]] : 0};
        ok = writePoint(bf, set, xyzq);
    }
    ok = ok && writeWord(bf, TagEnd) && fseek(bf, 0, SEEK_SET) == 0 &&
         fwrite(h, 1, HdrSize, bf) == HdrSize;
    return done(ok ? 0 : -1);
}

int roadCreateBinDigFile(const char *textName, const char *binName, float startDir,
                         const float widths[2], const char *version, const char *name,
                         const char *text, const char *lic)
{
    FILE *tf = textName ? ROAD_U8_fopen(textName, "r") : nullptr;
    if (!tf) {
        RoadLogErr(1, "ERROR: Opening ASCII-DigFile for reading");
        return ROAD_ERR_EXTF_READ;
    }
    FILE *bf = binName ? ROAD_U8_fopen(binName, "wb") : nullptr;
    if (!bf) {
        RoadLogErr(1, "ERROR: Opening File for binary writing");
        // createBinDigFile is not reached on this path, so the text file has to be closed here.
        fclose(tf);
        return ROAD_ERR_EXTF_READ;
    }
    return createBinDigFile(tf, bf, startDir, widths, version, name, text, lic);
}

// ---- reading into the road ----

int roadReadBinDigFile(tRoadInst *road, FILE *fp, tRoadExtFile *f)
{
    unsigned char h[HdrSize];
    const int size = readHeader(fp, h);
    if (size < 0) return ROAD_ERR_EXTF_HEADER;
    // A file that names its projection holds positions of a geographic frame, as a
    // latitude/longitude text file does.
    if (size == HdrSize && static_cast<signed char>(h[OffMethod]) >= 0) road->GeoData = 1;
    const int set = h[OffColSet], recSize = recordSize(set);
    const bool hasZ = setHasZ(set), hasQ = setHasQ(set);
    // Distances are compared as squares, which saves a root for each point.
    const double d = road->RoutePointDist, d2 = d * d;
    f->nPoints = 0;
    bool lastDropped = false, anyDropped = false;
    double minD2 = 1e300, dropZ = 0, dropQ = 0, last[2] = {0, 0};
    int tag, n, rc = 0;
    unsigned char b[40];
    while (rc == 0 && readWord(fp, &tag)) {
        if (tag != TagBlock) continue;
        if (!readWord(fp, &n)) break;
        for (int j = 0; rc == 0 && j < n && fread(b, 1, size_t(recSize), fp) == size_t(recSize);
             j++) {
            double v[4];
            readPoint(b, set, v);
            const int k = f->nPoints;
            // One test covers all four values, since a NaN or an infinity in any of them carries
            // into the sum.
            if (!std::isfinite(v[0] + v[1] + v[2] + v[3])) {
                roadLog(road, ROAD_ERR_FAILED, ROAD_MSG_ERROR,
                        "Reading ext. file - point %d: detected NaN or Inf entry", k);
                rc = -1;
                break;
            }
            if (!roadExtFileReserve(f, k)) {
                rc = ROAD_ERR_MEMORY;
                break;
            }
            double rel[2] = {0, 0};
            if (k == 0) {
                f->origin[0] = v[0], f->origin[1] = v[1];
                f->z0 = hasZ ? v[2] : 0;
            } else {
                rel[0] = v[0] - f->origin[0], rel[1] = v[1] - f->origin[1];
            }
            // The point is stored in slot k before it is decided whether it stays. If it is
            // dropped, nPoints does not grow and the next point overwrites the slot.
            f->points[2 * k] = rel[0], f->points[2 * k + 1] = rel[1];
            const double dx = rel[0] - last[0], dy = rel[1] - last[1], dd = dx * dx + dy * dy;
            // Measured from the last kept point, not from the previous one: with d = 1 and points
            // at 0, 0.4, 1.2 and 1.5 m along a line, 0.4 is dropped, 1.2 is kept and 1.5 is
            // dropped.
            if (k > 0 && dd < d2) {
                lastDropped = anyDropped = true;
                minD2 = std::fmin(minD2, dd);
                dropZ = v[2], dropQ = v[3];
                continue;
            }
            lastDropped = false;
            if (hasZ) rc = roadExtFDataAdd(road, &f->data[ROAD_EXTF_Z], k, v[2]);
            if (rc == 0 && hasQ) rc = roadExtFDataAdd(road, &f->data[ROAD_EXTF_Q], k, v[3]);
            last[0] = rel[0], last[1] = rel[1];
            f->nPoints = k + 1;
        }
    }
    if (rc == 0 && anyDropped) {
        if (lastDropped) {
            // The route must keep its end point even when it is too close to its predecessor. Its
            // coordinates still lie in slot k, so raising the count brings them back; only z and q
            // were held aside. In the example above, 1.5 becomes the last point.
            const int k = f->nPoints++;
            if (hasZ) rc = roadExtFDataAdd(road, &f->data[ROAD_EXTF_Z], k, dropZ);
            if (rc == 0 && hasQ) rc = roadExtFDataAdd(road, &f->data[ROAD_EXTF_Q], k, dropQ);
        }
        roadLog(
            road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
            "Reading ext. file - number of dig. points reduced (detected min. dist %fm, allowed "
            "%fm)",
            std::sqrt(minD2), d);
    }
    return rc;
}

// ---- binary to text ----

int roadConvertBin2Ascii(const char *binName, const char *textName)
{
    FILE *bf = binName ? ROAD_U8_fopen(binName, "rb") : nullptr;
    if (!bf) return ROAD_ERR_EXTF_READ;
    unsigned char h[HdrSize];
    const int size = readHeader(bf, h);
    if (size < 0) {
        fclose(bf);
        return ROAD_ERR_EXTF_HEADER;
    }
    FILE *tf = textName ? ROAD_U8_fopen(textName, "w") : nullptr;
    if (!tf) {
        fclose(bf);
        return ROAD_ERR_EXTF_READ;
    }
    char name[32], version[8], descr[256];
    copyField(name, h + OffName, 32);
    copyField(version, h + OffVersionText, 8);
    copyField(descr, h + OffDescr, 256);
    fputs("#\n", tf);
    if (*name) fprintf(tf, "# NAME %s\n", name);
    if (*version) fprintf(tf, "# VERSION %s\n", version);
    if (*descr) {
        fputs("# TXT ", tf);
        for (int i = 0; i < 256 && descr[i]; i++) {
            if (descr[i] == '\n') {
                fputs("\n# TXT ", tf);
            } else if (descr[i] == '\\' && i < 255 && descr[i + 1] == 'n') {
                fputs("\n# TXT ", tf);
                i++;
            } else {
                fputc(descr[i], tf);
            }
        }
        fputs("\n#\n", tf);
    }
    fprintf(tf, "# Datei: '%s' <-- '%s'\n#\n", textName, binName);
    fprintf(tf, "# STARTDIR %.3f\n# WIDTHLEFT %.3f\n# WIDTHRIGHT %.3f\n", getF32(h + OffStartDir),
            getF32(h + OffWidthL), getF32(h + OffWidthR));
    // With any other size field the projection and smoothing bytes are not taken as values.
    if (size == HdrSize) {
        const int method = static_cast<signed char>(h[OffMethod]);
        if (method >= 0) {
            // The inner # becomes part of the key, so readTextHeader does not match this line when
            // the text is converted back.
            fprintf(tf, "# #GCS_MODE %s\n", RoadGCSMode2Str(method));
            fprintf(tf, "# GCS_FR0 %.3f %.3f %.3f\n", getF64(h + OffFr0), getF64(h + OffFr0 + 8),
                    getF64(h + OffFr0 + 16));
            fprintf(tf, "# #GCS_WGS84 %.5f %.5f %.5f\n", getF64(h + OffWGS84),
                    getF64(h + OffWGS84 + 8), getF64(h + OffWGS84 + 16));
        }
        if (getF32(h + OffSmooth) >= 0)
            fprintf(tf, "# SMOOTH %.2f %.2f %.2f\n", getF32(h + OffSmooth),
                    getF32(h + OffSmooth + 4), getF32(h + OffSmooth + 8));
    }
    const int set = h[OffColSet], recSize = recordSize(set);
    static const char *const Columns[] = {": x y\n", ": x y z\n", ": x y q\n", ": x y z q\n"};
    if (set <= 3) fputs(Columns[set], tf);
    int tag, n;
    unsigned char b[40];
    bool more = true;
    while (more && readWord(bf, &tag) && tag != TagEnd) {
        if (tag != TagBlock) continue;
        if (!readWord(bf, &n)) break;
        for (int j = 0; j < n; j++) {
            // A short record ends the outer loop as well; the points written so far remain in the
            // text file.
            if (fread(b, 1, size_t(recSize), bf) != size_t(recSize)) {
                more = false;
                break;
            }
            fprintf(tf, "%.6f %.6f", getF64(b), getF64(b + 8));
            // The first float is z or q depending on the set, in the order the column line names
            // them.
            if (set > 0) fprintf(tf, " %.4f", getF32(b + 16));
            if (set > 2) fprintf(tf, " %.4f", getF32(b + 20));
            fputc('\n', tf);
        }
    }
    fclose(bf);
    // Buffered text may reach the disk only at the close, so a failed write can show up here.
    return fclose(tf) == 0 ? 0 : ROAD_ERR_EXTF_READ;
}

// ---- header query ----

int RoadGetBinFileInfo(const char *binName, tRoadBinFileInfo *info)
{
    *info = tRoadBinFileInfo{};
    FILE *bf = binName ? ROAD_U8_fopen(binName, "rb") : nullptr;
    if (!bf) return ROAD_ERR_EXTF_READ;
    unsigned char h[HdrSize];
    const int size = readHeader(bf, h);
    int tag = -1, n = 0;
    // Without a block directly behind the header nPoints stays 0 and the query still succeeds.
    if (size >= 0 && readWord(bf, &tag) && tag == TagBlock && readWord(bf, &n)) info->nPoints = n;
    fclose(bf);
    if (size < 0) return ROAD_ERR_EXTF_HEADER;
    copyField(info->name, h + OffName, 32);
    copyField(info->version, h + OffVersionText, 8);
    copyField(info->description, h + OffDescr, 256);
    info->startDir = getF32(h + OffStartDir);
    info->widthLeft = getF32(h + OffWidthL);
    info->widthRight = getF32(h + OffWidthR);
    if (size == HdrSize) {
        info->gcsMode = static_cast<signed char>(h[OffMethod]);
        for (int i = 0; i < 3; i++) {
            info->gcsFr0[i] = getF64(h + OffFr0 + 8 * i);
            info->gcsWGS84[i] = getF64(h + OffWGS84 + 8 * i);
            info->smooth[i] = getF32(h + OffSmooth + 4 * i);
        }
    } else {
        info->gcsMode = -1;
        // Negative means absent, the same mark that createBinDigFile writes when there is no
        // SMOOTH line.
        info->smooth[0] = -1;
    }
    return 0;
}
