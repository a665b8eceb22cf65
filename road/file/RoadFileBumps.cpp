// Road files: the bumps of an object block ("<prefix>.Bump.n": Type, ID, Param, Options, the
// kinds' lists, materials, Tag, HRV), each carried as the named-value record of its kind, and
// the bumps written below each reference line. A bump that cannot be read is warned about by
// the key that is missing or wrong and left out; the list goes on. The keys of a mesh bump are
// those of the surface files (RoadFileSurface.cpp), which read and write them for this list.
// One thread per road; nothing here runs per cycle.
#include "infofile/Info.h"
#include "road/core/Road.h"
#include "road/core/RoadError.h"
#include "road/core/RoadNameTable.h"
#include "road/core/RoadObject.h"
#include "road/core/RoadUpdate.h"
#include "road/file/RoadFile.h"
#include "road/file/RoadFile_Internal.h"
#include "road/file/RoadSCE.h"
#include "road/file/RoadSCEMaterial.h"
#include "road/file/RoadSCE_Internal.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadSupportPoint1D.h"
#include "road/objects/RoadBump.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum { TypeRaised = 205, TypeCRG = 207, TypeLatP = 204, TypeWave = 206 };

// Where each column of a kind's Param goes in its named-value record, and its options slot
// (-1 none). The writer writes the same columns in the same order.
struct tBumpColumns {
    int Type;
    int n;
    int Slot[15];
    int Options;
};
const tBumpColumns Columns[] = {
    {200, 12, {0, 2, 1, 3, 12, 10, 4, 5, 7, 8, 9, 6}, 11},
    {201, 12, {0, 2, 1, 3, 12, 10, 4, 5, 6, 8, 7, 9}, 11},
    {202, 10, {0, 3, 1, 4, 2, 5, 10, 7, 6, 8}, 9},
    {204, 12, {0, 3, 1, 4, 2, 5, 6, 8, 10, 9, 11, 12}, 13},
    {205, 14, {0, 3, 1, 4, 2, 5, 6, 7, 8, 9, 12, 10, 13, 11}, 14},
    {206, 15, {0, 3, 1, 4, 2, 5, 10, 6, 7, 8, 9, 14, 13, 11, 12}, 15},
    {207, 15, {1, 3, 2, 4, 6, 7, 5, 8, 9, 10, 11, 12, 14, 13, 15}, -1},
};
const tBumpColumns *columnsOf(int type)
{
    for (const tBumpColumns &c : Columns)
        if (c.Type == type) return &c;
    return nullptr;
}

// Record slots beside the columns.
enum {
    LatPInterp = 7, LatPCount = 14, LatPHeights = 15, LatPWidths = 16,
    RaisedMode = 6, RaisedCount = 15, RaisedPoints = 16,
    CRGFile = 0, CRGOptional = 15
};

// The object type of a bump kind (RoadBumpStr2Type's codes); 0 for none.
int typeOfKind(int kind)
{
    static const int Types[] = {200, 201, 202, 203, 204, 204, 204, 206, 205, 205, 205, 207};
    return kind >= 0 && kind < int(sizeof Types / sizeof *Types) ? Types[kind] : 0;
}

// A warning naming the key of a bump left out.
void ignored(tRoadInst *road, const char *key, const char *why)
{
    roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Reading '%s' - %s: bump ignored", key, why);
}

bool present(tInfo *inf, const char *key)
{
    return InfoKeyKind(inf, key) != 0;
}

// Reads the columns of a Param value into the record; false when one is missing or a lone
// "-" (the optional last column of an OpenCRG bump may be missing).
bool readColumns(char *value, const tBumpColumns &c, tRoadRec &rec, std::string *rest)
{
    char *cur = value;
    for (int i = 0; i < c.n; i++) {
        char *t = nullptr;
        const int rc = roadReadStrVal(&t, &cur);
        if (rc != 0) {
            free(t);
            return c.Type == TypeCRG && c.Slot[i] == CRGOptional;
        }
        rec.set(c.Slot[i], t ? t : "");
        free(t);
    }
    *rest = cur ? cur : "";
    return true;
}

