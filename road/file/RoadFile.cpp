// Road files: the table of section readers and writers that the kind modules fill, what the
// frame knows of each section (its name, the keys that show it in a file, the objects that it
// writes), and the walks over lists of entries. Written at start-up, read by every read and
// write; one thread per road.
#include "road/file/RoadFile.h"

#include "infofile/Info.h"
#include "road/core/Road.h"
#include "road/file/RoadFile_Internal.h"
#include "road/core/RoadKind.h"
#include "road/core/RoadVis.h"
#include "road/objects/RoadTerrain.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace {

tRoadFileSection Sections[ROAD_nFileSections];

// What the frame knows of a section: its name in messages and the keys (formats with the key
// prefix, "Route" without) whose presence shows it in a file.
struct tFrameSection {
    const char *Name;
    const char *Probe[4];
};
const tFrameSection Frame[ROAD_nFileSections] = {
    {"Message", {"%sMessage"}},
    {"GCS", {"Road.GCS"}},
    {"GCSProjection", {"%sGCSProjection", "%sGCS"}},
    {"Visualization", {"%sVisualization", "%sVisualisation", "%sMovie", "%sZozur"}},
    {"Terrain", {"%sTerrain.Param"}},
    {"Material", {"%sTerrain.Material"}},
    {"BgImage", {"%sBgImage"}},
    {"Link", {"%sLink"}},
    {"Junction", {"%sJunction"}},
    {"GlobalRL", {"%sGlobalRL"}},
    {"LanePath", {"%sLanePath"}},
    {"UserPath", {"%sUserPath"}},
    {"ConPath", {"%sConPath"}},
    {"CustomPath", {"%sCustomPath"}},
    {"Control", {"%sControl"}},
    {"RL", {"%sRL"}},
    {"Route", {"Route"}},
    {"Note", {"%sNote"}},
};

// A key, or a key with keys below it, in the handle.
bool present(tInfo *inf, const char *key)
{
    if (InfoKeyKind(inf, key) != 0) return true;
    char **below = InfoListKeys(inf, key, 1);
    const bool any = below && below[0];
    InfoFreeTxt(below);
    return any;
}

// The first key of the section in the file, NULL when it has none.
const char *probe(tRoadFileRd *rd, int section, tRoadKey &key)
{
    for (const char *fmt : Frame[section].Probe) {
        if (!fmt) break;
        if (strstr(fmt, "%s"))
            key.f(fmt, rd->Prefix);
        else
            key.f("%s", fmt);
        if (present(rd->Inf, key.Buf)) return key.Buf;
    }
    return nullptr;
}

// Whether the road's visualisation settings differ from those of a new road.
bool visChanged(const tRoadVisRec *v)
{
    tRoadVisRec *d = roadNewVisualization();
    if (!v || !d) return roadDeleteVisualization(&d), false;
    bool same = v->RenderMask == d->RenderMask && !v->TerrainFName && !v->RoadTexture &&
                !v->GroundTexture && !v->BgGeoFName && !v->BgGeoOptions && !v->CustomNodes;
    for (int i = 0; i < 3; i++) same = same && v->Sampling[i] == d->Sampling[i];
    for (int i = 0; i < 2; i++)
        same = same && v->RoadsideWidth[i] == d->RoadsideWidth[i] &&
               v->RoadsideSlope[i] == d->RoadsideSlope[i];
    roadDeleteVisualization(&d);
    return !same;
}

bool inRange(int type, int lo, int hi)
{
    return type >= lo && type <= hi;
}

} // namespace

int roadFileSectionRegister(int section, const tRoadFileSection *s)
{
    if (section < 0 || section >= ROAD_nFileSections) return -1;
    Sections[section] = s ? *s : tRoadFileSection{};
    return 0;
}

const tRoadFileSection *roadFileSectionGet(int section)
{
    static const tRoadFileSection None = {};
    return section >= 0 && section < ROAD_nFileSections ? &Sections[section] : &None;
}

// ---- reading ----

bool roadFileHasReader(tRoadFileRd *rd, int section, int which)
{
    const tRoadFileSection *s = roadFileSectionGet(section);
    if (which == ROAD_FSEC_READ ? s->Read != nullptr : s->ReadEntry != nullptr) return true;
    tRoadKey key;
    const unsigned bit = 1u << section;
    if (!(rd->Skipped & bit) && probe(rd, section, key)) {
        rd->Skipped |= bit;
        roadLog(rd->Road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                "Road file section '%s' ignored - not supported (key '%s')", Frame[section].Name,
                key.Buf);
    }
    return false;
}

void roadFileReadSection(tRoadFileRd *rd, int section)
{
    if (roadFileHasReader(rd, section, ROAD_FSEC_READ)) roadFileSectionGet(section)->Read(rd);
}

