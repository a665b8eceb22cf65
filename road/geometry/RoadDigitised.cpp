// Road library, digitised route files: the kind of a data file, the road's table of loaded
// files (each loaded once, shared by every File segment naming it) and the text reader with its
// thinning of points closer than the road's minimum distance and of width values that hardly
// change. One thread per road; nothing here runs per cycle.
#include "road/geometry/RoadDigitised.h"

#include "core/rt/InfoUtils.h"
#include "road/core/ROAD_U8.h"
#include "road/core/Road.h"
#include "road/core/RoadGCS.h"
#include "road/core/RoadTools.h"
#include "road/geometry/RoadKMLFile.h"
#include "road/geometry/RoadSpline.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

// The line end characters are among the separators, so a token never carries one. strtok_r takes a
// run of separators as one: "1;;3" has two values, not an empty one in the middle.
const char *const Seps = " \t;\n\r";

// Compares from the last point on, and case counts: "a.b.kml" ends with ".kml", "a.KML" does not.
bool endsWith(const char *name, const char *ending)
{
    const char *dot = strrchr(name, '.');
    return dot && strcmp(dot, ending) == 0;
}

// The column slot of a header name, -1 for a name that is not used.
int columnSlot(const char *name)
{
    // The row number is the slot in the map of isASCII, and readAsciiDigFile picks its columns by
    // these numbers. Names in one row share a slot, so x and lat both fill slot 0. Reordering the
    // rows would mix up the columns.
    static const char *const Names[][2] = {{"x", "lat"},    {"y", "long"},   {"z", nullptr},
                                           {"q", "slope"},  {"wl", nullptr}, {"wr", nullptr},
                                           {"ml", nullptr}, {"mr", nullptr}};
    for (int i = 0; i < 8; i++)
        for (const char *n : Names[i])
            if (n && strcmp(n, name) == 0) return i;
    return -1;
}

// Pointer and counts are reset together, so the record can still be passed to roadDeleteExtFile,
// and a count of 0 tells that it has no points.
void freePoints(tRoadExtFile *f)
{
    free(f->points);
    f->points = nullptr;
    f->pointCap = f->nPoints = 0;
}

// Takes the address of the owner's pointer to set it to null, which lets the same list be freed
// again without harm.
void freeList(tRoadExtFData **list)
{
    if (!*list) return;
    free((*list)->e);
    free(*list);
    *list = nullptr;
}

// The width thinning of one side: a value goes into the list where it changes by more than
// 5 cm, where it changes faster than 0.25 m per metre (then the value before the change too),
// and at least every 50 m.
struct tWidthThin {
    double stored = 0;   // the value put into the list last
    double previous = 0; // the value at the kept point before
    int lastIdx = 0;     // the index of the list's last entry
    double run = 0;      // distance along the points since that entry [m]

    int start(tRoadInst *road, tRoadExtFData **list, double w)
    {
        stored = previous = w;
        lastIdx = 0;
        run = 0;
        return roadExtFDataAdd(road, list, 0, w);
    }
    // d is the distance from the kept point before and has to be above 0; the reader drops
    // coinciding points before it calls this.
    int kept(tRoadInst *road, tRoadExtFData **list, int k, double d, double w)
    {
        // With 3.5 before, 3.2 now and d of 1 m the change is 0.3 m per metre: steep. The list
        // then gets 3.5 at k - 1 and 3.2 at k, which confines the step to this one interval.
        const bool steep = std::fabs(previous - w) / d > 0.25;
        int rc = 0;
        // The comparison is with the value stored last, not the one before, so slow drift adds up:
        // after 3.50, the widths 3.52 and 3.54 are passed over and 3.56 is stored. The distance is
        // tested at points: with points 30 m apart an unchanged width is stored again after 60 m.
        if (std::fabs(stored - w) > 0.05 || steep || run + d > 50) {
            // If the list already ends at k - 1, a second entry with the same index would follow;
            // the test prevents that.
            if (steep && k - 1 != lastIdx) rc = roadExtFDataAdd(road, list, k - 1, previous);
            if (rc == 0) rc = roadExtFDataAdd(road, list, k, w);
            lastIdx = k;
            run = 0;
            stored = w;
        } else {
            run += d;
        }
        previous = w;
        return rc;
    }
};

