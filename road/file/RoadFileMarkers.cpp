// Road files: the markers of an object ("<prefix>.Marker.n": Type, ID, Param, Options, Tag),
// read in the value layout of the file's version (files before 9 put an end position and
// obsolete tokens into most kinds) and written in the current one, and the section of the
// objects written below each reference line ("%sRL.%d"): its sensor objects, markers and bumps.
// One thread per road; nothing here runs per cycle.
#include "infofile/Info.h"
#include "road/core/Road.h"
#include "road/core/RoadKind.h"
#include "road/core/RoadMarkerType.h"
#include "road/core/RoadObject.h"
#include "road/file/RoadFile.h"
#include "road/file/RoadFile_Internal.h"
#include "road/geometry/RoadRefLine.h"
#include "road/objects/RoadMarker.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int Drop = -1; // a token that must be present and is discarded

// Where each token of a kind's Param goes in its named-value record, in the current layout and
// in that of files before version 9.
struct tMarkerLayout {
    int Type;
    int nCur;
    int Cur[6];
    int nOld;
    int Old[10];
};
// Record slots (road/file/RoadSCEMarkerLayouts.cpp): speed s s2 t lonRef lonRef2 latRef dir
// speed unit options; stop s t lonRef latRef dir stopKind ctrl value options; pylon s t lonRef
// latRef dir value options; command and jump s lonRef dir text options; trigger s lonRef dir
// int1 int2 options; wind s s2 lonRef lonRef2 dir speed angle unit options; user s s2 t lonRef
// lonRef2 latRef dir active typeName values.
const tMarkerLayout Layouts[] = {
    {400, 5, {0, 3, 6, 7, 8}, 10, {0, 3, 1, 4, 2, 5, Drop, 6, 7, 8}},
    {401, 6, {0, 2, 4, 6, 5, 7}, 7, {0, 2, Drop, Drop, Drop, 4, 7}},
    {402, 6, {0, 2, 1, 3, 4, 5}, 7, {0, 2, 1, 3, Drop, 4, 5}},
    {440, 6, {0, 2, 4, 5, 6, 7}, 9, {0, 2, 1, 3, Drop, 4, 5, 6, 7}},
    {422, 5, {0, 1, 2, 3, 4}, 5, {0, 1, 2, 3, 4}},
    {420, 4, {0, 1, 2, 3}, 4, {0, 1, 2, 3}},
    {421, 4, {0, 1, 2, 3}, 4, {0, 1, 2, 3}},
    {460, 4, {0, 3, 6, 7}, 7, {0, 3, 1, 4, 2, 5, 6}},
};
enum { UserTypeSlot = 8, UserValuesSlot = 9, SpeedS2 = 1, SpeedLonRef2 = 4, StopKindSlot = 5,
       StopCtrlSlot = 6, WindDirSlot = 4 };

const tMarkerLayout &layoutOf(int type)
{
    for (const tMarkerLayout &l : Layouts)
        if (l.Type == type) return l;
    return Layouts[sizeof Layouts / sizeof *Layouts - 1];
}

// The kind of each built-in marker type, in the order of the types (RoadMarkerBuiltIn).
const int BuiltInKind[ROAD_nMarkerBuiltIn] = {
    ROAD_OT_MARKER_DRVSPEED,   ROAD_OT_MARKER_DRVSTOP,        ROAD_OT_MARKER_DRVPYLON,
    ROAD_OT_MARKER_ENVWIND,    ROAD_OT_MARKER_DRIVMANTRIGGER, ROAD_OT_MARKER_DRIVMANCMD,
    ROAD_OT_MARKER_DRIVMANJUMP};

// The kind a "Type" value names (either name of a built-in type, exactly, case and all); 460 for
// any other text.
int typeOfName(const char *name)
{
    for (int i = 0; i < ROAD_nMarkerBuiltIn; i++) {
        const tRoadMarkerBuiltIn &t = RoadMarkerBuiltIn[i];
        if (std::strcmp(name, t.Name) == 0 || (t.OldName && std::strcmp(name, t.OldName) == 0))
            return BuiltInKind[i];
    }
    return ROAD_OT_MARKER_USER;
}

