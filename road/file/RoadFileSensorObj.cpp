// Road files: the sensor and roadside objects of an object block (bridges, tunnels, guide posts,
// geometry objects, road paintings, sign plates, road surfaces, tree strips, road markings,
// traffic barriers and mounts with their traffic signs and lights), each list "P.<Word>.n" read
// from n = 0 to its first missing key, each object a row of tokens in its kind's column order
// into the kind's named-value record, and written back below its reference line in the same
// order. An object that cannot be read is warned about by its key and skipped; the next one is
// still read. Old files (before 8.99) give mounts nine columns and their lights a controller of
// their own, made once by name, with a stop marker in front of the light when asked for. One
// thread per road; nothing here runs per cycle.
#include "infofile/Info.h"
#include "road/core/Road.h"
#include "road/core/RoadKind.h"
#include "road/core/RoadObject.h"
#include "road/core/RoadNameTable.h"
#include "road/file/RoadFile.h"
#include "road/file/RoadFile_Internal.h"
#include "road/file/RoadNamedValue.h"
#include "road/file/RoadSCE_Internal.h"
#include "road/geometry/RoadRefLine.h"
#include "road/objects/RoadControl.h"
#include "road/objects/RoadSensorObject.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum : unsigned {
    Dash = 0x1,       // a lone "-" is no value: the member stays empty
    Optional = 0x2,   // a missing token ends the row without failing it
    ConvBridge = 0x4, // type names turned into their numbers (named form kept)
    ConvPillar = 0x8,
    ConvTunnel = 0x10,
    Ignored = 0x20 // read and dropped
};
struct tCol {
    int Slot;
    unsigned Flags = 0;
};

// A kind of the object block: its list word, object type, columns, and its extra keys.
struct tSOKind {
    const char *Word;
    const char *FailWord; // in the warning about an object the road refuses
    int Type;
    std::vector<tCol> Cols;
    int OptSlot;                         // K.Options, -1 none
    int nMatRead;                        // materials 0 .. n-1 read after the add
    int nMatWrite;                       // and written
    int CountSlot, PointsSlot, ModeSlot; // point lists, -1 none
};

const tSOKind Bridge = {"RoadBridge",
                        "RoadBridge",
                        650,
                        {{0},
                         {7},
                         {1},
                         {8},
                         {4},
                         {2},
                         {3},
                         {5},
                         {6},
                         {9, ConvBridge},
                         {10, Optional | ConvPillar},
                         {11, Optional | ConvPillar}},
                        -1,
                        1,
                        1,
                        -1,
                        -1,
                        -1};
const tSOKind Tunnel = {"RoadTunnel",
                        "RoadTunnel",
                        651,
                        {{0}, {2}, {1}, {3}, {9}, {7}, {8}, {4}, {5}, {6, ConvTunnel}},
                        -1,
                        1,
                        1,
                        -1,
                        -1,
                        -1};
const tSOKind GuidePost = {
    "GuidePost", "GuidePost", 607, {{0}, {4}, {1}, {5}, {2}, {6}, {3}}, 7, 1, 0, -1, -1, -1};
const tSOKind GeoObject = {
    "GeoObject",
    "GeoObject",
    654,
    {{0}, {19}, {1}, {20}, {2}, {21}, {3}, {22}, {9}, {10}, {11}, {5}, {6}, {7}, {8}, {23, Dash}},
    24,
    1,
    0,
    -1,
    -1,
    -1};
const tSOKind RoadPainting = {
    "RoadPainting", "RoadPainting", 605, {{0}, {5}, {1}, {6}, {3}, {4}, {2}}, 7, 1, 1, -1, -1, -1};
const tSOKind SignPlate = {
    "SignPlate", "SignPlate", 653, {{0}, {7}, {1}, {8}, {4}, {3}, {2}, {5}, {6}}, 9, 1, 1,
    -1,          -1,          -1};
const tSOKind RoadSurface = {"RoadSurface",
                             "RoadSurface",
                             606,
                             {{0}, {3}, {1}, {4}, {2}, {5}, {7}, {8}, {6}, {11}, {10}},
                             9,
                             1,
                             1,
                             -1,
                             -1,
                             -1};
const tSOKind TreeStrip = {
    "TreeStrip", "TreeStrip", 652, {{0}, {9}, {1}, {10}, {2}, {11}, {4}, {3}, {6}, {5}, {8}, {7}},
    12,          0,           0,   -1,
    -1,          -1};