// Logs the error, frees the points: -1.
int readFailed(tRoadInst *road, tRoadExtFile *f, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    roadLogV(road, ROAD_ERR_FAILED, ROAD_MSG_ERROR, fmt, ap);
    va_end(ap);
    // Just the points go here. Value lists read so far stay in the record until roadAddExtFile
    // deletes it as a whole.
    freePoints(f);
    return -1;
}

// lat/long/elevation => x, y, z in the road's frame, giving the road a transverse Mercator
// projection round the point when it has none yet; 0 or -1.
int convertLL(tRoadInst *road, double v[3])
{
    // v is input and output, so the geographic values are copied first; the second attempt below
    // needs them unchanged.
    const double lle[3] = {v[0], v[1], v[2]};
    // A negative result leads to setting a projection and trying once more. After that has worked
    // for the first point of a file, the later ones convert here with the same projection.
    if (Roadlle2xyz(road, lle, v) >= 0) return 0;
    tRoadGCSProjection proj{};
    proj.Method = ROAD_GCS_PROJ;
    proj.ProjString = GCSCreateProjString("TMerc", lle[0], lle[1]);
    for (int i = 0; i < 3; i++) proj.RefPointLLE[i] = lle[i];
    const int rc = proj.ProjString ? RoadSetGCSProjection(road, &proj) : -1;
    free(proj.ProjString);
    if (rc != 0) return -1;
    return Roadlle2xyz(road, lle, v) >= 0 ? 0 : -1;
}

// Reads a KML file's first route into the record, thinned by the road's minimum distance.
int readKML(tRoadInst *road, const char *name, tRoadExtFile *f)
{
    tRoadKMLRoutes *routes = roadReadKMLFile(road, name);
    if (!routes) return -1;
    tRoadKMLRoute *r = routes->routes[0];
    const int before = r->n;
    const double minDist = road->RoutePointDist;
    roadKMLRouteMinDistReduction(r, minDist);
    if (r->n < before) {
        if (road->Mode & ROAD_MODE_EDIT)
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                    "Reading KML file - number of dig. points reduced (detected min. dist greater "
                    "than %fm)",
                    minDist);
        else
            RoadLogWarn(1, "%snumber of dig. points reduced (detected min. dist greater than %fm))",
                        RoadGetErrorMsgPrefix(road), minDist);
    }
    int rc = 0;
    // The count is passed as an index, which reserves a little more than the points need.
    if (!roadExtFileReserve(f, r->n)) rc = ROAD_ERR_MEMORY;
    for (int i = 0; rc == 0 && i < r->n; i++) {
        // The coordinates are taken over as they are and the record's origin stays at the 0 it was
        // allocated with, whereas readAsciiDigFile stores points relative to the first one.
        f->points[2 * i] = r->p[i].x;
        f->points[2 * i + 1] = r->p[i].y;
        rc = roadExtFDataAdd(road, &f->data[ROAD_EXTF_Z], i, r->p[i].z);
    }
    if (rc == 0) {
        f->nPoints = r->n;
        f->z0 = r->n > 0 ? r->p[0].z : 0;
    }
    roadDeleteKMLFile(&routes);
    return rc;
}

} // namespace

// ---- lines ----

char *nextLine(FILE *fp, char *buf)
{
    // buf has to hold at least 4096 bytes, as no size is passed. Null means end of file; a blank
    // line comes back as an empty string.
    if (!fp || !fgets(buf, 4096, fp)) return nullptr;
    size_t n = strlen(buf);
    if (n > 0 && buf[n - 1] == '\n') buf[--n] = '\0';
    if (n > 0 && buf[n - 1] == '\r') buf[--n] = '\0';
    return buf;
}

// Returns 0 for a line, 1 at the end of the file and -1 on an error. Unlike nextLine it keeps the
// line end in the text and handles lines of greater length by enlarging the caller's buffer, which
// the caller frees.
int roadReadNextLine(FILE *fp, int *size, char **buf)
{
    if (!fp || !size || !buf) return -1;
    if (!*buf || *size < 2) {
        const int want = *size < 256 ? 256 : *size;
        char *b = static_cast<char *>(realloc(*buf, size_t(want)));
        if (!b) return -1;
        *buf = b;
        *size = want;
    }
    int len = 0;
    (*buf)[0] = '\0';
    // Each round appends at len. A line of 600 characters in a buffer of 256 is read in three
    // pieces, with the size going to 512 and then 1024.
    while (fgets(*buf + len, *size - len, fp)) {
        len += int(strlen(*buf + len));
        if (len > 0 && (*buf)[len - 1] == '\n') return 0;
        if (len < *size - 1) return 0; // the last line, without line end
        // Bounds the size so that the doubling below stays within an int.
        if (*size > (1 << 29)) return -1;
        char *b = static_cast<char *>(realloc(*buf, size_t(*size) * 2));
        if (!b) return -1;
        *buf = b;
        *size *= 2;
    }
    // A last line without line end that just filled the buffer arrives here with len above 0 and
    // still counts as a line.
    return len > 0 ? 0 : 1;
}

