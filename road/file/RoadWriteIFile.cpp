// Road file writer: the road-wide keys, then every section in the writer's fixed order through
// the section table, into a parameter-file handle or a file; the writer's formatter and the key
// writers that the section writers share. An entry that cannot be written is warned about by
// name and makes the write fail. Runs on the caller's thread; nothing here runs per cycle.
#include "road/file/RoadFile.h"

#include "infofile/Info.h"
#include "road/core/Road.h"
#include "road/file/RoadFile_Internal.h"
#include "road/core/RoadMarkerType.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// A growing text: *buf of *cap bytes, len characters used.
struct tOut {
    // Buf and Cap point at the caller's own variables, so a block that grew or moved while
    // formatting is seen by the caller, who also frees it.
    char **Buf;
    int *Cap;
    int Len;
    bool Failed = false;
    // Makes room for extra characters and the closing zero. The size doubles until it fits: with
    // 1000 characters used and 100 to come, 1101 bytes are needed and 1024 become 2048. A null
    // buffer is allocated even when its capacity would do.
    bool reserve(int extra)
    {
        if (Len + extra + 1 <= *Cap && *Buf) return true;
        int cap = *Cap > 0 ? *Cap : 1024;
        while (cap < Len + extra + 1) cap *= 2;
        void *p = roadMemRealloc(*Buf, cap, 1);
        if (!p) return Failed = true, false;
        *Buf = static_cast<char *>(p);
        *Cap = cap;
        return true;
    }
    void add(const char *s, size_t n)
    {
        if (!reserve(int(n))) return;
        memcpy(*Buf + Len, s, n);
        Len += int(n);
        (*Buf)[Len] = '\0';
    }
    void add(const char *s) { add(s, strlen(s)); }
    void addf(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        // vsnprintf uses its argument list up, so the measuring call gets ap and the writing call
        // the copy aq.
        va_list ap, aq;
        va_start(ap, fmt);
        va_copy(aq, ap);
        const int n = vsnprintf(nullptr, 0, fmt, ap);
        va_end(ap);
        if (n > 0 && reserve(n)) {
            vsnprintf(*Buf + Len, size_t(n) + 1, fmt, aq);
            Len += n;
        }
        va_end(aq);
    }
};

// The formatter into out from its current end.
int format(tOut &out, const char *fmt, va_list ap)
{
    // Counting stops at two, as just the difference between one percent sign and more matters. A
    // "%%" counts as two.
    int percents = 0;
    for (const char *p = fmt; *p && percents < 2; p++) percents += *p == '%';
    const bool single = percents == 1;
    // An empty format, or a lone "%s" with an empty text, still has to yield a terminated string
    // and not a null buffer.
    if (!out.reserve(0)) return -1;
    (*out.Buf)[out.Len] = '\0';
    for (const char *p = fmt; *p; p++) {
        if (*p != '%') {
            out.add(p, 1);
            continue;
        }
        // One letter follows the percent sign, with no width or precision. The letters are not
        // printf's: d and D take a double, and integers go with i.
        const char k = *++p;
        if (!k) {
            out.add("%");
            break;
        }
        switch (k) {
        case 'i':
            out.addf("%d", va_arg(ap, int));
            break;
        case 'g':
        case 'f': {
            const double x = va_arg(ap, double);
            // Rounding residue such as -3e-17 comes out as a plain 0. The precision counts
            // significant digits, not decimals: 1234.56789 stays as it is under g and becomes
            // 1234.57 under f.
            if (std::fabs(x) <= 1e-9)
                out.add("0");
            else
                out.addf("%.*g", k == 'g' ? 15 : 6, x);
            break;
        }
        case 'd':
            out.addf("%.*f", 15, va_arg(ap, double));
            break;
        case 'D':
            out.addf("%.3f", va_arg(ap, double));
            break;
        case 's': {
            const char *t = va_arg(ap, const char *);
            // The format "%s %s" with abc and null gives abc "", while a lone "%s" with null gives
            // an empty string.
            if (t && *t)
                out.add(t);
            else if (!single)
                out.add("\"\""); // an empty token that keeps the later ones in place
            break;
        }
        case 'S': {
            // S takes the whole value, so a format with a further percent sign is refused; the
            // buffer then keeps what was formatted before it.
            if (!single) return -1;
            const char *t = va_arg(ap, const char *);
            if (!t) break;
            size_t n = strlen(t);
            // One quote is taken off at each end. A text that is a single quote and nothing else
            // ends with n at 0 and adds nothing.
            if (*t == '"') t++, n--;
            if (n > 0 && t[n - 1] == '"') n--;
            out.add(t, n);
            break;
        }
        case '%':
            out.add("%");
            break;
        default:
            out.add(p - 1, 2);
            break;
        }
    }
    return out.Failed ? -1 : 0;
}