// The direction of an old wind marker: 1 stays 1, any other integer (or text: 1) is -1.
void oldWindDir(tRoadRec &rec)
{
    int dir = 1;
    std::string copy = rec.at(WindDirSlot) ? rec.at(WindDirSlot) : "";
    char *cur = copy.data();
    if (roadReadIntVal(&dir, &cur) != 0) dir = 1;
    rec.set(WindDirSlot, dir == 1 ? "1" : "-1");
}

enum { SpeedValueSlot = 7, SpeedUnitSlot = 8, WindUnitSlot = 7 };

// The speed units the road converts (road/core: "kmh", "mph", m/s for any other text).
bool knownSpeedUnit(const std::string &unit)
{
    return unit.empty() || unit == "kmh" || unit == "mph" || unit == "ms";
}

// Whether two names differ, case aside, by at most one letter left out, added or changed.
bool nearlySame(const char *a, const char *b)
{
    const size_t na = std::strlen(a), nb = std::strlen(b);
    if (na > nb + 1 || nb > na + 1) return false;
    auto same = [](char x, char y) {
        return std::tolower((unsigned char)x) == std::tolower((unsigned char)y);
    };
    size_t i = 0, j = 0;
    while (i < na && j < nb && same(a[i], b[j])) i++, j++;
    // the rest after the first difference: one left out of a, of b, or changed
    if (na > nb)
        i++;
    else if (nb > na)
        j++;
    else
        i++, j++;
    while (i < na && j < nb && same(a[i], b[j])) i++, j++;
    return i >= na && j >= nb;
}

// The built-in marker type a user-defined type's name nearly is (a slip of the pen), or NULL.
const char *builtInNearly(const std::string &name)
{
    for (const tRoadMarkerBuiltIn &t : RoadMarkerBuiltIn)
        for (const char *b : {t.Name, t.OldName})
            if (b && nearlySame(name.c_str(), b)) return b;
    return nullptr;
}

// What a marker's values say that the road takes in another form than written, each warned
// about by its key with the value and the form taken: a user-defined type that the file does
// not declare (a slip of the pen, or a name taken for a built-in one, read as a marker of its
// own type; said when the road meets the type first), a speed unit the road does not convert
// (m/s), a speed limit below 0 but -1, which ends the limit as -1 does.
void warnMarkerValues(tRoadFileRd *rd, const char *M, const char *paramKey, int type,
                      const std::string &name, const tRoadRec &rec)
{
    tRoadInst *road = rd->Road;
    tRoadKey k;
    const char *builtIn = type == 460 ? builtInNearly(name) : nullptr;
    const bool undeclared = type == 460 && RoadGetMarkerType(road, name.c_str()) < 0;
    if (builtIn && undeclared)
        roadFileWarnKey(road, k.f("%s.Type", M),
                        "marker type '%s' is none of the built-in ones (names compare exactly, "
                        "'%s' is one): read as a marker of the user-defined type '%s'",
                        name.c_str(), builtIn, name.c_str());
    else if (undeclared)
        // A user-defined type is declared by the file's marker types ("RMT.<n>", which the
        // writer puts before every marker of one): a name neither built in nor declared is one
        // nothing may read, most likely a type the user took for one the program knows.
        roadFileWarnKey(road, k.f("%s.Type", M),
                        "marker type '%s' is none of the built-in ones (DrvSpeed, DrvStop, "
                        "DrvPylon, EnvWind, DrivManTrigger, DrivManCmd, DrivManJump, or Pylon, "
                        "Wind, Trigger) nor declared by a key 'RMT.<n>': read as a marker of the "
                        "user-defined type '%s'",
                        name.c_str(), name.c_str());
    if (type != 400 && type != 440) return;
    const std::string unit = roadNVValueText(rec.at(type == 400 ? SpeedUnitSlot : WindUnitSlot));
    if (!knownSpeedUnit(unit))
        roadFileWarnKey(road, paramKey,
                        "speed unit '%s' is none of kmh, mph, ms: the speed is read in m/s",
                        unit.c_str());
    double v = 0;
    if (type == 400 && roadNVNumber(rec.at(SpeedValueSlot), &v) && v < 0 && std::fabs(v + 1) > 1e-9)
        roadFileWarnKey(road, paramKey,
                        "speed limit %g %s is below 0: it ends the limit in force, as -1 does", v,
                        unit.c_str());
}