// A table of two columns (column-major, as roadInfoGetTable gives it) into a new array of
// texts: pairs (row by row, first column first) or one column.
char **tableTexts(char *const *table, int rows, int first, int step)
{
    const int n = rows * step;
    auto **t = static_cast<char **>(calloc(size_t(n > 0 ? n : 1), sizeof(char *)));
    if (!t) return nullptr;
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < step; c++) {
            const char *cell = table[(first + c) * rows + r];
            if (!(t[r * step + c] = strdup(cell ? cell : ""))) {
                for (int i = 0; i < n; i++) free(t[i]);
                free(t);
                return nullptr;
            }
        }
    return t;
}

// The lateral profile's points from B.Profile (dt, height per row); false when the bump is to
// be left out (said).
bool readLatProfile(tRoadFileRd *rd, const char *B, tRoadRec &rec)
{
    tRoadKey k;
    k.f("%s.Profile", B);
    int rows = 0;
    char **table = roadInfoGetTable(rd->Inf, k.Buf, 2, &rows);
    if (!table || rows <= 0) {
        roadInfoDeleteTable(table);
        ignored(rd->Road, k.Buf, present(rd->Inf, k.Buf) ? "invalid profile" : "profile missing");
        return false;
    }
    char **widths = tableTexts(table, rows, 0, 1), **heights = tableTexts(table, rows, 1, 1);
    roadInfoDeleteTable(table);
    if (!widths || !heights) {
        roadFreeStrVector(&widths, rows);
        roadFreeStrVector(&heights, rows);
        ignored(rd->Road, k.Buf, "out of memory");
        return false;
    }
    rec.set(LatPInterp, "1");
    rec.set(LatPCount, std::to_string(rows).c_str());
    rec.R[LatPHeights] = reinterpret_cast<char *>(heights);
    rec.R[LatPWidths] = reinterpret_cast<char *>(widths);
    return true;
}

// The raised profile's point list from B.PointList (ds, dt per row); false when the bump is to
// be left out (said): a list that cannot be read, or a profile through points without any.
bool readRaisedPoints(tRoadFileRd *rd, const char *B, tRoadRec &rec)
{
    tRoadKey k;
    k.f("%s.PointList", B);
    int rows = 0;
    char **table = present(rd->Inf, k.Buf) ? roadInfoGetTable(rd->Inf, k.Buf, 2, &rows) : nullptr;
    if (present(rd->Inf, k.Buf) && !table) {
        ignored(rd->Road, k.Buf, "invalid point list");
        return false;
    }
    if (table && rows > 0) {
        char **pairs = tableTexts(table, rows, 0, 2);
        roadInfoDeleteTable(table);
        if (!pairs) {
            ignored(rd->Road, k.Buf, "out of memory");
            return false;
        }
        rec.set(RaisedCount, std::to_string(rows).c_str());
        rec.R[RaisedPoints] = reinterpret_cast<char *>(pairs);
        return true;
    }
    roadInfoDeleteTable(table);
    rec.set(RaisedCount, "0");
    const char *mode = rec.at(RaisedMode);
    if (mode && std::strcmp(mode, "0") != 0) {
        ignored(rd->Road, k.Buf, "point list missing");
        return false;
    }
    return true;
}

// The three support-point profiles of a raised profile just added; false (logged, the bump
// deleted) when one cannot be read. A profile written without points has its Param only.
bool readRaisedProfiles(tRoadFileRd *rd, const char *B, int id)
{
    static const char *const Names[3] = {"Width", "InnerHeight", "OuterHeight"};
    static const char *const What[3] = {"width", "InnerHeight", "OuterHeight"};
    for (int slot = 0; slot < 3; slot++) {
        tRoadKey k, points, param;
        k.f("%s.%s", B, Names[slot]);
        const int rc = roadReadSupportPoint1DProfile(rd->Road, rd->Inf, k.Buf, id, slot);
        const bool noPoints = rc == -32 && present(rd->Inf, param.f("%s.Param", k.Buf)) &&
                              !present(rd->Inf, points.f("%s.Points", k.Buf)) &&
                              RoadBumpGetSupportPoint1DProfile(rd->Road, id, slot) >= 0;
        if (rc == 0 || noPoints) continue;
        roadLog(rd->Road, ROAD_ERR_BUMP_PARAMS, ROAD_MSG_ERROR,
                "Reading bump raised profile '%s' failed reading %s profile", B, What[slot]);
        RoadDeleteObjectSCE(rd->Road, id);
        return false;
    }
    return true;
}