const tSOKind RoadMarking = {
    "RoadMarking",
    "RoadMarking",
    604,
    {{0}, {8}, {1}, {9}, {2}, {10}, {3}, {4}, {11}, {12}, {15}, {6}, {5}, {7}, {13}, {14}},
    -1,
    1,
    1,
    16,
    17,
    12};
const tSOKind TrafficBarrier = {
    "TrafficBarrier",
    "TrfBarrier",
    603,
    {{0}, {7}, {1}, {8}, {2}, {9}, {3}, {4}, {10}, {12}, {5}, {6}, {13}, {14}, {11}, {16}, {17}},
    -1,
    2,
    2,
    18,
    19,
    12};

// Reading order and writing order (they differ in sign plates and road surfaces).
const tSOKind *const ReadOrder[] = {&Bridge,       &Tunnel,        &GuidePost,   &GeoObject,
                                    &RoadPainting, &SignPlate,     &RoadSurface, &TreeStrip,
                                    &RoadMarking,  &TrafficBarrier};
const tSOKind *const WriteOrder[] = {&Bridge,       &Tunnel,        &GuidePost, &GeoObject,
                                     &RoadPainting, &RoadSurface,   &SignPlate, &TreeStrip,
                                     &RoadMarking,  &TrafficBarrier};

bool oldMountForm(const tRoadFileRd *rd)
{
    return rd->Major < 8 || (rd->Major == 8 && rd->Minor != 99);
}

// A type name (named or plain) as its number, in the form it came in; a name of no type of the
// kind (but the writer's "Unknown") is warned about by the row's key with what it is taken for.
bool convertType(tRoadInst *road, const char *key, const char *text, unsigned flags, std::string *out)
{
    char *copy = roadStrDup(text, nullptr);
    if (!copy) return false;
    char *name = nullptr, *value = nullptr;
    const bool split = roadSplitNV(copy, &name, &value, ROAD_NV_STR, nullptr) == 0;
    free(copy);
    const int code = (flags & ConvBridge)   ? RoadBridgeStr2Type(value)
                     : (flags & ConvPillar) ? RoadBridgePillarStr2Type(value)
                                            : RoadTunnelStr2Type(value);
    // The code a name of no type gives (a pillar's is "None"'s, its "no pillars").
    const bool bridge = flags & ConvBridge, pillar = flags & ConvPillar;
    const int none = bridge ? RoadBridgeStr2Type(nullptr) : pillar ? 0 : RoadTunnelStr2Type(nullptr);
    const bool known = !value || code != none || strcasecmp(value, "Unknown") == 0 ||
                       (pillar && strcasecmp(value, "None") == 0);
    if (road && key && !known)
        roadFileWarnKey(road, key, "%s type '%s' is none of %s: %s",
                        bridge ? "bridge" : pillar ? "pillar" : "tunnel", value,
                        bridge   ? "None, Standard, Type1"
                        : pillar ? "None, Standard, Type1, Type2, Type3"
                                 : "Standard, Type1",
                        pillar ? "no pillars" : "of no known type");
    free(value);
    char *t = nullptr;
    const bool ok = split && roadConcatNV(ROAD_NV_FILE, name, &code, ROAD_NV_INT, &t) == 0;
    free(name);
    if (ok) *out = t;
    free(t);
    return ok;
}

// The columns of a row from the cursor into the record; false when the row fails. The row's
// key (with its road) names the type names no type has.
bool readCols(char **cur, const tCol *cols, int n, tRoadRec &rec, tRoadInst *road = nullptr,
              const char *key = nullptr)
{
    for (int i = 0; i < n; i++) {
        const tCol &c = cols[i];
        char *t = nullptr;
        const int rc = roadReadStrVal(&t, cur);
        if (rc < 0) return (c.Flags & Optional) != 0;
        if (rc == 1 && !(c.Flags & (Dash | Optional))) return false;
        if (c.Flags & Ignored) {
            free(t);
            continue;
        }
        if (rc == 0 && t && (c.Flags & (ConvBridge | ConvPillar | ConvTunnel))) {
            std::string v;
            const bool ok = convertType(road, key, t, c.Flags, &v);
            free(t);
            if (!ok) return false;
            rec.set(c.Slot, v.c_str());
            continue;
        }
        // A pillar type of two double quotes stands for no pillar type given, as a missing one.
        if (c.Flags & ConvPillar) rec.set(c.Slot, "1");
        if (rc == 0 && t) rec.set(c.Slot, t);
        free(t);
    }
    return true;
}