// K and N joined by a point, or the one that is not empty.
const char *joinKey(tRoadKey &key, const char *K, const char *N)
{
    // "Link.0" and "ID" give Link.0.ID; when one half is null or empty the other stands alone,
    // without a point.
    const bool hasK = K && *K, hasN = N && *N;
    if (hasK && hasN) return key.f("%s.%s", K, N);
    return key.f("%s", hasK ? K : hasN ? N : "");
}

// Object ids of a kind in the order of its list (its internal index; the id where it has none).
int idsInListOrder(tRoadInst *road, int type, int **ids)
{
    *ids = nullptr;
    int n = 0, cap = 0;
    int id = 0;
    // roadObjTableNext moves id on to the entry it finds and id++ steps past it; without that step
    // the same entry would come again.
    for (tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &id)); id++) {
        if (e->Type != type) continue;
        if (n >= cap) {
            cap = cap ? 2 * cap : 16;
            void *p = roadMemRealloc(*ids, cap, sizeof(int));
            if (!p) break;
            *ids = static_cast<int *>(p);
        }
        (*ids)[n++] = id;
    }
    auto order = [road](int id) {
        const int i = RoadObjIdGetInternalId(road, id);
        return i >= 0 ? i : id;
    };
    // Insertion sort by swaps: ids that are already in list order cost one comparison each, and
    // equal keys stay as they came. The sorted array belongs to the caller.
    for (int i = 1; i < n; i++)
        for (int j = i; j > 0 && order((*ids)[j]) < order((*ids)[j - 1]); j--) {
            const int t = (*ids)[j];
            (*ids)[j] = (*ids)[j - 1];
            (*ids)[j - 1] = t;
        }
    return n;
}

// Prefixed keys are built whole and passed with a null K, so that joinKey adds no second point: a
// prefix such as "Road." brings its own. FileCreator has no prefix and is written just for a road
// without one.
void writeHeader(tRoadFileWr *wr, const char *prefixWord)
{
    tRoadInst *road = wr->Road;
    tInfo *inf = wr->Inf;
    tRoadKey key;
    roadWriteInfoFileStr(inf, nullptr, key.f("%sFileIdent", wr->Prefix), "QORRoad %i.%i",
                         int(ROAD_FILE_VERSION_MAJOR), int(ROAD_FILE_VERSION_MINOR));
    if (!prefixWord) {
        if (road->Creator)
            roadWriteInfoFileStr(inf, nullptr, "FileCreator", "%s", road->Creator);
        else
            roadWriteInfoFileStr(inf, nullptr, "FileCreator", "roadutil %s", RoadLibVersion);
    }
    if (road->Description) InfoSetTxt(inf, key.f("%sDescription", wr->Prefix), road->Description);
    roadWriteInfoFileStr(inf, nullptr, key.f("%sLibVersion", wr->Prefix), "%s", RoadLibVersion);
}