// ---- kinds ----

int roadGetDataFileType(const char *fileName)
{
    if (!fileName) return ROAD_DF_UNKNOWN;
    // A known ending decides alone, without opening the file or checking that it exists; other
    // names are judged by content.
    if (endsWith(fileName, ".kml")) return ROAD_DF_KML;
    if (endsWith(fileName, ".crg")) return ROAD_DF_CRG;
    if (endsWith(fileName, ".rd5")) return ROAD_DF_RD5;
    if (endsWith(fileName, ".xodr")) return ROAD_DF_XODR;
    char *found = nullptr;
    if (!RoadCheckPath(fileName, &found)) return ROAD_DF_UNKNOWN;
    FILE *fp = ROAD_U8_fopen(found, "rb");
    free(found);
    if (!fp) return ROAD_DF_UNKNOWN;
    char head[32];
    const size_t n = fread(head, 1, sizeof head, fp);
    int kind = ROAD_DF_UNKNOWN;
    // Eight bytes are compared for seven letters, so the zero after the tag has to be in the file
    // too.
    if (n >= 8 && memcmp(head, "DIGROAD", 8) == 0) {
        kind = ROAD_DF_BINARY;
    } else {
        rewind(fp);
        int map[8], nCols;
        isASCII(fp, map, &kind, &nCols);
    }
    fclose(fp);
    return kind;
}

// Returns 1 for a header with both coordinates, 0 when the header or a coordinate is missing and a
// negative code when there is no line to look at. The file is left just behind the line examined,
// where readAsciiDigFile goes on with the data.
int isASCII(FILE *fp, int map[8], int *kind, int *nCols)
{
    for (int i = 0; i < 8; i++) map[i] = -1;
    *nCols = 0;
    char buf[4096];
    const char *p = nullptr;
    while (fgets(buf, sizeof buf, fp)) {
        p = buf + strspn(buf, " \t");
        if (*p != '\0' && *p != '\n' && *p != '#') break;
        p = nullptr;
    }
    if (!p) return ROAD_ERR_EXTF_NOHEADER;
    if (*p != ':') return 0;
    int lastCoord = -1; // 0: x or y named last, 1: lat or long
    char *save = nullptr;
    int col = 0;
    // The column number also advances over unused names: ": x foo y" puts x in column 0 and y in
    // column 2, with nCols at 3. Columns after the eighth are not looked at.
    for (char *t = strtok_r(const_cast<char *>(p + 1), Seps, &save); t && col < 8;
         t = strtok_r(nullptr, Seps, &save), col++) {
        const int slot = columnSlot(t);
        if (slot < 0) continue;
        map[slot] = col;
        if (slot <= 1) lastCoord = (strcmp(t, "lat") == 0 || strcmp(t, "long") == 0) ? 1 : 0;
    }
    *nCols = col;
    // *kind keeps its value when no coordinate is named, which is how roadGetDataFileType ends
    // with the unknown kind.
    if (lastCoord >= 0) *kind = lastCoord == 1 ? ROAD_DF_ASCII_LL : ROAD_DF_ASCII_XY;
    return map[0] >= 0 && map[1] >= 0 && map[0] != map[1] ? 1 : 0;
}