// The value of K read as a row: a private copy and its cursor.
struct tRow {
    char *Copy = nullptr;
    char *Cur = nullptr;
    tRow() = default;
    tRow(const tRow &) = delete;
    tRow &operator=(const tRow &) = delete;
    ~tRow() { free(Copy); }
    bool read(tInfo *inf, const char *key)
    {
        if (roadReadInfoFileLine(&Copy, inf, key) != 0) return false;
        Cur = Copy;
        return true;
    }
};

// A number of a named-value text replaced by its negative, the name kept.
void negateNV(tRoadRec &rec, int slot)
{
    if (!rec.at(slot)) return;
    char *copy = roadStrDup(rec.at(slot), nullptr);
    char *name = nullptr;
    double v = 0;
    const bool ok = copy && roadSplitNV(copy, &name, &v, ROAD_NV_DOUBLE, nullptr) == 0;
    free(copy);
    char *t = nullptr;
    v = -v;
    if (ok && roadConcatNV(ROAD_NV_FILE, name, &v, ROAD_NV_DOUBLE, &t) == 0) rec.set(slot, t);
    free(t);
    free(name);
}

// The integer of a named-value text (0 when it holds none).
int intOf(const char *text)
{
    int v = 0;
    return roadNVInt(text, &v) ? v : 0;
}

// The point list K.PointList into the count and points slots; the number of points.
int readPointList(tRoadFileRd *rd, const char *K, const tSOKind &kind, tRoadRec &rec)
{
    tRoadKey k;
    int rows = 0;
    char **table = roadInfoGetTable(rd->Inf, k.f("%s.PointList", K), 2, &rows);
    if (!table || rows <= 0) {
        roadInfoDeleteTable(table);
        rec.set(kind.CountSlot, "0");
        return 0;
    }
    auto **pts = static_cast<char **>(roadMemCalloc(2 * rows, sizeof(char *)));
    if (!pts) {
        roadInfoDeleteTable(table);
        rec.set(kind.CountSlot, "0");
        return 0;
    }
    for (int r = 0; r < rows; r++) {
        pts[2 * r] = table[r], pts[2 * r + 1] = table[rows + r];
        table[r] = table[rows + r] = nullptr;
    }
    roadInfoDeleteTable(table);
    rec.set(kind.CountSlot, std::to_string(rows).c_str());
    rec.set(kind.PointsSlot, nullptr);
    rec.R[kind.PointsSlot] = roadSCESlotOf(pts);
    return rows;
}

// The box of a geometry object: its SensorBBox key when it holds all seven values, else the
// geometry hook's box of its file.
void readSensorBBox(tRoadFileRd *rd, const char *K, tRoadRec &rec)
{
    static const int Slots[7] = {12, 13, 16, 14, 17, 15, 18};
    tRoadKey k;
    tRow row;
    if (row.read(rd->Inf, k.f("%s.SensorBBox", K))) {
        tRoadRec box(654);
        bool all = true;
        for (int i = 0; i < 7 && all; i++) {
            char *t = nullptr;
            all = roadReadStrVal(&t, &row.Cur) == 0 && t;
            if (all) box.set(Slots[i], t);
            free(t);
        }
        if (all) {
            roadFileExtraRest(rd->Road, k.Buf, row.Cur);
            for (int s : Slots) rec.set(s, box.at(s));
            return;
        }
    }
    std::string file;
    if (rec.at(23)) {
        char *copy = roadStrDup(rec.at(23), nullptr);
        const char *v = copy ? nvGetValStr(copy, 1) : nullptr;
        file = v ? v : "";
        free(copy);
    }
    double mn[3] = {0, 0, 0}, mx[3] = {0, 0, 0};
    int texture = -1;
    if (RoadGetGeometryTexture) RoadGetGeometryTexture(file.c_str(), mn, mx, &texture);
    rec.set(12, "1");
    const double v[6] = {mn[0], mx[0], mn[1], mx[1], mn[2], mx[2]};
    for (int i = 0; i < 6; i++) {
        char *t = roadDbl2Str(v[i]);
        rec.set(Slots[1 + i], t);
        free(t);
    }
}

// The ids of K.ID: the requested id and the parent (the default parent when none).
int requestedIds(tRoadFileRd *rd, const char *K, int defaultParent, int *parent)
{
    int second = -1;
    const int wanted = roadGetObjId2Use(rd->Road, rd->Inf, K, &second);
    *parent = second >= 0 ? second : defaultParent;
    return wanted;
}