// What follows the add of the object id from the bump B: its material 0, its tag and, for a
// bump, its high-resolution-visualisation flag (a legacy mesh bump read as OpenCRG surfaces has
// had its flag from the surface files).
void readAfterAdd(tRoadFileRd *rd, const char *B, int id)
{
    tRoadInst *road = rd->Road;
    roadReadObjectMaterial(rd, id, B, 0);
    roadReadObjectTag(road, rd->Inf, id, B);
    const int type = RoadGetObjectType(road, id);
    tRoadKey k;
    const char *hrv = nullptr;
    if (type < 200 || type > 207 || InfoGetStr(&hrv, rd->Inf, k.f("%s.HRV", B)) != 0 || !hrv) return;
    const std::string text = hrv;
    const int rc = RoadSetBumpHRVSCE(road, id, text.c_str());
    // A mesh bump keeps the name of its flag without the flag itself.
    if (rc != 0 && !(type == ROAD_OT_BUMP_MESH && rc == -7))
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                "Reading '%s' - invalid high resolution visualization: ignored", k.Buf);
}

// The values of a bump's Param that the road takes in another form than given, or that make no
// bump, each warned about by the key with the value: a width below 0 of a beam, a friction stripe
// or a wave (the road takes its magnitude), a wave of no wave length (left out). Numbers no road
// can hold are the value split's to refuse. False when the bump is left out.
bool valuesFit(tRoadInst *road, const char *key, int type, const tRoadRec &rec)
{
    enum { BeamWidth = 6, StripeWidth = 8, WaveWidth = 8, WaveLength = 9 };
    const int widthSlot = type == 200        ? BeamWidth
                          : type == 202      ? StripeWidth
                          : type == TypeWave ? WaveWidth
                                             : -1;
    double v = 0;
    if (widthSlot >= 0 && roadNVNumber(rec.at(widthSlot), &v) && v < 0)
        roadFileWarnKey(road, key, "width %s m is below 0: its magnitude %g m is taken",
                        rec.at(widthSlot), -v);
    if (type == TypeWave && roadNVNumber(rec.at(WaveLength), &v) && std::fabs(v) <= 1e-9) {
        ignored(road, key,
                ("wave length " + std::string(rec.at(WaveLength)) + " m: a wave without crests")
                    .c_str());
        return false;
    }
    return true;
}