void roadFileReadList(tRoadFileRd *rd, int section, const char *fmt, int endOnPositive,
                      const char *failFmt)
{
    if (!roadFileHasReader(rd, section, ROAD_FSEC_READENTRY)) return;
    const tRoadFileSection *s = roadFileSectionGet(section);
    tRoadKey key;
    for (int n = 0; present(rd->Inf, key.f(fmt, rd->Prefix, n)) && !roadInterrupted(rd->Road);
         n++) {
        const int rc = s->ReadEntry(rd, key.Buf, n);
        if (endOnPositive ? rc > 0 : rc != 0) break;
        if (rc < 0 && failFmt)
            roadLog(rd->Road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, failFmt, key.Buf);
    }
}

int roadFileReadCounted(tRoadFileRd *rd, int section, const char *prefix, const char *name,
                        int stop, int code, const char *failFmt)
{
    const int count = countInfoListKeys(rd->Major, rd->Inf, prefix, name);
    if (count == 0 || !roadFileHasReader(rd, section, ROAD_FSEC_READENTRY)) return 0;
    const tRoadFileSection *s = roadFileSectionGet(section);
    tRoadKey key;
    for (int n = 0; n < count; n++) {
        if (roadInterrupted(rd->Road)) return ROAD_ERR_INTERRUPTED;
        const int rc = s->ReadEntry(rd, key.f("%s%s.%d", prefix, name, n), n);
        // An entry cut short by the interruption is not a faulty entry: no message for it.
        if (roadInterrupted(rd->Road)) return ROAD_ERR_INTERRUPTED;
        if (const int over = roadFileCheckLimits(rd, key.Buf); over < 0) return over;
        if (rc >= 0) continue;
        if (failFmt) roadLog(rd->Road, code, ROAD_MSG_ERROR, failFmt, key.Buf);
        if (stop) return rc;
    }
    return 0;
}

// ---- writing ----

void roadFileCountContent(tRoadInst *road, int count[ROAD_nFileSections])
{
    for (int i = 0; i < ROAD_nFileSections; i++) count[i] = 0;
    int id = 0;
    for (tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &id)); id++) {
        const int t = e->Type;
        int s = -1;
        switch (t) {
        case ROAD_OT_BGIMAGE:
            s = ROAD_FSEC_BGIMAGES;
            break;
        case ROAD_OT_LINK:
            s = ROAD_FSEC_LINKS;
            break;
        case ROAD_OT_JUNCTION:
            s = ROAD_FSEC_JUNCTIONS;
            break;
        case ROAD_OT_LANEPATH:
            s = ROAD_FSEC_LANEPATHS;
            break;
        case ROAD_OT_USERPATH:
            s = ROAD_FSEC_USERPATHS;
            break;
        case ROAD_OT_CONPATH:
            s = ROAD_FSEC_CONPATHS;
            break;
        case ROAD_OT_CUSTOMPATH:
            s = ROAD_FSEC_CUSTOMPATHS;
            break;
        case ROAD_OT_CTRL_TRFLIGHT:
        case ROAD_OT_CTRL_ROW:
            s = ROAD_FSEC_CONTROLLERS;
            break;
        case ROAD_OT_ROUTE:
            s = ROAD_FSEC_ROUTES;
            break;
        case ROAD_OT_NOTE:
            s = ROAD_FSEC_NOTES;
            break;
        case ROAD_OT_REFLINE: {
            const tRoadKind *k = roadKindGet(t);
            if (k->SubKind ? k->SubKind(e) == ROAD_RL_GLOBAL : !e->Parent) s = ROAD_FSEC_GLOBALRL;
            break;
        }
        default:
            if (inRange(t, 200, 207) || inRange(t, 400, 460) || inRange(t, 600, 654))
                s = ROAD_FSEC_RLOBJECTS;
            break;
        }
        if (s >= 0) count[s]++;
    }
    count[ROAD_FSEC_GCS] = road->GCS ? 1 : 0;
    count[ROAD_FSEC_TERRAIN] = road->Terrain && road->Terrain->Param ? 1 : 0;
    count[ROAD_FSEC_MESSAGES] = (road->Mode & ROAD_MODE_KEEPMSG) ? road->nMsg : 0;
    count[ROAD_FSEC_VISUALIZATION] = visChanged(road->Vis) ? 1 : 0;
}

void roadFileWriteSection(tRoadFileWr *wr, int section, int ownerId, int count)
{
    const tRoadFileSection *s = roadFileSectionGet(section);
    if (s->Write) {
        s->Write(wr, ownerId);
        return;
    }
    if (count <= 0) return;
    wr->nLeftOut += count;
    roadLog(wr->Road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
            "Writing road file - section '%s' left out - not supported (%d objects)",
            Frame[section].Name, count);
}