// Values of a row that no object of its kind has, each warned about by the object's key with
// the value, the object left out: a road marking's line width below 0, a traffic barrier's type
// that is none of 0 .. 7 (a line type the road refuses itself). Numbers no road can hold are
// the value split's to refuse. True when the row's values fit.
bool valuesFit(tRoadInst *road, const char *K, const tSOKind &kind, const tRoadRec &rec)
{
    enum { MarkingWidth = 3, BarrierType = 10 };
    double v = 0;
    char why[256];
    if (kind.Type == 604 && roadNVNumber(rec.at(MarkingWidth), &v) && v < 0)
        snprintf(why, sizeof why, "line width %s m is below 0", rec.at(MarkingWidth));
    else if (kind.Type == 603 && roadNVNumber(rec.at(BarrierType), &v) && !(v >= 0 && v <= 7))
        snprintf(why, sizeof why, "barrier type '%s' is none of 0 .. 7", rec.at(BarrierType));
    else
        return true;
    roadFileIgnored(road, K, why);
    return false;
}

// Object n of a kind under K; false when its key is missing (the list ends).
bool readObject(tRoadFileRd *rd, const char *P, int n, const tSOKind &kind, int defaultParent)
{
    tRoadInst *road = rd->Road;
    tInfo *inf = rd->Inf;
    tRoadKey K;
    K.f("%s.%s.%d", P, kind.Word, n);
    tRow row;
    if (!row.read(inf, K.Buf)) return false;
    int parent = -1;
    const int wanted = requestedIds(rd, K.Buf, defaultParent, &parent);
    tRoadRec rec(kind.Type);
    if (!rec.R) return true;
    std::vector<tCol> cols = kind.Cols;
    // Bridges of files before 12.99 carry a column, no longer used, before the pillar types.
    if (kind.Type == 650 && (rd->Major < 12 || (rd->Major == 12 && rd->Minor < 99)))
        cols.insert(cols.begin() + 10, tCol{-1, Optional | Ignored});
    if (!readCols(&row.Cur, cols.data(), int(cols.size()), rec, road, K.Buf)) {
        roadFileIgnored(road, K.Buf, "invalid values");
        return true;
    }
    roadFileExtraRest(road, K.Buf, row.Cur);
    if (!valuesFit(road, K.Buf, kind, rec)) return true;
    tRoadKey k;
    if (kind.Type == 650) {
        // Pillar types not given are standard ones.
        for (int s : {10, 11})
            if (!rec.at(s)) rec.set(s, "1");
    }
    if (kind.OptSlot >= 0) {
        const char *opt = nullptr;
        if (InfoGetStr(&opt, inf, k.f("%s.Options", K.Buf)) == 0 && opt) rec.set(kind.OptSlot, opt);
    }
    if (kind.Type == 654) readSensorBBox(rd, K.Buf, rec);
    if (kind.CountSlot >= 0) {
        const int points = readPointList(rd, K.Buf, kind, rec);
        const char *mode = rec.at(kind.ModeSlot);
        if (points == 0 && !(mode && std::strcmp(mode, "0") == 0)) {
            roadFileIgnored(road, K.Buf, "point list missing");
            return true;
        }
        // Markings count the relative references from the start and from the end.
        if (kind.Type == 604)
            for (int s : {8, 9}) {
                const char *r = rec.at(s);
                if (r && std::strcmp(r, "2") == 0)
                    rec.set(s, "0");
                else if (r && std::strcmp(r, "3") == 0)
                    rec.set(s, "1");
            }
    }
    int id;
    {
        const tRoadValueKey valueKey(road, K.Buf);
        id = roadAddObjectSCE(road, parent, 0, kind.Type, rec.R, -1, -1, wanted);
    }
    if (id < 0) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Reading %s.%s.%d - failed", P,
                kind.FailWord, n);
        return true;
    }
    roadObjReadKeySet(road, id, K.Buf);
    const bool tagFirst = kind.Type == 650 || kind.Type == 651;
    if (tagFirst) roadReadObjectTag(road, inf, id, K.Buf);
    for (int i = 0; i < kind.nMatRead; i++) roadReadObjectMaterial(rd, id, K.Buf, i);
    if (!tagFirst) roadReadObjectTag(road, inf, id, K.Buf);
    return true;
}

// ---- mounts ----

const tCol MountNew[] = {{0}, {7}, {1}, {8}, {-1}, {9}, {4}, {5}, {6}, {2}, {3}};
const tCol MountOld[] = {{0}, {7}, {1}, {8}, {-1}, {9}, {4}, {5}, {6}};
const tCol SignCols[] = {{21},       {22},       {23},       {24},      {25},      {26}, {19},
                         {18},       {20},       {0, Dash},  {2, Dash}, {1, Dash}, {4},  {5},
                         {3},        {6, Dash},  {8, Dash},  {7, Dash}, {10},      {11}, {9},
                         {12, Dash}, {14, Dash}, {13, Dash}, {16},      {17},      {15}};