// One marker under the key M; false ends the list (no Type).
bool readMarker(tRoadFileRd *rd, const char *M, int objId, bool old)
{
    tRoadInst *road = rd->Road;
    tInfo *inf = rd->Inf;
    tRoadKey k;
    // The type's name without its comment; one with a '#' comes in double quotes, as the writer
    // puts it (any other as it stands, blanks and all).
    std::string name;
    if (!roadReadInfoFileWord(&name, inf, k.f("%s.Type", M))) return false;
    if (!name.empty() && name[0] == '"') {
        std::string line = name;
        char *cur = line.data(), *quoted = nullptr;
        roadReadStrVal(&quoted, &cur);
        roadFileExtraRest(road, k.Buf, cur);
        name = quoted ? quoted : "";
        free(quoted);
    }
    int dependsOn = -1;
    const int wanted = roadGetObjId2Use(road, inf, M, &dependsOn);
    if (wanted == ROAD_OBJID_REFUSED) return true; // said by the id reader
    if (dependsOn < 0) dependsOn = objId;
    const int type = typeOfName(name.c_str());
    const tMarkerLayout &l = layoutOf(type);

    tRoadKey paramKey;
    paramKey.f("%s.Param", M);
    char *value = nullptr;
    if (roadReadInfoFileLine(&value, inf, paramKey.Buf) != 0) {
        roadFileIgnored(road, paramKey.Buf, "parameters missing");
        return true;
    }
    tRoadRec rec(type);
    std::string rest;
    const bool ok = rec.R && roadReadTokens(value, old ? l.Old : l.Cur, old ? l.nOld : l.nCur, rec,
                                        &rest);
    free(value);
    if (!ok) {
        roadFileIgnored(road, paramKey.Buf, "invalid parameters");
        return true;
    }
    if (type != 460) roadFileExtraRest(road, paramKey.Buf, rest.c_str()); // a user marker's are its items
    switch (type) {
    case 400:
        if (!old) rec.set(SpeedS2, rec.at(0)), rec.set(SpeedLonRef2, rec.at(3));
        break;
    case 401:
        if (old) {
            rec.set(StopCtrlSlot, "-1");
            rec.set(StopKindSlot, "0");
        } else if (rd->Major <= 11 && rec.at(StopKindSlot) &&
                   std::strcmp(rec.at(StopKindSlot), "4") == 0) {
            rec.set(StopKindSlot, "0");
        }
        break;
    case 440:
        if (old) oldWindDir(rec);
        break;
    case 460:
        if (old) rec.set(7, "1");
        rec.set(UserTypeSlot, name.c_str());
        rec.set(UserValuesSlot, rest.c_str());
        break;
    default:
        break;
    }
    if (type != 460) {
        const char *opt = nullptr;
        if (InfoGetStr(&opt, inf, k.f("%s.Options", M)) == 0 && opt)
            rec.set(getStructMemberCount(type) - 1, opt);
    }
    warnMarkerValues(rd, M, paramKey.Buf, type, name, rec);
    const tRoadValueKey valueKey(road, paramKey.Buf);
    const int said = road->nMsg;
    const int id = roadAddObjectSCE(road, dependsOn, 0, type, rec.R, -1, -1, wanted);
    if (id >= 0) {
        roadObjReadKeySet(road, id, M);
        roadReadObjectTag(road, inf, id, M);
    } else if (road->nMsg == said) {
        // A value the record could not take (no number where one belongs) is refused by the
        // split, which says nothing of its own: the marker is not lost without a word.
        roadFileIgnored(road, paramKey.Buf, "invalid parameters");
    }
    // An old wind marker holds for both directions: its twin takes the other one.
    if (type == 440 && old) {
        rec.set(WindDirSlot, std::strcmp(rec.at(WindDirSlot), "1") == 0 ? "-1" : "1");
        const int twin = roadAddObjectSCE(road, dependsOn, 0, type, rec.R, -1, -1, -1);
        if (twin >= 0) roadReadObjectTag(road, inf, twin, M);
    }
    return true;
}

// ---- writing ----

// A type's name as the reader takes it back: in double quotes (its quotes and backslashes
// escaped) when it holds a '#', which would be a comment, or begins with a quote.
std::string typeWord(const char *name)
{
    if (!name) return "";
    if (!std::strchr(name, '#') && name[0] != '"') return name;
    std::string q = "\"";
    for (const char *c = name; *c; c++) {
        if (*c == '"' || *c == '\\') q += '\\';
        q += *c;
    }
    return q + '"';
}