namespace {

// The kinds of keys below an entry that belong to the object block and the entry's surface, and
// whether their reader is built: a kind without one is warned about once per file.
struct tLaterKind {
    const char *Word;
    bool Read;
};
const tLaterKind Later[] = {
    // the entry's surface (road/file/RoadFileSurface.cpp)
    {"Material", true},
    {"OpenCRG", true},

    // bumps (road/file/RoadFileBumps.cpp)
    {"Bump", true},

    // markers (road/file/RoadFileMarkers.cpp)
    {"Marker", true},

    // sensor and roadside objects (road/file/RoadFileSensorObj.cpp)
    {"Mount", true},
    {"TrafficSign", false},
    {"TrafficLight", false},
    {"RoadMarking", true},
    {"RoadPainting", true},
    {"RoadSurface", true},
    {"GuidePost", true},
    {"RoadBridge", true},
    {"RoadTunnel", true},
    {"TreeStrip", true},
    {"TrafficBarrier", true},
    {"SignPlate", true},
    {"GeoObject", true},
};
constexpr unsigned nLater = sizeof Later / sizeof *Later;
static_assert(nLater <= 32, "one bit per kind");

// The kinds of Later that some key of the handle holds as a component followed by "0" (bit per
// kind): only these can be below an entry.
unsigned laterKindsIn(tInfo *inf)
{
    unsigned kinds = 0;
    char **keys = InfoListKeys(inf, "", 3);
    for (char **k = keys; k && *k; k++)
        for (const char *c = *k; *c;) {
            const char *end = std::strchr(c, '.');
            if (!end) break;
            if (end[1] == '0' && (end[2] == '.' || end[2] == '\0'))
                for (unsigned i = 0; i < nLater; i++)
                    if (std::strncmp(c, Later[i].Word, size_t(end - c)) == 0 &&
                        Later[i].Word[end - c] == '\0')
                        kinds |= 1u << i;
            c = end + 1;
        }
    InfoFreeTxt(keys);
    return kinds;
}

unsigned laterKinds(tRoadFileRd *rd)
{
    if (!rd->LaterKnown) rd->LaterKinds = laterKindsIn(rd->Inf), rd->LaterKnown = true;
    return rd->LaterKinds;
}

} // namespace

bool roadFileKeyPresent(tInfo *inf, const char *key)
{
    return present(inf, key);
}

void roadKeyFormat(char *buf, size_t size, const char *fmt, va_list ap)
{
    va_list again;
    va_copy(again, ap);
    size_t n = 0;
    const auto put = [&](char c) {
        if (n + 1 < size) buf[n] = c;
        n++;
    };
    for (const char *p = fmt; *p; p++) {
        if (*p != '%') {
            put(*p);
            continue;
        }
        switch (*++p) {
        case 's': {
            const char *t = va_arg(ap, const char *);
            for (t = t ? t : "(null)"; *t; t++) put(*t);
            break;
        }
        case 'd': {
            const int v = va_arg(ap, int);
            unsigned u = v < 0 ? 0u - unsigned(v) : unsigned(v);
            char digits[12];
            int k = 0;
            do digits[k++] = char('0' + u % 10);
            while (u /= 10);
            if (v < 0) put('-');
            while (k > 0) put(digits[--k]);
            break;
        }
        case 'c':
            put(char(va_arg(ap, int)));
            break;
        case '%':
            put('%');
            break;
        default: // flags, widths, other conversions, or a '%' at the end
            vsnprintf(buf, size, fmt, again);
            va_end(again);
            return;
        }
    }
    buf[n < size ? n : size - 1] = '\0';
    va_end(again);
}

bool roadFileMayHold(tRoadFileRd *rd, const char *word)
{
    // Asked a dozen times below every entry: the lengths sort out most of the words.
    static const auto lengths = [] {
        std::array<size_t, nLater> n{};
        for (unsigned i = 0; i < nLater; i++) n[i] = std::strlen(Later[i].Word);
        return n;
    }();
    const size_t len = std::strlen(word);
    for (unsigned i = 0; i < nLater; i++)
        if (lengths[i] == len && std::memcmp(Later[i].Word, word, len) == 0)
            return laterKinds(rd) & (1u << i);
    return true; // a kind not in the list: look for it
}

bool roadFileMayHoldMarkers(tRoadFileRd *rd)
{
    return roadFileMayHold(rd, "Marker");
}

void roadFileSkipLaterKeys(tRoadFileRd *rd, const char *key, int objId)
{
    // The keys of the kinds that the handle holds nowhere are not looked for below each entry:
    // seventeen look-ups for every segment, lane and link of a large road cost a third of its read.
    const unsigned kinds = laterKinds(rd);
    for (unsigned i = 0; i < nLater; i++) {
        const unsigned bit = 1u << i;
        if ((rd->SkippedKeys & bit) || !(kinds & bit)) continue;
        if (Later[i].Read && objId >= 0) continue; // read below
        tRoadKey k;
        if (!present(rd->Inf, k.f("%s.%s.0", key, Later[i].Word))) continue;
        rd->SkippedKeys |= bit;
        roadLog(rd->Road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                "Road file key '%s' ignored - %s not supported", k.Buf, Later[i].Word);
    }
    if (objId < 0) return;
    // The entry's surface, then its object block: bumps, markers, sensor objects.
    roadReadEntrySurface(rd, key, objId);
    roadReadBumps(rd, key, objId);
    if (roadFileMayHoldMarkers(rd)) roadReadMarkers(rd, key, objId);
    roadReadSensorObjects(rd, key, objId);
}