const tCol LightNew[] = {{0}, {4}, {5}, {6}, {7}, {8}, {9}, {2}, {3}, {1}};

// The mount row: its columns into the record, the part count (the column of slot -1) apart.
bool readMountRow(char **cur, const tCol *cols, int n, tRoadRec &rec, int *nParts)
{
    for (int i = 0; i < n; i++) {
        if (cols[i].Slot < 0) {
            if (roadReadIntVal(nParts, cur) != 0) return false;
            continue;
        }
        if (!readCols(cur, &cols[i], 1, rec)) return false;
    }
    return true;
}

// The distance of an old light's stop marker from its mount, by the mount's type code.
double stopDistance(int mountType)
{
    switch (mountType) {
    case 1:
    case 2:
        return 3.04;
    case 3:
    case 4:
        return 3.0;
    case 5:
    case 8:
    case 9:
        return 3.08;
    case 6:
    case 7:
        return 3.3;
    default:
        return 3.0;
    }
}

// The stop marker in front of an old light: on the mount's reference line at the mount's s moved
// towards the traffic the light faces.
void addOldStop(tRoadFileRd *rd, const tRoadRec &mount, int mountParent, const tRoadRec &light)
{
    tRoadInst *road = rd->Road;
    const double d = stopDistance(intOf(mount.at(9)));
    const int lonRef = intOf(mount.at(7));
    const bool fromStart = lonRef == 0 || lonRef == 2;
    const int dir = intOf(light.at(3));
    const double ds = (dir == 1) == fromStart ? -d : d;
    tRoadRec stop(401);
    if (!stop.R || !mount.at(0)) return;
    char *copy = roadStrDup(mount.at(0), nullptr);
    char *name = nullptr;
    double s = 0;
    const bool ok = copy && roadSplitNV(copy, &name, &s, ROAD_NV_DOUBLE, nullptr) == 0;
    free(copy);
    s += ds;
    char *t = nullptr;
    if (ok && roadConcatNV(ROAD_NV_FILE, name, &s, ROAD_NV_DOUBLE, &t) == 0) stop.set(0, t);
    free(t);
    free(name);
    if (!ok) return;
    stop.set(2, mount.at(7));
    stop.set(4, light.at(3));
    stop.set(5, "2");
    stop.set(6, light.at(0));
    stop.set(7, "0");
    roadAddObjectSCE(road, mountParent, 0, 401, stop.R, -1, -1, -1);
}

// An old light's columns: the light's, its controller's (members 0, 7, 1, 2 to 6) and the stop
// flag; the controller found by name or made, its id the light's.
bool readOldLight(tRoadFileRd *rd, char **cur, tRoadRec &light, bool *stop)
{
    tRoadInst *road = rd->Road;
    tRoadRec ctrl(700);
    tRoadRec flag(401); // any record with room for one text
    const tCol pre[] = {{4}, {5}, {6}, {7}, {8}, {9}};
    const tCol mid[] = {{2}, {3}, {1}};
    const tCol c0[] = {{0, Dash}}, c7[] = {{7, Dash}}, c1[] = {{1}};
    const tCol c26[] = {{2}, {3}, {4}, {5}, {6}}, sf[] = {{0}};
    if (!ctrl.R || !flag.R || !readCols(cur, pre, 6, light) || !readCols(cur, c0, 1, ctrl) ||
        !readCols(cur, mid, 3, light) || !readCols(cur, c7, 1, ctrl) ||
        !readCols(cur, c1, 1, ctrl) || !readCols(cur, sf, 1, flag) || !readCols(cur, c26, 5, ctrl))
        return false;
    if (intOf(light.at(3)) == -1) negateNV(light, 5);
    int ctrlId = -1;
    const char *name = ctrl.at(0);
    if (!name || !*name || roadCheckCtrlTrfLightName(road, name, 1, &ctrlId) != -2 || ctrlId < 0)
        ctrlId = roadAddObjectSCE(road, -1, 0, 700, ctrl.R, -1, -1, -1);
    light.set(0, std::to_string(ctrlId).c_str());
    *stop = intOf(flag.at(0)) == 1;
    return true;
}