int readAsciiDigFile(tRoadInst *road, FILE *fp, tRoadExtFile *f)
{
    f->nPoints = 0;
    if (!roadExtFileReserve(f, 15)) return ROAD_ERR_MEMORY;
    int map[8], nCols;
    const int hdr = isASCII(fp, map, &f->kind, &nCols);
    if (hdr < 0) return ROAD_ERR_EXTF_NOHEADER;
    if (hdr == 0)
        return readFailed(
            road, f, "Reading external file - failed, no columns of x and y (or lat and long)");
    const bool ll = f->kind == ROAD_DF_ASCII_LL;
    if (ll) road->GeoData = 1;
    const double minDist = road->RoutePointDist;
    const bool hasZ = map[2] >= 0, hasQ = map[3] >= 0;
    const bool hasW[2] = {map[4] >= 0, map[5] >= 0};
    tRoadExtFData **zl = &f->data[ROAD_EXTF_Z], **ql = &f->data[ROAD_EXTF_Q];
    tRoadExtFData **wl[2] = {&f->data[ROAD_EXTF_WL], &f->data[ROAD_EXTF_WR]};
    tWidthThin thin[2];
    // Lives across the lines: a column missing from a short line keeps the value of the line
    // before.
    double cur[8] = {};
    double last[2] = {0, 0};  // the point kept last, relative to the origin
    double lastW[2] = {0, 0}; // the widths of the last line read
    bool lastDropped = false, anyDropped = false;
    double droppedZ = 0, droppedQ = 0, minDropped = 1e300;
    char buf[4096];
    int lineNo = 0, rc = 0;
    while (rc == 0 && nextLine(fp, buf)) {
        // Counts from the line after the header and includes blank and comment lines.
        lineNo++;
        char *save = nullptr;
        char *t = strtok_r(buf, Seps, &save);
        if (!t || *t == '#') continue;
        // The line's values in column order (a comment ends them); each is a number as a
        // whole: "5o.133" is no 5.
        for (int c = 0; t && c < nCols && *t != '#'; c++, t = strtok_r(nullptr, Seps, &save))
            if (iTextNumber(t, &cur[c]) != 1)
                return readFailed(road, f,
                                  "Reading external file - data line %d: '%s' is not a number",
                                  lineNo, t);
        for (int c = 0; c < nCols; c++)
            if (!std::isfinite(cur[c]))
                return readFailed(road, f,
                                  "Reading external file - data line %d: detected NaN or Inf entry",
                                  lineNo);
        double v[3] = {cur[map[0]], cur[map[1]], hasZ ? cur[map[2]] : 0};
        const double q = hasQ ? cur[map[3]] : 0;
        const double w[2] = {hasW[0] ? cur[map[4]] : 0, hasW[1] ? cur[map[5]] : 0};
        // Converted before anything is compared or stored, so origin, distances and thinning work
        // in the road's frame and not in degrees.
        if (ll && convertLL(road, v) != 0) {
            freePoints(f);
            return -1;
        }
        // Remembered before it is known whether the point is kept, so that the end of the route
        // gets the width of the last line read.
        lastW[0] = w[0], lastW[1] = w[1];
        const int k = f->nPoints;
        if (k == 0) {
            // The first point becomes the origin and is stored as 0, 0. Elevations are not
            // shifted; z0 repeats the first one.
            f->origin[0] = v[0], f->origin[1] = v[1];
            f->z0 = v[2];
            f->points[0] = f->points[1] = 0;
            if (hasZ) rc = roadExtFDataAdd(road, zl, 0, v[2]);
            if (rc == 0 && hasQ) rc = roadExtFDataAdd(road, ql, 0, q);
            for (int side = 0; side < 2; side++)
                if (rc == 0 && hasW[side]) rc = thin[side].start(road, wl[side], w[side]);
            f->nPoints = 1;
            continue;
        }
        if (!roadExtFileReserve(f, k)) {
            rc = ROAD_ERR_MEMORY;
            break;
        }
        const double rel[2] = {v[0] - f->origin[0], v[1] - f->origin[1]};
        // Written to slot k before the decision. A dropped point stays there until the next line
        // overwrites it, and if no line follows, the step after the loop takes it over as the last
        // point.
        f->points[2 * k] = rel[0], f->points[2 * k + 1] = rel[1];
        const double dx = rel[0] - last[0], dy = rel[1] - last[1], d = std::hypot(dx, dy);
        // The distance counts from the point kept last: at a minimum of 1 m, points at 0, 0.6 and
        // 1.2 m lose just the middle one. The second test catches coinciding points when the
        // minimum is 0, which also keeps d above 0 for the width thinning.
        if (d < minDist || (std::fabs(dx) <= 1e-9 && std::fabs(dy) <= 1e-9)) {
            lastDropped = anyDropped = true;
            droppedZ = v[2], droppedQ = q;
            minDropped = std::fmin(minDropped, d);
            continue;
        }
        lastDropped = false;
        if (hasZ) rc = roadExtFDataAdd(road, zl, k, v[2]);
        if (rc == 0 && hasQ) rc = roadExtFDataAdd(road, ql, k, q);
        for (int side = 0; side < 2; side++)
            if (rc == 0 && hasW[side]) rc = thin[side].kept(road, wl[side], k, d, w[side]);
        last[0] = rel[0], last[1] = rel[1];
        f->nPoints = k + 1;
    }
    if (rc != 0) {
        freePoints(f);
        return rc;
    }
    if (anyDropped) {
        if (lastDropped) {
            // The end of the file is always a point of the route.
            const int k = f->nPoints++;
            if (hasZ) rc = roadExtFDataAdd(road, zl, k, droppedZ);
            if (rc == 0 && hasQ) rc = roadExtFDataAdd(road, ql, k, droppedQ);
        }
        if (road->Mode & ROAD_MODE_EDIT)
            roadLog(
                road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                "Reading external file - number of dig. points reduced (detected min. dist %fm, "
                "allowed %fm)",
                minDropped, minDist);
        else
            RoadLogWarn(1,
                        "%snumber of dig. points reduced (detected min. dist %.2fm, allowed %.2fm)",
                        RoadGetErrorMsgPrefix(road), minDropped, minDist);
    }
    // Each width list has to reach the last point, however little the width changed; the index
    // test avoids a second entry there.
    const int lastK = f->nPoints - 1;
    for (int side = 0; rc == 0 && side < 2; side++)
        if (hasW[side] && lastK > 0 && thin[side].lastIdx != lastK)
            rc = roadExtFDataAdd(road, wl[side], lastK, lastW[side]);
    if (rc != 0) {
        freePoints(f);
        return rc;
    }
    if (f->nPoints < 2)
        return readFailed(road, f, "Reading external file - failed, not enough points");
    // Also catches a file that repeats one point: the first is kept, the last is taken over as the
    // end, and the length is 0. Point 0 is at 0, 0, so the second point alone gives the length.
    if (f->nPoints == 2) {
        const double len = std::hypot(f->points[2], f->points[3]);
        if (len < 0.5)
            return readFailed(
                road, f,
                "Reading external file - failed, length (%gm) too short (min. length: "
                "0.5m)",
                len);
    }
    void *p = realloc(f->points, sizeof(double) * 2 * size_t(f->nPoints));
    if (p) f->points = static_cast<double *>(p), f->pointCap = f->nPoints;
    return 0;
}