// One bump under the key B; false ends the list (no Type).
bool readBump(tRoadFileRd *rd, const char *B, int objId)
{
    tRoadInst *road = rd->Road;
    tInfo *inf = rd->Inf;
    tRoadKey k;
    std::string typeWord;
    if (!roadReadInfoFileWord(&typeWord, inf, k.f("%s.Type", B))) return false;
    const char *typeName = typeWord.c_str();
    int parent = -1;
    const int wanted = roadGetObjId2Use(road, inf, B, &parent);
    if (wanted == ROAD_OBJID_REFUSED) return true; // said by the id reader
    if (parent < 0) parent = objId;
    const int kind = RoadBumpStr2Type(typeName);
    const int type = typeOfKind(kind);
    if (type == 0) {
        ignored(road, k.Buf, ("unknown kind '" + std::string(typeName) + "'").c_str());
        return true;
    }
    if (type == ROAD_OT_BUMP_MESH) {
        const int said = road->nMsg;
        const int id = roadReadMeshBump(rd, B, wanted, parent);
        if (id < 0) {
            if (road->nMsg == said) ignored(road, B, "invalid mesh");
            return true;
        }
        readAfterAdd(rd, B, id);
        return true;
    }
    const tBumpColumns &c = *columnsOf(type);
    tRoadRec rec(type);
    if (!rec.R) {
        ignored(road, B, "out of memory");
        return true;
    }
    if (type == TypeCRG) {
        char *file = nullptr;
        if (roadReadInfoFileLine(&file, inf, k.f("%s.File", B)) != 0) {
            ignored(road, k.Buf, "file missing");
            return true;
        }
        char *cur = file, *name = nullptr;
        const int rc = readString(&name, &cur);
        free(file);
        if (rc != 0 || !name) {
            free(name);
            ignored(road, k.Buf, "file missing");
            return true;
        }
        rec.set(CRGFile, name);
        free(name);
    }
    tRoadKey paramKey;
    paramKey.f("%s.Param", B);
    char *value = nullptr;
    if (roadReadInfoFileLine(&value, inf, paramKey.Buf) != 0) {
        ignored(road, paramKey.Buf, "parameters missing");
        return true;
    }
    std::string rest;
    const bool ok = readColumns(value, c, rec, &rest);
    free(value);
    if (!ok) {
        ignored(road, paramKey.Buf, "invalid parameters");
        return true;
    }
    roadFileExtraRest(road, paramKey.Buf, rest.c_str());
    if (!valuesFit(road, paramKey.Buf, type, rec)) return true;
    if (c.Options >= 0) {
        const char *opt = nullptr;
        if (InfoGetStr(&opt, inf, k.f("%s.Options", B)) == 0 && opt) rec.set(c.Options, opt);
    }
    if (type == TypeLatP && !readLatProfile(rd, B, rec)) return true;
    if (type == TypeRaised && !readRaisedPoints(rd, B, rec)) return true;

    int id = -1;
    {
        // A value the road cannot hold is named by the Param key, or by the bump's key when a
        // table of the bump holds values too.
        const bool tables = type == TypeLatP || (type == TypeRaised && roadSCECount(rec.R, RaisedCount) > 0);
        const tRoadValueKey valueKey(road, tables ? B : paramKey.Buf);
        const int said = road->nMsg;
        id = roadAddObjectSCE(road, parent, 0, type, rec.R, -1, -1, wanted);
        // A value the record could not take is refused by the split, which says nothing.
        if (id < 0 && road->nMsg == said) ignored(road, paramKey.Buf, "invalid parameters");
    }
    // The patch's own messages say what is wrong with its file; this one says which key.
    if (id < 0 && type == TypeCRG)
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                "Adding OpenCRG bump '%s' - failed (key '%s.File')", rec.at(CRGFile), B);
    if (id < 0) return true;
    roadObjReadKeySet(road, id, B);
    if (type == TypeRaised) {
        // A junction's raised profile changes the junction's surface.
        const tRoadObjEntry *p = roadGetObjEntry(road, parent);
        if (p && p->Parent && p->Parent->Type == ROAD_OT_JUNCTION) roadUpdateSet(road, p->Parent->Id);
        for (int i = 1; i < 4; i++) roadReadObjectMaterial(rd, id, B, i);
        if (!readRaisedProfiles(rd, B, id)) return true;
    }
    readAfterAdd(rd, B, id);
    return true;
}

// ---- writing ----

// The record's Param for its kind's columns: blank separated, an empty text kept in its place.
std::string paramOf(char *const *rec, const tBumpColumns &c)
{
    std::string param;
    for (int i = 0; i < c.n; i++) {
        const char *t = rec[c.Slot[i]];
        if (c.Type == TypeCRG && c.Slot[i] == CRGOptional && (!t || !*t)) break;
        if (i) param += ' ';
        param += !t || !*t ? "\"\"" : std::strcmp(t, "-") == 0 ? "\"-\"" : t;
    }
    return param;
}

// A table of "%s %s" lines from two text arrays (b NULL: pairs in a).
void writeTable(tInfo *inf, const char *key, char *const *a, char *const *b, int n)
{
    std::vector<std::string> rows;
    for (int i = 0; i < n; i++) {
        const char *x = b ? a[i] : a[2 * i], *y = b ? b[i] : a[2 * i + 1];
        rows.push_back(std::string(roadTok(x)) + " " + roadTok(y));
    }
    std::vector<const char *> lines;
    for (const std::string &r : rows) lines.push_back(r.c_str());
    lines.push_back(nullptr);
    InfoSetTxt(inf, key, lines.data());
}

void writeSupportProfile(tRoadFileWr *wr, const char *key, int profileId)
{
    const tRoadObjEntry *e = roadGetObjEntry(wr->Road, profileId);
    if (!e || e->Type != ROAD_OT_SP1DPROFILE) return;
    const auto *p = static_cast<const tRoadSupportPoint1DProfilePriv *>(e->Record);
    if (roadWriteSupportPoint1DProfile(wr->Road, wr->Inf, key, p) != 0)
        roadWriteLeftOut(wr, key, "its profile could not be written");
    roadWriteUpdateMaxUsedObjId(wr, profileId);
    for (int i = 0; i < p->points.nElem; i++) roadWriteUpdateMaxUsedObjId(wr, p->points.Elem[i]->ObjId);
}