// Part j of the mount mountId under P.Mount.n.j.
void readMountPart(tRoadFileRd *rd, const char *P, int n, int j, int mountId, int mountParent,
                   const tRoadRec &mount)
{
    tRoadInst *road = rd->Road;
    tInfo *inf = rd->Inf;
    tRoadKey K, k;
    K.f("%s.Mount.%d.%d", P, n, j);
    tRow row;
    if (!row.read(inf, K.Buf)) return; // a part left out where it was written
    int partKind = -1;
    if (roadReadIntVal(&partKind, &row.Cur) != 0 || (partKind != 0 && partKind != 1)) {
        roadFileIgnored(road, K.Buf, "unknown part kind");
        return;
    }
    const int wanted = roadGetObjId2Use(road, inf, K.Buf, nullptr);
    const int type = partKind == 0 ? 601 : 602;
    tRoadRec rec(type);
    if (!rec.R) return;
    bool stop = false;
    if (partKind == 0) {
        if (!readCols(&row.Cur, SignCols, int(sizeof SignCols / sizeof *SignCols), rec)) {
            roadFileIgnored(road, K.Buf, "invalid values");
            return;
        }
        const auto empty = [&](int s) { return !rec.at(s) || !*rec.at(s); };
        if (empty(2)) rec.set(2, "Default");
        for (int first : {6, 12}) { // name, value, variant, flag, sizes of an additional sign
            if (empty(first)) {
                rec.set(first + 1, nullptr), rec.set(first + 2, nullptr);
                rec.set(first + 4, "0"), rec.set(first + 5, "0");
            } else if (empty(first + 2)) {
                rec.set(first + 2, "Default");
            }
        }
        if (rd->Major <= 8 && intOf(rec.at(18)) == -1) negateNV(rec, 22);
        tRow size;
        char *h = nullptr, *w = nullptr;
        const bool sized = size.read(inf, k.f("%s.Size", K.Buf)) &&
                           roadReadStrVal(&h, &size.Cur) == 0 && h &&
                           roadReadStrVal(&w, &size.Cur) == 0 && w;
        if (sized) rec.set(28, h), rec.set(27, w);
        free(h);
        free(w);
        if (!sized) {
            roadFileIgnored(road, K.Buf, "size missing");
            return;
        }
        roadFileExtraRest(road, k.Buf, size.Cur);
        double a = 0, b = 0;
        if ((roadNVNumber(rec.at(28), &a) && a < 0) || (roadNVNumber(rec.at(27), &b) && b < 0)) {
            char why[256];
            snprintf(why, sizeof why, "sign size %s x %s m is below 0", rec.at(28), rec.at(27));
            roadFileIgnored(road, k.Buf, why);
            return;
        }
        const char *opt = nullptr;
        if (InfoGetStr(&opt, inf, k.f("%s.Options", K.Buf)) == 0 && opt) rec.set(29, opt);
    } else if (!oldMountForm(rd)) {
        if (!readCols(&row.Cur, LightNew, int(sizeof LightNew / sizeof *LightNew), rec)) {
            roadFileIgnored(road, K.Buf, "invalid values");
            return;
        }
    } else if (!readOldLight(rd, &row.Cur, rec, &stop)) {
        roadFileIgnored(road, K.Buf, "invalid values");
        return;
    }
    roadFileExtraRest(road, K.Buf, row.Cur);
    int id;
    {
        const tRoadValueKey valueKey(road, K.Buf);
        id = roadAddObjectSCE(road, mountId, 0, type, rec.R, -1, -1, wanted);
    }
    if (id < 0) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Reading %s.Mount.%d.%d - failed", P, n,
                j);
        return;
    }
    roadReadObjectTag(road, inf, id, K.Buf);
    if (stop) addOldStop(rd, mount, mountParent, rec);
}

// The part numbers below K that are below nParts, in increasing order: the keys that exist,
// so that a count far beyond them costs nothing.
std::vector<int> partNumbers(tInfo *inf, const char *K, int nParts)
{
    std::vector<int> v;
    char **keys = nParts > 0 ? InfoListKeys(inf, K, 1) : nullptr;
    for (char **c = keys; c && *c; c++) {
        const char *p = *c;
        if (!*p || std::strspn(p, "0123456789") != std::strlen(p) || std::strlen(p) > 9) continue;
        const int j = std::atoi(p);
        if (j < nParts && std::to_string(j) == p) v.push_back(j);
    }
    InfoFreeTxt(keys);
    std::sort(v.begin(), v.end());
    return v;
}