// ---- records ----

bool roadExtFileReserve(tRoadExtFile *f, int k)
{
    // k is the index about to be written, and one slot beyond it stays spare. With a capacity of
    // 32, index 30 fits and index 31 doubles it to 64. On failure the old points remain valid.
    if (k + 1 < f->pointCap) return true;
    int cap = f->pointCap > 0 ? 2 * f->pointCap : 16;
    while (cap <= k + 1) cap *= 2;
    void *p = realloc(f->points, sizeof(double) * 2 * size_t(cap));
    if (!p) return false;
    f->points = static_cast<double *>(p);
    f->pointCap = cap;
    return true;
}

// Creates the list with its first entry. Entries are appended as they come, so callers pass rising
// indices. If the entries cannot grow, the whole list is freed and the pointer becomes null.
int roadExtFDataAdd(tRoadInst *, tRoadExtFData **list, int idx, double value)
{
    if (!*list) {
        auto *l = static_cast<tRoadExtFData *>(calloc(1, sizeof(tRoadExtFData)));
        if (!l) return ROAD_ERR_MEMORY;
        l->aux[0] = l->aux[1] = -999.0; // unset
        *list = l;
    }
    tRoadExtFData *l = *list;
    if (l->n + 1 >= l->cap) {
        const int cap = l->cap > 0 ? 2 * l->cap : 16;
        void *e = realloc(l->e, sizeof(tRoadExtFDataEntry) * size_t(cap));
        if (!e) {
            freeList(list);
            return ROAD_ERR_MEMORY;
        }
        l->e = static_cast<tRoadExtFDataEntry *>(e);
        l->cap = cap;
    }
    l->e[l->n++] = {idx, value};
    return 0;
}

// ---- the road's table ----

tRoadExtFile *roadGetExtFile(tRoadInst *road, int idx)
{
    if (!road || idx < 0 || idx >= road->ExtFileSlots.Cap) return nullptr;
    return road->ExtFileSlots.Slot[idx];
}