void writeBump(tRoadFileWr *wr, const char *B, int id, int rlId)
{
    tRoadInst *road = wr->Road;
    tInfo *inf = wr->Inf;
    const tRoadBumpObj *b = roadBumpOf(roadGetObjEntry(road, id));
    const int type = b->type;
    roadWriteUpdateMaxUsedObjId(wr, id);
    roadWriteInfoFileStr(inf, B, "ID", "%i %i", id, b->dependsOnObjId >= 0 ? b->dependsOnObjId : rlId);
    roadWriteInfoFileStr(inf, B, "Type", "%s", RoadBumpType2Str(b->kind));
    if (type == TypeCRG && (b->hrvName || RoadGetBumpHRV(road, id) > 0)) {
        char *hrv = nullptr;
        if (RoadGetBumpHRVSCE(road, id, &hrv) == 0 && hrv)
            roadWriteInfoFileStr(inf, B, "HRV", "%s", hrv);
        free(hrv);
    }
    // A lateral profile without points has no record to write.
    const bool hasRecord = type != TypeLatP || b->k.latp.n >= 2;
    tRoadObjectSCE rec = nullptr;
    if (hasRecord && (roadMemCallocSCE(type, &rec) != 0 || !rec)) {
        roadWriteLeftOut(wr, B, "out of memory");
        return;
    }
    const bool got = hasRecord && roadWriteGetObjectSCE(wr, B, id, type, rec, nullptr) == 0;
    if (got && type == ROAD_OT_BUMP_MESH) {
        roadWriteMeshBump(wr, B, id, rec);
    } else if (got) {
        const tBumpColumns &c = *columnsOf(type);
        tRoadKey k;
        if (type == TypeCRG) InfoSetStr(inf, k.f("%s.File", B), roadTok(rec[CRGFile]));
        InfoSetStr(inf, k.f("%s.Param", B), paramOf(rec, c).c_str());
        if (type == TypeRaised) {
            const int n = roadSCECount(rec, RaisedCount);
            if (n > 0 && n == b->k.raisedp.nPoints && rec[RaisedPoints])
                writeTable(inf, k.f("%s.PointList", B), roadSCEListOf(rec[RaisedPoints]), nullptr, n);
            for (int i = 0; i < 4; i++) roadWriteObjectMaterial(wr, id, B, i);
            static const char *const Names[3] = {"Width", "InnerHeight", "OuterHeight"};
            for (int slot = 0; slot < 3; slot++)
                writeSupportProfile(wr, k.f("%s.%s", B, Names[slot]),
                                    RoadBumpGetSupportPoint1DProfile(road, id, slot));
        } else if (type != TypeWave) {
            roadWriteObjectMaterial(wr, id, B, 0);
        }
        if (c.Options >= 0) writeInfOpt(inf, B, rec[c.Options]);
        if (type == TypeLatP) {
            const int n = roadSCECount(rec, LatPCount);
            if (n > 0 && rec[LatPWidths] && rec[LatPHeights])
                writeTable(inf, k.f("%s.Profile", B), roadSCEListOf(rec[LatPWidths]),
                           roadSCEListOf(rec[LatPHeights]), n);
        }
    }
    roadWriteObjectTag(road, inf, B, id);
    if (rec) RoadFreeObjectContentSCE(rec, type);
    free(rec);
}

} // namespace

void roadReadBumps(tRoadFileRd *rd, const char *P, int objId)
{
    if (!rd || !P || !roadFileMayHold(rd, "Bump")) return;
    tRoadKey B;
    for (int n = 0; readBump(rd, B.f("%s.Bump.%d", P, n), objId); n++) {
    }
}

void roadWriteBumps(tRoadFileWr *wr, const char *K, int rlId)
{
    tRoadItemList *list = roadRefLineGetItemList(roadGetObjEntry(wr->Road, rlId), ROAD_RL_ITEMS_BUMPS);
    tRoadKey B;
    for (int i = 0, n = 0; list && i < list->nItems; i++) {
        const int id = list->Item[i]->ObjId;
        // A bump the road could not place is written too: the file keeps what the road holds,
        // and the reader adds it again as it was.
        if (!roadBumpOf(roadGetObjEntry(wr->Road, id))) continue;
        writeBump(wr, B.f("%s.Bump.%d", K, n++), id, rlId);
    }
}