bool readMount(tRoadFileRd *rd, const char *P, int n, int defaultParent)
{
    tRoadInst *road = rd->Road;
    tInfo *inf = rd->Inf;
    tRoadKey K;
    K.f("%s.Mount.%d", P, n);
    tRow row;
    if (!row.read(inf, K.Buf)) return false;
    int parent = -1;
    const int wanted = requestedIds(rd, K.Buf, defaultParent, &parent);
    tRoadRec rec(600);
    if (!rec.R) return true;
    const bool old = oldMountForm(rd);
    int nParts = 0;
    if (!readMountRow(&row.Cur, old ? MountOld : MountNew, old ? 9 : 11, rec, &nParts)) {
        roadFileIgnored(road, K.Buf, "invalid values");
        return true;
    }
    roadFileExtraRest(road, K.Buf, row.Cur);
    if (old) rec.set(2, "-1"), rec.set(3, "-1");
    int id;
    {
        const tRoadValueKey valueKey(road, K.Buf);
        id = roadAddObjectSCE(road, parent, 0, 600, rec.R, -1, -1, wanted);
    }
    if (id < 0) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Reading %s - failed", K.Buf);
        return true;
    }
    roadReadObjectTag(road, inf, id, K.Buf);
    for (int j : partNumbers(inf, K.Buf, nParts)) readMountPart(rd, P, n, j, id, parent, rec);
    return true;
}

// ---- writing ----

// The record's texts of the slots, blank separated, an empty one as two double quotes.
std::string rowOf(const tRoadRec &rec, const std::vector<int> &slots)
{
    std::string s;
    for (size_t i = 0; i < slots.size(); i++) {
        const char *t = rec.at(slots[i]);
        if (i) s += ' ';
        s += t && *t ? t : "\"\"";
    }
    return s;
}

std::vector<int> slotsOf(const tSOKind &kind)
{
    std::vector<int> v;
    for (const tCol &c : kind.Cols) v.push_back(c.Slot);
    return v;
}

// The parent written for an object: the object it was placed on (a lane, say), or the
// reference line for none. Asked of the kind itself, which knows it for every sensor object.
int parentOf(tRoadInst *road, int id, int rlId)
{
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    const tRoadKind *k = e ? roadKindGet(e->Type) : nullptr;
    const int on = k && k->GetDependsOn ? k->GetDependsOn(road, e) : -1;
    return on >= 0 ? on : rlId;
}

void writeList(tRoadFileWr *wr, const char *Q, int rlId, const tSOKind &kind)
{
    tRoadInst *road = wr->Road;
    tInfo *inf = wr->Inf;
    const tRoadItemList *list =
        roadRefLineGetItemList(roadGetObjEntry(road, rlId), roadSensorObjItemList(kind.Type));
    const std::vector<int> slots = slotsOf(kind);
    for (int i = 0, n = 0; list && i < list->nItems; i++) {
        const int id = list->Item[i]->ObjId;
        if (RoadGetObjectType(road, id) != kind.Type) continue;
        tRoadKey K, k;
        K.f("%s.%s.%d", Q, kind.Word, n);
        tRoadRec rec(kind.Type);
        if (!rec.R || roadWriteGetObjectSCE(wr, K.Buf, id, kind.Type, rec.R, nullptr) != 0)
            continue;
        n++;
        roadWriteId2Use(wr, K.Buf, id, parentOf(road, id, rlId));
        InfoSetStr(inf, K.Buf, rowOf(rec, slots).c_str());
        if (kind.Type == 654) {
            roadWriteInfoFileStr(inf, K.Buf, "SensorBBox", "%s %s %s %s %s %s %s", rec.at(12),
                                 rec.at(13), rec.at(16), rec.at(14), rec.at(17), rec.at(15),
                                 rec.at(18));
        }
        for (int m = 0; m < kind.nMatWrite; m++) roadWriteObjectMaterial(wr, id, K.Buf, m);
        if (kind.OptSlot >= 0) writeInfOpt(inf, K.Buf, rec.at(kind.OptSlot));
        roadWriteObjectTag(road, inf, K.Buf, id);
        if (kind.CountSlot >= 0) {
            const int count = roadSCECount(rec.R, kind.CountSlot);
            char **pts = roadSCEListOf(rec.R[kind.PointsSlot]);
            if (count > 0 && pts) {
                std::vector<std::string> lines(static_cast<size_t>(count));
                std::vector<const char *> txt;
                for (int p = 0; p < count; p++) {
                    char *line = roadWriteGetFmtStr("%s %s", pts[2 * p], pts[2 * p + 1]);
                    lines[size_t(p)] = line ? line : "";
                    free(line);
                }
                for (const std::string &l : lines) txt.push_back(l.c_str());
                txt.push_back(nullptr);
                InfoSetTxt(inf, k.f("%s.PointList", K.Buf), txt.data());
            }
        }
    }
}