// The record slots of the Param value of each kind, in the current layout.
const int UserParamSlots[5] = {0, 3, 6, 7, UserValuesSlot};

void writeMarker(tRoadFileWr *wr, const char *M, int markerId, int rlId)
{
    tRoadInst *road = wr->Road;
    const int type = RoadGetObjectType(road, markerId);
    const tRoadMarkerPriv *m = roadMarkerOf(roadGetObjEntry(road, markerId));
    if (!m) return;
    tRoadObjectSCE rec = nullptr;
    if (roadMemCallocSCE(type, &rec) != 0 || !rec) {
        roadWriteLeftOut(wr, M, "out of memory");
        return;
    }
    const bool got = roadWriteGetObjectSCE(wr, M, markerId, type, rec, nullptr) == 0;
    // The object the position is measured along, -1 the line (the record's read-back names
    // none).
    const int dependsOn = m->dependsOnObjId;
    roadWriteUpdateMaxUsedObjId(wr, markerId);
    roadWriteInfoFileStr(wr->Inf, M, "ID", "%i %i", markerId, dependsOn >= 0 ? dependsOn : rlId);
    const char *name = RoadGetMarkerName(road, m->typeIndex);
    roadWriteInfoFileStr(wr->Inf, M, "Type", "%s", typeWord(name).c_str());
    if (got) {
        const tMarkerLayout &l = layoutOf(type);
        const int *slots = type == 460 ? UserParamSlots : l.Cur;
        const int n = type == 460 ? 5 : l.nCur;
        std::string param;
        for (int i = 0; i < n; i++) {
            const char *t = rec[slots[i]];
            if (type == 460 && slots[i] == UserValuesSlot && (!t || !*t)) break;
            if (i) param += ' ';
            // An empty text keeps its place; a lone "-" (no value to the reader) is quoted.
            param += !t || !*t ? "\"\"" : std::strcmp(t, "-") == 0 ? "\"-\"" : t;
        }
        tRoadKey k;
        InfoSetStr(wr->Inf, k.f("%s.Param", M), param.c_str());
        if (type != 460) writeInfOpt(wr->Inf, M, rec[getStructMemberCount(type) - 1]);
    }
    roadWriteObjectTag(road, wr->Inf, M, markerId);
    RoadFreeObjectContentSCE(rec, type);
    free(rec);
}

// The section below each reference line: its sensor objects, markers and bumps.
int writeRLObjects(tRoadFileWr *wr, int)
{
    tRoadInst *road = wr->Road;
    int id = 0;
    for (tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &id)); id++) {
        if (e->Type != ROAD_OT_REFLINE) continue;
        tRoadKey K;
        K.f("%sRL.%d", wr->Prefix, id);
        roadWriteSensorObjects(wr, K.Buf, id);
        const tRoadItemList *list = roadRefLineGetItemList(e, ROAD_RL_ITEMS_MARKERS);
        if (list && list->nItems > 0) roadWriteMarkers(wr, K.Buf, id);
        roadWriteBumps(wr, K.Buf, id);
    }
    return 0;
}

int readRLObjects(tRoadFileRd *rd, const char *key, int n)
{
    roadFileSkipLaterKeys(rd, key, n);
    return 0;
}

} // namespace

void roadReadMarkers(tRoadFileRd *rd, const char *P, int objId)
{
    if (!rd || !P || !roadFileMayHoldMarkers(rd)) return;
    const bool old = rd->Major < 9 && !(rd->Major == 8 && rd->Minor == 99);
    tRoadKey M;
    for (int n = 0; readMarker(rd, M.f("%s.Marker.%d", P, n), objId, old); n++) {
    }
}

void roadWriteMarkers(tRoadFileWr *wr, const char *K, int rlId)
{
    tRoadItemList *list = roadRefLineGetItemList(roadGetObjEntry(wr->Road, rlId),
                                                 ROAD_RL_ITEMS_MARKERS);
    tRoadKey M;
    for (int i = 0, k = 0; list && i < list->nItems; i++)
        writeMarker(wr, M.f("%s.Marker.%d", K, k++), list->Item[i]->ObjId, rlId);
}

void roadFileMarkersRegister(void)
{
    const tRoadFileSection rlObjects = {readRLObjects, nullptr, writeRLObjects};
    roadFileSectionRegister(ROAD_FSEC_RLOBJECTS, &rlObjects);
}