// The GCS and visualization sections are written from here, between the general keys, which is why
// the sequence in RoadWriteInf does not name them.
void writeGeneral(tRoadFileWr *wr, const int count[ROAD_nFileSections])
{
    tRoadInst *road = wr->Road;
    tInfo *inf = wr->Inf;
    const char *P = wr->Prefix;
    tRoadKey key;
    const char *c = road->Country, *fb = road->CountryFB;
    if (c && fb)
        roadWriteInfoFileStr(inf, nullptr, key.f("%sCountry", P), "%s %s", c, fb);
    else if (c || fb)
        roadWriteInfoFileStr(inf, nullptr, key.f("%sCountry", P), "%s", c ? c : fb);
    roadWriteInfoFileStr(inf, nullptr, key.f("%snLinks", P), "%i", road->LinkSlots.n);
    roadWriteInfoFileStr(inf, nullptr, key.f("%snJunctions", P), "%i", road->JuncSlots.n);
    roadWriteInfoFileStr(inf, nullptr, key.f("%snObjects", P), "%i", RoadGetObjectCount(road));
    roadWriteInfoFileStr(inf, nullptr, key.f("%snRoutes", P), "%i", road->RouteSlots.n);
    roadWriteInfoFileStr(inf, nullptr, key.f("%sRoadNetworkLength", P), "%g", road->NetworkLength);
    // The array holds two triples, the key holds pairs: 1 2 3 4 5 6 in memory is written as 1 4 2
    // 5 3 6.
    const double *b = road->BBox;
    roadWriteInfoFileStr(inf, nullptr, key.f("%sBBox", P), "%g %g %g %g %g %g", b[0], b[3], b[1],
                         b[4], b[2], b[5]);
    roadFileWriteSection(wr, ROAD_FSEC_GCS, -1, count[ROAD_FSEC_GCS]);
    // Marker types 0 to 6 are not written, and the keys count from 0 again: type 7 becomes RMT.0,
    // type 9 becomes RMT.2.
    for (int i = 7, k = 0; i < road->nMarkerTypes; i++, k++) {
        // Name and format as tokens that read back as they are (quoted when they hold blanks).
        const tRoadMarkerTypeInfo &t = road->MarkerTypes[i];
        char *name = nullptr, *fmt = nullptr;
        roadConcatNV(ROAD_NV_FILE, nullptr, &t.Name, ROAD_NV_STR, &name);
        roadConcatNV(ROAD_NV_FILE, nullptr, &t.Format, ROAD_NV_STR, &fmt);
        roadWriteInfoFileStr(inf, nullptr, key.f("%sRMT.%d", P, k), "%s %s", name, fmt);
        free(name);
        free(fmt);
    }
    roadWriteInfoFileStr(inf, nullptr, key.f("%sRST.Unit", P), "%s",
                         road->SpeedUnit && *road->SpeedUnit ? road->SpeedUnit : "ms");
    // The format below names eight values, so it and its arguments have to follow when
    // ROAD_nSpeedTypes changes.
    double v[ROAD_nSpeedTypes];
    for (int i = 0; i < ROAD_nSpeedTypes; i++) v[i] = RoadGetSpeedByType(road, i);
    roadWriteInfoFileStr(inf, nullptr, key.f("%sRST", P), "%g %g %g %g %g %g %g %g", v[0], v[1],
                         v[2], v[3], v[4], v[5], v[6], v[7]);
    roadFileWriteSection(wr, ROAD_FSEC_VISUALIZATION, -1, count[ROAD_FSEC_VISUALIZATION]);
    if (road->PathMode != ROAD_SIDE_UNDEFINED)
        roadWriteInfoFileStr(inf, nullptr, key.f("%sPathMode", P), "%i", road->PathMode);
    if ((road->FileFlags & ROAD_FILE_PERCENT) && !(road->FileFlags & ROAD_FILE_V7))
        roadWriteInfoFileStr(inf, nullptr, key.f("%sGradeAndSlopeInPercentage", P), "%s", "1");
}

// The user paths and connector paths link by link, then junction by junction (the user paths of
// its junction links and its connector paths).
void writePaths(tRoadFileWr *wr, const int count[ROAD_nFileSections])
{
    const bool user = roadFileSectionGet(ROAD_FSEC_USERPATHS)->Write != nullptr;
    const bool con = roadFileSectionGet(ROAD_FSEC_CONPATHS)->Write != nullptr;
    // A section without a write function is handed over once for the whole road, with id -1 and
    // its count. One that has a write function is called object by object in the loop below, with
    // a count of 0.
    if (!user) roadFileWriteSection(wr, ROAD_FSEC_USERPATHS, -1, count[ROAD_FSEC_USERPATHS]);
    if (!con) roadFileWriteSection(wr, ROAD_FSEC_CONPATHS, -1, count[ROAD_FSEC_CONPATHS]);
    if (!user && !con) return;
    for (int type : {ROAD_OT_LINK, ROAD_OT_JUNCTION}) {
        int *ids = nullptr;
        const int n = idsInListOrder(wr->Road, type, &ids);
        for (int i = 0; i < n; i++) {
            // Both kinds of path of one object stay together, user paths first, before the next
            // object begins.
            if (user) roadFileWriteSection(wr, ROAD_FSEC_USERPATHS, ids[i], 0);
            if (con) roadFileWriteSection(wr, ROAD_FSEC_CONPATHS, ids[i], 0);
        }
        free(ids);
    }
}

} // namespace