const int SignRow[] = {21, 22, 23, 24, 25, 26, 19, 18, 20, 0,  2,  1,  4, 5,
                       3,  6,  8,  7,  10, 11, 9,  12, 14, 13, 16, 17, 15};
const int LightRow[] = {0, 4, 5, 6, 7, 8, 9, 2, 3, 1};

void writeMountList(tRoadFileWr *wr, const char *Q, int rlId)
{
    tRoadInst *road = wr->Road;
    tInfo *inf = wr->Inf;
    const tRoadItemList *list =
        roadRefLineGetItemList(roadGetObjEntry(road, rlId), roadSensorObjItemList(600));
    for (int i = 0, n = 0; list && i < list->nItems; i++) {
        const int id = list->Item[i]->ObjId;
        if (RoadGetObjectType(road, id) != 600) continue;
        tRoadKey K;
        K.f("%s.Mount.%d", Q, n);
        tRoadRec rec(600);
        // A mount that cannot be had ends the list: its parts would hang on the next one.
        if (!rec.R || roadWriteGetObjectSCE(wr, K.Buf, id, 600, rec.R, nullptr) != 0) return;
        n++;
        int *parts = nullptr;
        const int nParts = std::max(0, RoadGetMountPartObjIds(road, id, &parts));
        roadWriteId2Use(wr, K.Buf, id, parentOf(road, id, rlId));
        roadWriteInfoFileStr(inf, K.Buf, nullptr, "%s %s %s %s %i %s %s %s %s %s %s", rec.at(0),
                             rec.at(7), rec.at(1), rec.at(8), nParts, rec.at(9), rec.at(4),
                             rec.at(5), rec.at(6), rec.at(2), rec.at(3));
        roadWriteObjectTag(road, inf, K.Buf, id);
        for (int j = 0; j < nParts; j++) {
            const int pid = parts[j];
            const bool sign = RoadGetObjectType(road, pid) == 601;
            const int type = sign ? 601 : 602;
            tRoadKey J;
            J.f("%s.%d", K.Buf, j);
            tRoadRec part(type);
            if (!part.R || roadWriteGetObjectSCE(wr, J.Buf, pid, type, part.R, nullptr) != 0)
                continue;
            roadWriteId2Use(wr, J.Buf, pid, -1);
            const std::vector<int> slots =
                sign ? std::vector<int>(std::begin(SignRow), std::end(SignRow))
                     : std::vector<int>(std::begin(LightRow), std::end(LightRow));
            InfoSetStr(inf, J.Buf, (std::string(sign ? "0 " : "1 ") + rowOf(part, slots)).c_str());
            if (sign) {
                roadWriteInfoFileStr(inf, J.Buf, "Size", "%s %s", part.at(28), part.at(27));
                writeInfOpt(inf, J.Buf, part.at(29));
            }
            roadWriteObjectTag(road, inf, J.Buf, pid);
        }
        free(parts);
    }
}

} // namespace

int checkRefLineSOMBExist(tInfo *inf, const char *P)
{
    static const char *const Keys[] = {
        "%s.Bump.0.Type",      "%s.GuidePost.0",   "%s.GeoObject.0", "%s.RoadPainting.0",
        "%s.SignPlate.0",      "%s.RoadSurface.0", "%s.TreeStrip.0", "%s.RoadMarking.0",
        "%s.TrafficBarrier.0", "%s.Mount.0"};
    tRoadKey k;
    for (const char *f : Keys) {
        snprintf(k.Buf, sizeof k.Buf, f, P);
        if (InfoKeyKind(inf, k.Buf) != 0) return 1;
    }
    return 0;
}

void roadReadSensorObjects(tRoadFileRd *rd, const char *P, int objId)
{
    if (!rd || !P) return;
    for (const tSOKind *kind : ReadOrder) {
        if (!roadFileMayHold(rd, kind->Word)) continue;
        for (int n = 0; readObject(rd, P, n, *kind, objId); n++) {
        }
    }
    if (!roadFileMayHold(rd, "Mount")) return;
    for (int n = 0; readMount(rd, P, n, objId); n++) {
    }
}

void roadWriteSensorObjects(tRoadFileWr *wr, const char *K, int rlId)
{
    if (!wr || !K) return;
    for (const tSOKind *kind : WriteOrder) writeList(wr, K, rlId, *kind);
    writeMountList(wr, K, rlId);
}