// Copes with a record in any state of loading, since members not yet filled are null from calloc.
// road may be null for a record that is in no table.
void roadDeleteExtFile(tRoadInst *road, tRoadExtFile *f)
{
    if (!f) return;
    if (road) roadSlotsRemove(road->ExtFileSlots, f);
    free(f->fileName);
    free(f->points);
    free(f->s);
    for (tRoadExtFData *&l : f->data) freeList(&l);
    free(f);
}

void roadDeleteExtFiles(tRoadInst *road)
{
    // Runs over the capacity and not the number of files, because slots may be empty; a null slot
    // returns at once.
    for (int i = 0; i < road->ExtFileSlots.Cap; i++)
        roadDeleteExtFile(road, road->ExtFileSlots.Slot[i]);
    roadSlotsFree(road->ExtFileSlots);
}

// Returns the slot index, 0 or above, or a negative error code. A file already in the table is
// found by its resolved path and is not read again.
int roadAddExtFile(tRoadInst *road, const char *fileName)
{
    if (!road) return ROAD_ERR_ROAD;
    char *found = nullptr;
    if (!fileName || !RoadCheckPath(fileName, &found)) return ROAD_ERR_EXTF_NOTFOUND;
    for (int i = 0; i < road->ExtFileSlots.Cap; i++) {
        const tRoadExtFile *f = road->ExtFileSlots.Slot[i];
        if (!f) continue;
        roadLog(road, 0, ROAD_MSG_DEBUG, "check existing file[%d] %s vs %s  flags %d", i,
                f->fileName, found, -1);
        if (strcmp(f->fileName, found) == 0) {
            free(found);
            return i;
        }
    }
    const int kind = roadGetDataFileType(found);
    if (kind == ROAD_DF_UNKNOWN) {
        free(found);
        return ROAD_ERR_EXTF_KIND;
    }
    FILE *fp = ROAD_U8_fopen(found, "rb");
    if (!fp) {
        free(found);
        return ROAD_ERR_EXTF_OPEN;
    }
    auto *f = static_cast<tRoadExtFile *>(calloc(1, sizeof(tRoadExtFile)));
    if (!f) {
        fclose(fp);
        free(found);
        return ROAD_ERR_MEMORY;
    }
    f->kind = kind;
    int rc;
    switch (kind) {
    case ROAD_DF_KML:
        // The KML reader opens the file by name itself; fp is used by the binary and the text
        // reader.
        rc = readKML(road, found, f) != 0 ? ROAD_ERR_EXTF_READ : 0;
        break;
    case ROAD_DF_CRG:
    case ROAD_DF_RD5:
    case ROAD_DF_XODR:
        rc = ROAD_ERR_EXTF_UNSUPPORTED;
        break;
    case ROAD_DF_BINARY:
        rc = roadReadBinDigFile(road, fp, f) != 0 ? ROAD_ERR_EXTF_READ : 0;
        break;
    default:
        rc = readAsciiDigFile(road, fp, f) != 0 ? ROAD_ERR_EXTF_READ : 0;
        break;
    }
    fclose(fp);
    // A reader may succeed without delivering a point, and the arc length below needs points.
    if (rc == 0 && f->nPoints == 0) rc = ROAD_ERR_EXTF_UNSUPPORTED;
    if (rc == 0) {
        f->s = roadGetSParametrizationForXY(f->nPoints, f->points, 0, 5, nullptr, nullptr);
        if (!f->s) rc = ROAD_ERR_EXTF_UNSUPPORTED;
    }
    for (tRoadExtFData *&l : f->data) {
        if (rc != 0 || !l) continue;
        // Spare capacity is given back. The empty list is treated apart, since realloc with size 0
        // need not return a block; if shrinking fails, the larger block simply stays.
        if (l->n == 0) {
            freeList(&l);
        } else if (void *e = realloc(l->e, sizeof(tRoadExtFDataEntry) * size_t(l->n))) {
            l->e = static_cast<tRoadExtFDataEntry *>(e);
            l->cap = l->n;
        }
    }
    // Relies on the error codes being negative: the test below tells a failure from a slot index
    // by the sign alone.
    int idx = rc;
    if (rc == 0 && (idx = roadSlotsAdd(road->ExtFileSlots, f)) < 0) idx = ROAD_ERR_EXTF_UNSUPPORTED;
    if (idx < 0) {
        free(found);
        roadDeleteExtFile(road, f);
        return idx;
    }
    // The record takes over the path just here. Set earlier, it would be freed twice on the
    // failure path, once as found and once by roadDeleteExtFile.
    f->fileName = found;
    return idx;
}