// ---- formatter and key writers ----

int fmtStr(char **buffer, int *capacity, const char *fmt, va_list ap)
{
    if (!buffer || !capacity || !fmt) return -1;
    tOut out{buffer, capacity, 0};
    return format(out, fmt, ap);
}

// The caller frees the result. It is null when the format was refused or memory ran out, while an
// empty format gives an empty string.
char *roadWriteGetFmtStr(const char *fmt, ...)
{
    char *buf = nullptr;
    int cap = 0;
    va_list ap;
    va_start(ap, fmt);
    const int rc = fmtStr(&buf, &cap, fmt, ap);
    va_end(ap);
    if (rc != 0) {
        free(buf);
        return nullptr;
    }
    return buf;
}

int roadWriteAddFmtStr(char **buffer, int *capacity, int first, const char *fmt, ...)
{
    if (!buffer || !capacity || !fmt) return -1;
    // A set first starts the text anew in the memory already there; otherwise writing goes on at
    // the end, after a blank. "1 2" followed by "%g" with 3.5 becomes "1 2 3.5", and an empty
    // buffer gets no leading blank.
    tOut out{buffer, capacity, first || !*buffer ? 0 : int(strlen(*buffer))};
    if (out.Len > 0) out.add(" ");
    va_list ap;
    va_start(ap, fmt);
    const int rc = format(out, fmt, ap);
    va_end(ap);
    return rc;
}

// The values follow the letters of format above, not printf's, so an integer passed for %d would
// be read as a double. The result is that of InfoSetStr.
int roadWriteInfoFileStr(tInfo *inf, const char *K, const char *N, const char *fmt, ...)
{
    tRoadKey key;
    joinKey(key, K, N);
    char *buf = nullptr;
    int cap = 0;
    va_list ap;
    va_start(ap, fmt);
    fmtStr(&buf, &cap, fmt, ap); // a refused format writes what was formatted before it
    va_end(ap);
    const int rc = InfoSetStr(inf, key.Buf, buf ? buf : "");
    free(buf);
    return rc;
}

void writeInfOpt(tInfo *inf, const char *K, const char *N, const char *text)
{
    // A text that begins with an empty quoted token counts as no options, and the key is left out
    // altogether.
    if (!text || !*text || strncmp(text, "\"\"", 2) == 0) return;
    tRoadKey key;
    InfoSetStr(inf, joinKey(key, K, N), text);
}

void writeInfOpt(tInfo *inf, const char *K, const char *text)
{
    writeInfOpt(inf, K, "Options", text);
}

void roadWriteObjectTag(tRoadInst *road, tInfo *inf, const char *K, int objId)
{
    const char *tag = RoadGetObjectTag(road, objId);
    if (tag && *tag) roadWriteInfoFileStr(inf, K, "Tag", "%s", tag);
}

void roadWriteUpdateMaxUsedObjId(tRoadFileWr *wr, int objId)
{
    if (wr && objId > wr->MaxUsedObjId) wr->MaxUsedObjId = objId;
}

// Notes the id for MaxUsedObjId before writing it. Code that writes an id in another way has to
// call roadWriteUpdateMaxUsedObjId itself, or the maximum comes out too low.
int roadWriteId2Use(tRoadFileWr *wr, const char *K, int objId, int second)
{
    roadWriteUpdateMaxUsedObjId(wr, objId);
    tRoadKey key;
    joinKey(key, K, "ID");
    if (second == -1) return InfoSetInt(wr->Inf, key.Buf, objId);
    return roadWriteInfoFileStr(wr->Inf, nullptr, key.Buf, "%i %i", objId, second);
}

// On failure it has already warned and counted the entry, so the caller just skips it; calling
// roadWriteLeftOut as well would count it twice. A positive error code is turned into -1, which
// leaves 0 or a negative result.
int roadWriteGetObjectSCE(tRoadFileWr *wr, const char *key, int objId, int type, tRoadObjectSCE rec,
                          int *dependsOn)
{
    const int rc = RoadGetObjectSCE(wr->Road, objId, type, rec, dependsOn);
    if (rc == 0) return 0;
    wr->nLeftOut++;
    roadLog(wr->Road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
            "Writing road file - entry '%s' left out - the values of %s %h could not be read", key,
            RoadObjectType2Str(type), objId);
    return rc < 0 ? rc : -1;
}

void roadWriteLeftOut(tRoadFileWr *wr, const char *key, const char *why)
{
    wr->nLeftOut++;
    roadLog(wr->Road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
            "Writing road file - entry '%s' left out - %s", key, why);
}

// ---- writing a road ----

int RoadWriteInf(tRoadInst *road, tInfo *inf, const char *prefixWord)
{
    if (!road) return ROAD_ERR_ROAD;
    if (!inf) return -1;
    tRoadKey prefix;
    // The word "Road" becomes "Road."; null and the empty word both end as a null prefixWord and
    // an empty prefix. prefix has to outlive wr, which points into its buffer.
    if (prefixWord && *prefixWord)
        prefix.f("%s.", prefixWord);
    else
        prefix.f("%s", ""), prefixWord = nullptr;
    tRoadFileWr wr{road, inf, prefix.Buf, -1, 0, 0, 0};
    int count[ROAD_nFileSections];
    roadFileCountContent(road, count);
    // The mode bit holds while the sections are written and is cleared before the return. A new
    // return in between would leave the road with the bit set.
    road->Mode |= ROAD_MODE_SCE7;

    writeHeader(&wr, prefixWord);
    writeGeneral(&wr, count);
    roadFileWriteSection(&wr, ROAD_FSEC_TERRAIN, -1, count[ROAD_FSEC_TERRAIN]);
    roadFileWriteSection(&wr, ROAD_FSEC_MATERIAL, -1, count[ROAD_FSEC_MATERIAL]);
    roadFileWriteSection(&wr, ROAD_FSEC_BGIMAGES, -1, count[ROAD_FSEC_BGIMAGES]);
    roadFileWriteSection(&wr, ROAD_FSEC_JUNCTIONS, -1, count[ROAD_FSEC_JUNCTIONS]);
    roadFileWriteSection(&wr, ROAD_FSEC_LINKS, -1, count[ROAD_FSEC_LINKS]);
    roadFileWriteSection(&wr, ROAD_FSEC_GLOBALRL, -1, count[ROAD_FSEC_GLOBALRL]);
    roadFileWriteSection(&wr, ROAD_FSEC_LANEPATHS, -1, count[ROAD_FSEC_LANEPATHS]);
    writePaths(&wr, count);
    roadFileWriteSection(&wr, ROAD_FSEC_CUSTOMPATHS, -1, count[ROAD_FSEC_CUSTOMPATHS]);
    roadFileWriteSection(&wr, ROAD_FSEC_ROUTES, -1, count[ROAD_FSEC_ROUTES]);
    roadFileWriteSection(&wr, ROAD_FSEC_RLOBJECTS, -1, count[ROAD_FSEC_RLOBJECTS]);
    roadFileWriteSection(&wr, ROAD_FSEC_CONTROLLERS, -1, count[ROAD_FSEC_CONTROLLERS]);
    roadFileWriteSection(&wr, ROAD_FSEC_NOTES, -1, count[ROAD_FSEC_NOTES]);
    roadFileWriteSection(&wr, ROAD_FSEC_MESSAGES, -1, count[ROAD_FSEC_MESSAGES]);
    tRoadKey key;
    // Has to come after the sections, because the maximum grows as they write their ids.
    InfoSetInt(inf, key.f("%sMaxUsedObjId", wr.Prefix), wr.MaxUsedObjId);

    road->Mode &= ~unsigned(ROAD_MODE_SCE7);
    // An entry left out does not stop the writing: the rest is in the handle even when the result
    // is -1.
    return wr.nLeftOut > 0 ? -1 : 0;
}

int RoadWriteFile(tRoadInst *road, const char *fname, const char *prefixWord)
{
    if (!road) return ROAD_ERR_ROAD;
    tInfo *inf = InfoNew();
    if (!inf) return -1;
    int rc = RoadWriteInf(road, inf, prefixWord);
    // The file is written even if entries were left out, so it holds what could be written; a
    // failure here replaces the earlier result.
    if (InfoWrite(inf, fname) != 0) rc = roadLog(road, -1, ROAD_MSG_ERROR, "%s", InfoStrError());
    InfoDelete(inf);
    return rc;
}
