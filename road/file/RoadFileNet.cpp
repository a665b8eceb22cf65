// Road file network sections, the link side: reference lines with their segments (global lines,
// junction lines and the lines of links), links with their lane sections, lanes, lateral
// offsets and height profiles, the node tables they carry, and the lane paths. Every object is
// read into its kind's named-value record and added through it, and written from the record
// the road hands back, so values keep the names they came with. Runs on the caller's thread
// while a road is read or written.
#include "road/file/RoadFile.h"

#include "core/rt/InfoUtils.h"
#include "infofile/Info.h"
#include "road/core/Road.h"
#include "road/core/RoadFileCompat.h"
#include "road/core/RoadKind.h"
#include "road/core/RoadNameTable.h"
#include "road/core/RoadTools.h"
#include "road/core/RoadUpdate.h"
#include "road/file/RoadFile_Internal.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSegment.h"
#include "road/geometry/RoadSupportPoint2DCurve.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLateralOffset.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadNode1D.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadZProfile.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// Error class of the messages that a bad segment reports through the road's error hook (the
// program's class of initialisation errors).
constexpr unsigned ErrClassInit = 1;

enum { RefLineSlots = 12, SegmentSlots = 17 };

// ---- reference lines and segments ----

// A bad segment: its error through the hook, then the road's own message; -1.
int segmentFailed(tRoadInst *road, const char *K, const char *S, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
int segmentFailed(tRoadInst *road, const char *K, const char *S, const char *fmt, ...)
{
    if (fmt) {
        char text[600];
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(text, sizeof text, fmt, ap);
        va_end(ap);
        RoadLogErr(ErrClassInit, "%s%s", RoadGetErrorMsgPrefix(road), text);
    }
    return roadLog(road, -1, ROAD_MSG_ERROR, "Reading '%s' failed - unable to add segment '%s'", K,
                   S);
}

// The segments below K onto the line rlId; 0, or -1 at the first bad one.
int readSegments(tRoadFileRd *rd, const char *K, int rlId)
{
    tRoadInst *road = rd->Road;
    tInfo *inf = rd->Inf;
    for (int n = 0;; n++) {
        tRoadKey S, k;
        S.f("%s.Seg.%d", K, n);
        std::string type;
        if (!roadReadInfoFileWord(&type, inf, k.f("%s.Type", S.Buf))) return 0;
        const int kind = RoadSegStr2Type(type.c_str());
        if (kind > RST_Connect)
            return segmentFailed(road, K, S.Buf, "unknown segment type '%s'", type.c_str());
        tRoadTokens p;
        if (!p.read(inf, k.f("%s.Param", S.Buf)))
            return segmentFailed(road, K, S.Buf, "missing segment parameter definition (%s)",
                                 k.Buf);
        // Each parameter in the range of its slot in the segment's record: the kind's checks
        // below and as it is added bound them.
        double v[8] = {};
        bool ok = p.n() == 8;
        for (int i = 0; ok && i < 8; i++) {
            ok = roadNVNumberIn(p.at(i), &v[i], roadSCEMemberRange(ROAD_OT_SEGMENT, 1 + i));
            if (!ok && p.at(i))
                roadLog(road, -1, ROAD_MSG_ERROR, "Value '%s' is not a %s, key '%s'", p.at(i),
                        roadNVIsNumber(p.at(i)) ? "finite number" : "number", k.Buf);
        }
        if (!ok)
            return segmentFailed(road, K, S.Buf, "invalid segment parameter definition (%s)",
                                 k.Buf);
        if (kind == RST_Straight && !(v[0] > 0))
            return segmentFailed(road, K, S.Buf,
                                 "length (%.1f) for straight segment must be positive (%s)", v[0],
                                 k.Buf);
        if ((kind == RST_TurnLeft || kind == RST_TurnRight) && !(v[0] > 0 && v[1] > 0))
            return segmentFailed(road, K, S.Buf,
                                 "radius (%.1f) and angle (%.1f) for turn segment must be "
                                 "positive (%s)",
                                 v[0], v[1], k.Buf);
        if ((kind == RST_ClothLeft || kind == RST_ClothRight) &&
            !(v[0] > 0 && v[1] > 0 && v[2] > 0))
            return segmentFailed(road, K, S.Buf,
                                 "all parameters for clothoide segment must be positive (%s)",
                                 k.Buf);
        tRoadRec rec(ROAD_OT_SEGMENT);
        char code[16];
        snprintf(code, sizeof code, "%d", kind);
        rec.set(0, code);
        for (int i = 0; i < 8; i++) rec.set(1 + i, p.at(i));
        if (kind == RST_File) {
            const char *file = nullptr;
            if (InfoGetStr(&file, inf, k.f("%s.File", S.Buf)) != 0 || !*file)
                return segmentFailed(road, K, S.Buf,
                                     "missing file for segment type referencing external file "
                                     "(%s)",
                                     S.Buf);
            char *name = strdup(file);
            roadFileCompat(road, &name, ROAD_COMPAT_SEGFILE); // example files moved since
            rec.set(9, name ? name : file);
            free(name);
            tRoadTokens a;
            if (a.read(inf, k.f("%s.FileAddParam", S.Buf))) {
                a.beyond(road, k.Buf, 5);
                if (a.n() < 5 || !a.at(0) || !a.at(1) || !a.at(2) || !a.at(3) || !a.at(4))
                    return segmentFailed(road, K, S.Buf,
                                         "invalid segment parameter definition (%s)", k.Buf);
                int crg = -1;
                roadNVInt(a.at(0), &crg);
                if (crg != -1 &&
                    roadCheckObjId(road, "Reading file segment with OpenCRG object", crg,
                                   ROAD_OT_OPENCRG) != 0)
                    return segmentFailed(road, K, S.Buf,
                                         "missing OpenCRG object %d for segment type referencing "
                                         "external file (%s)",
                                         crg, S.Buf);
                for (int i = 0; i < 5; i++) rec.set(10 + i, a.at(i));
            } else {
                for (int i = 0; i < 5; i++) rec.set(10 + i, "0");
            }
        }
        tRoadKey C;
        C.f("%s.Curve", S.Buf);
        const int segWanted = roadGetObjId2Use(road, inf, S.Buf, nullptr);
        const int curveWanted = roadGetObjId2Use(road, inf, C.Buf, nullptr);
        // A file holds the support points of point lists only: every other segment's curve is
        // laid out by the road as the segment is added, which the section-reading mark would
        // leave to points given with it.
        const unsigned mode = road->Mode;
        road->Mode &= ~unsigned(ROAD_MODE_READSECT);
        const tRoadValueKey valueKey(road, S.Buf);
        const int segId =
            roadAddObjectSCE(road, rlId, 0, ROAD_OT_SEGMENT, rec.R, -1, curveWanted, segWanted);
        road->Mode = mode;
        if (segId < 0) return segmentFailed(road, K, S.Buf, nullptr);
        roadFileSkipLaterKeys(rd, S.Buf, segId);
        if (kind == RST_PointList) {
            int curveId = RoadSegmentGetSupportPoint2DCurve(road, segId);
            if (curveId < 0 || roadReadSupportPoint2DCurve(road, inf, C.Buf, &curveId) != 0)
                return segmentFailed(road, K, S.Buf, "missing Curve for pointlist segment (%s)",
                                     S.Buf);
        }
    }
}

// The header of a global line (parentId -1) or a junction line; the new line's id, or -1 with
// the warning; 1 when the key is missing.
int readRefLineHeader(tRoadFileRd *rd, const char *K, int parentId, int *rlId)
{
    tRoadInst *road = rd->Road;
    tRoadTokens t;
    if (!t.read(rd->Inf, K)) return 1;
    const bool junction = parentId >= 0;
    // Token positions of x0 y0 h0 a0 x1 y1 h1 a1 in the value; -1 none.
    const int Global[8] = {0, 1, 2, -1, 3, 4, 5, -1}, Junction[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    const int *pos = junction ? Junction : Global;
    const int required = junction ? 8 : 6;
    // the flags, and a junction line's two reference objects, behind them
    t.beyond(road, K, junction ? required + 3 : required + 1);
    auto ignored = [&] {
        roadLog(road, -2, ROAD_MSG_WARNING, "Key '%s' ignored", K);
        return -1;
    };
    for (int i = 0; i < required; i++)
        if (!t.at(i)) return ignored();
    // Record: x0 y0 z0 x1 y1 z1 h0 h1 a0 a1 ref0 ref1.
    tRoadRec rec(ROAD_OT_REFLINE);
    const int slotOf[8] = {0, 1, 6, 8, 3, 4, 7, 9};
    for (int i = 0; i < 8; i++) rec.set(slotOf[i], pos[i] >= 0 ? t.at(pos[i]) : "0");
    rec.set(2, "0");
    rec.set(5, "0");
    // The flag word, a whole number: "1.5" or "1x" names no flags (it used to give none).
    int flags = 0;
    if (const char *f = t.at(required); f && !roadNVInt(f, &flags)) {
        roadLog(road, -1, ROAD_MSG_ERROR,
                "Key '%s' - '%s' is no whole number (a flag word): the line is left out", K, f);
        return -1;
    }
    int refs[2] = {-1, -1};
    // An object id with a fraction (or a tail) names no object: refused by the key, not read
    // as no reference object.
    // A word there asks for no object, as a missing token does.
    auto aNumber = [](const char *text) {
        long x = 0;
        return iWordWhole(roadNVValueText(text).c_str(), INT_MIN, INT_MAX, &x) != 0;
    };
    auto noId = [&](const char *key, const char *text) {
        roadLog(road, ROAD_ERR_OBJID, ROAD_MSG_ERROR,
                "Key '%s' - '%s' is no object id (a whole number): the line is left out", key,
                text);
        return -1;
    };
    if (junction) {
        for (int e = 0; e < 2; e++) {
            const char *r = t.at(required + 1 + e);
            if (r && !roadNVInt(r, &refs[e]) && aNumber(r)) return noId(K, r);
        }
        tRoadTokens ro;
        tRoadKey k;
        if (ro.read(rd->Inf, k.f("%s.RefObject", K))) {
            ro.beyond(road, k.Buf, 2);
            int a, b;
            for (int e = 0; e < 2; e++)
                if (ro.at(e) && !roadNVInt(ro.at(e), e == 0 ? &a : &b) && aNumber(ro.at(e)))
                    return noId(k.Buf, ro.at(e));
            if (!roadNVInt(ro.at(0), &a) || !roadNVInt(ro.at(1), &b)) return ignored();
            refs[0] = a, refs[1] = b;
        }
    }
    for (int e = 0; e < 2; e++) {
        char v[16];
        snprintf(v, sizeof v, "%d", refs[e]);
        rec.set(10 + e, v);
    }
    const int wanted = roadGetObjId2Use(road, rd->Inf, K, nullptr);
    const tRoadValueKey valueKey(road, K);
    const int id = roadAddObjectSCE(road, parentId, 0, ROAD_OT_REFLINE, rec.R, -1, -1, wanted);
    if (id < 0) return ignored();
    if (flags) RoadObjectSetFlags(road, id, 1, unsigned(flags));
    *rlId = id;
    return 0;
}

// The user's flag word of an object; 0 for a kind without one.
int flagsOf(tRoadInst *road, int id)
{
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    const tRoadKind *k = e ? roadKindGet(e->Type) : nullptr;
    unsigned flags = 0;
    if (!k || !k->GetFlags || k->GetFlags(road, e, &flags) != 0) return 0;
    return int(e->Type == ROAD_OT_REFLINE ? flags & ROAD_RL_USERFLAGS : flags);
}

double headingOf(const double d[2])
{
    if (std::fabs(d[0]) <= 1e-9 && std::fabs(d[1]) <= 1e-9) return 0;
    double h = std::atan2(d[1], d[0]) * 180.0 / M_PI;
    if (h < 0) h += 360.0;
    if (h >= 360.0) h -= 360.0;
    return h;
}

int writeSegment(tRoadFileWr *wr, const char *segPrefix, const tRoadSegmentPriv *seg, int n)
{
    tRoadInst *road = wr->Road;
    tInfo *inf = wr->Inf;
    tRoadKey S, k;
    S.f("%s.Seg.%d", segPrefix, n);
    tRoadRec rec(ROAD_OT_SEGMENT);
    if (roadWriteGetObjectSCE(wr, S.Buf, seg->id, ROAD_OT_SEGMENT, rec.R, nullptr) != 0) return -1;
    roadWriteId2Use(wr, S.Buf, seg->id, -1);
    roadWriteInfoFileStr(inf, S.Buf, "Type", "%s", RoadSegType2Str(seg->kind));
    if (seg->kind == RST_File && rec.at(9)) {
        roadWriteInfoFileStr(inf, S.Buf, "File", "%S", rec.at(9));
        const int crg = seg->fileParams ? seg->fileParams->crgObjId : -1;
        roadWriteInfoFileStr(inf, S.Buf, "FileAddParam", "%i %s %s %s %s", crg, rec.at(11),
                             rec.at(12), rec.at(13), rec.at(14));
    }
    roadWriteInfoFileStr(inf, S.Buf, "Param", "%s %s %s %s %s %s %s %s", rec.at(1), rec.at(2),
                         rec.at(3), rec.at(4), rec.at(5), rec.at(6), rec.at(7), rec.at(8));
    // Every segment's curve keeps its id; a point list's carries its points.
    if (seg->kind == RST_PointList && seg->curve) {
        roadWriteSupportPoint2DCurve(road, inf, k.f("%s.Curve", S.Buf), seg->curve);
        roadWriteUpdateMaxUsedObjId(wr, seg->curve->id);
        for (int i = 0; i < roadSP2DCount(seg->curve); i++)
            roadWriteUpdateMaxUsedObjId(wr, roadSP2DPoint(seg->curve, i)->id);
    } else if (seg->curve) {
        roadWriteId2Use(wr, k.f("%s.Curve", S.Buf), seg->curve->id, -1);
    }
    return 0;
}

} // namespace

int roadReadRefLine(tRoadFileRd *rd, const char *K, int parentId, int *rlId)
{
    const tRoadObjEntry *owner = parentId >= 0 ? roadGetObjEntry(rd->Road, parentId) : nullptr;
    const bool header = !owner || owner->Type == ROAD_OT_JUNCTION;
    if (header) {
        const int rc = readRefLineHeader(rd, K, parentId, rlId);
        if (rc != 0) return rc;
    }
    return readSegments(rd, K, *rlId);
}

int roadWriteRefLine(tRoadFileWr *wr, const char *K, const char *segPrefix, int rlId)
{
    tRoadInst *road = wr->Road;
    const tRoadObjEntry *e = roadGetObjEntry(road, rlId);
    if (!e || e->Type != ROAD_OT_REFLINE) return -1;
    const auto *line = static_cast<const tRoadRefLinePriv *>(e->Record);
    roadWriteId2Use(wr, K, rlId, -1);
    const int flags = flagsOf(road, rlId);
    if (line->kind == ROAD_RL_JUNCTION) {
        const double cx = line->junctionCentre[0], cy = line->junctionCentre[1];
        roadWriteInfoFileStr(wr->Inf, K, nullptr, "%g %g %g %g %g %g %g %g %i", line->start[0] - cx,
                             line->start[1] - cy, headingOf(line->startDir), line->startArmOffset,
                             line->end[0] - cx, line->end[1] - cy, headingOf(line->endDir),
                             line->endArmOffset, flags);
        roadWriteInfoFileStr(wr->Inf, K, "RefObject", "%i %i", line->startRefId, line->endRefId);
    } else if (line->kind == ROAD_RL_GLOBAL) {
        roadWriteInfoFileStr(wr->Inf, K, nullptr, "%g %g %g %g %g %g %i", line->start[0],
                             line->start[1], headingOf(line->startDir), line->end[0], line->end[1],
                             headingOf(line->endDir), flags);
    }
    int rc = 0, n = 0;
    for (const tRoadSegmentPriv *s = line->firstSeg; s; s = s->next) {
        if (s == line->lastSeg && s != line->firstSeg && roadSegmentIsTerminatator(s)) break;
        if (writeSegment(wr, segPrefix, s, n++) != 0) rc = -1;
    }
    return rc;
}

// ---- node tables ----

void roadWriteNodeTable(tRoadFileWr *wr, const char *key, char *const *rec, int countSlot,
                        int nodeSlot, bool profile)
{
    int n = 0;
    if (rec) roadNVInt(rec[countSlot], &n);
    char ***nodes = rec ? reinterpret_cast<char ***>(rec[nodeSlot]) : nullptr;
    if (n <= 0 || !nodes) return;
    // File columns: id dependsOn s lonRef kind value gradient [e1 e2]; record order: id
    // dependsOn s value gradient e1 e2 lonRef kind.
    const int Order[9] = {0, 1, 2, 7, 8, 3, 4, 5, 6};
    const int columns = profile ? 7 : 9;
    std::vector<std::string> lines;
    for (int i = 0; i < n; i++) {
        char *const *node = nodes[i];
        if (!node) continue;
        std::string line;
        for (int c = 0; c < columns; c++) {
            if (c) line += ' ';
            line += roadTok(node[Order[c]]);
        }
        lines.push_back(line);
        int id;
        if (node[0] && roadNVGetVal(node[0], &id, ROAD_NV_INT) == 0)
            roadWriteUpdateMaxUsedObjId(wr, id);
    }
    std::vector<const char *> txt;
    for (const std::string &l : lines) txt.push_back(l.c_str());
    txt.push_back(nullptr);
    InfoSetTxt(wr->Inf, key, txt.data());
}

// ---- lateral offsets ----

int roadReadLateralOffset(tRoadFileRd *rd, const char *K, int ownerId)
{
    tRoadKey key;
    key.f("%s.LateralCenterLineOffset", K);
    if (InfoKeyKind(rd->Inf, key.Buf) != 2) return 0;
    const int wanted = roadGetObjId2Use(rd->Road, rd->Inf, key.Buf, nullptr);
    if (wanted < 0) return 0;
    const int id =
        roadAddObjectData(rd->Road, ownerId, 0, ROAD_OT_LATOFFSET, nullptr, -1, -1, wanted);
    if (id < 0) return -1;
    return readNode1D_71(rd->Road, rd->Inf, key.Buf, id);
}

void roadWriteLateralOffset(tRoadFileWr *wr, const char *K, int offsetId)
{
    tRoadKey key;
    key.f("%s.LateralCenterLineOffset", K);
    tRoadRec rec(ROAD_OT_LATOFFSET);
    if (roadWriteGetObjectSCE(wr, key.Buf, offsetId, ROAD_OT_LATOFFSET, rec.R, nullptr) != 0)
        return;
    int nodes = 0;
    if (!roadNVInt(rec.at(0), &nodes) || nodes <= 0) return;
    roadWriteId2Use(wr, key.Buf, offsetId, -1);
    roadWriteNodeTable(wr, key.Buf, rec.R, 0, 1, false);
}

// ---- lane sections and lanes ----

namespace {

int readLanes(tRoadFileRd *rd, const char *K, int lsId, int side)
{
    tRoadInst *road = rd->Road;
    for (int n = 0;; n++) {
        tRoadKey L, k;
        L.f("%s.Lane%c.%d", K, side == 0 ? 'L' : 'R', n);
        tRoadTokens t;
        if (!t.read(rd->Inf, L.Buf)) {
            roadLaneSectionEnsureOuterLaneIsRoadSide(road, lsId, side);
            return 0;
        }
        // Value: kind of the completing width nodes, start and end width, lane kind, three
        // attributes; record: start width, end width, width kind, lane kind, attributes.
        t.beyond(road, L.Buf, 7);
        tRoadRec rec(ROAD_OT_LANE);
        const int slotOf[7] = {2, 0, 1, 3, 4, 5, 6};
        for (int i = 0; i < 7; i++) rec.set(slotOf[i], t.at(i));
        // Width kind 4 is read as 0; any other text stays as written, for the record's split
        // to take or refuse (text where the kind belongs is not read as 0).
        int w = -1;
        if (roadNVInt(t.at(0), &w) && w == 4) {
            const tRoadScratchText copy(t.at(0));
            char *name = copy.get() ? roadNVCutName(copy.get()) : nullptr;
            const int zero = 0;
            char *text = nullptr;
            roadConcatNV(ROAD_NV_EDITOR, name, &zero, ROAD_NV_INT, &text);
            rec.set(2, text);
            free(text);
        }
        const int wanted = roadGetObjId2Use(road, rd->Inf, L.Buf, nullptr);
        int id;
        {
            const tRoadValueKey valueKey(road, L.Buf);
            id = roadAddObjectSCE(road, lsId, side, ROAD_OT_LANE, rec.R, -1, -1, wanted);
        }
        if (id < 0)
            return roadLog(road, -1, ROAD_MSG_ERROR,
                           "Reading lane section '%s' failed - unable to add lane '%s'", K, L.Buf);
        tRoadLanePriv *lane = roadLaneOf(road, id);
        tRoadTokens arp;
        if (arp.read(rd->Inf, k.f("%s.ARP", L.Buf))) {
            arp.beyond(road, k.Buf, 6);
            int ids[6];
            bool six = arp.n() >= 6;
            int bad = -1;
            for (int i = 0; six && i < 6; i++)
                if (!(six = roadNVInt(arp.at(i), &ids[i]))) bad = i;
            for (int i = 0; six && i < 6; i++) roadAddARP(road, id, i, ids[i]);
            // Text where an id belongs leaves the key out, named with the text.
            if (bad >= 0 && arp.at(bad))
                roadFileIgnored(road, k.Buf,
                                ("'" + std::string(arp.at(bad)) + "' is not a whole number").c_str());
        } else if (lane && lane->kind != ROAD_LANE_ROADSIDE) {
            roadLaneAddARPs(road, lane);
        }
        readNode1D_71(road, rd->Inf, k.f("%s.Width", L.Buf), id);
        roadFileSkipLaterKeys(rd, L.Buf, id);
    }
}

void writeLane(tRoadFileWr *wr, const char *K, const tRoadLanePriv *lane)
{
    tRoadRec rec(ROAD_OT_LANE);
    if (roadWriteGetObjectSCE(wr, K, lane->objId, ROAD_OT_LANE, rec.R, nullptr) != 0) return;
    roadWriteId2Use(wr, K, lane->objId, -1);
    roadWriteInfoFileStr(wr->Inf, K, nullptr, "%s %s %s %s %s %s %s", rec.at(2), rec.at(0),
                         rec.at(1), rec.at(3), rec.at(4), rec.at(5), rec.at(6));
    if (lane->kind != ROAD_LANE_ROADSIDE) {
        int ids[6];
        for (int i = 0; i < 6; i++) {
            ids[i] = lane->arp[i] ? lane->arp[i]->objId : -1;
            roadWriteUpdateMaxUsedObjId(wr, ids[i]);
        }
        roadWriteInfoFileStr(wr->Inf, K, "ARP", "%i %i %i %i %i %i", ids[0], ids[1], ids[2], ids[3],
                             ids[4], ids[5]);
    }
    tRoadKey k;
    roadWriteNodeTable(wr, k.f("%s.Width", K), rec.R, 7, 8, false);
    roadWriteEntrySurface(wr, K, lane->objId);
}

} // namespace

int roadReadLaneSection(tRoadFileRd *rd, const char *K, int ownerId, int *prevId)
{
    tRoadInst *road = rd->Road;
    tRoadKey k;
    tRoadTokens start;
    if (!start.read(rd->Inf, k.f("%s.Start", K))) return 1;
    start.beyond(road, k.Buf, 1);
    tRoadRec rec(ROAD_OT_LANESECTION);
    rec.set(0, start.at(0) ? start.at(0) : "0");
    const int wanted = roadGetObjId2Use(road, rd->Inf, K, nullptr);
    int id;
    {
        const tRoadValueKey valueKey(road, k.Buf);
        id = roadAddObjectSCE(road, ownerId, 0, ROAD_OT_LANESECTION, rec.R, -1, -1, wanted);
    }
    if (id < 0) return -1;
    if (id == *prevId) {
        const char *prefix = RoadGetErrorMsgPrefix(road);
        RoadLogErr(ErrClassInit, "%s%sLaneSection at %s already defined ('%s' will be ignored)",
                   prefix, *prefix ? " " : "", roadTok(start.at(0)), K);
        return 0;
    }
    *prevId = id;
    roadFileSkipLaterKeys(rd, K, id);
    if (readLanes(rd, K, id, 0) != 0 || readLanes(rd, K, id, 1) != 0) return -1;
    return roadReadLateralOffset(rd, K, id) < 0 ? -1 : 0;
}

int roadWriteLaneSection(tRoadFileWr *wr, const char *K, int lsId)
{
    const tRoadLaneSectionPriv *ls = roadLaneSectionOf(wr->Road, lsId);
    tRoadRec rec(ROAD_OT_LANESECTION);
    if (!ls) return -1;
    if (roadWriteGetObjectSCE(wr, K, lsId, ROAD_OT_LANESECTION, rec.R, nullptr) != 0) return -1;
    roadWriteId2Use(wr, K, lsId, -1);
    roadWriteInfoFileStr(wr->Inf, K, "Start", "%s", rec.at(0));
    for (int side = 0; side < 2; side++)
        for (int i = 0; i < ls->nLanes[side]; i++) {
            tRoadKey L;
            writeLane(wr, L.f("%s.Lane%c.%d", K, side == 0 ? 'L' : 'R', i), ls->lanes[side][i]);
        }
    if (ls->latOff) roadWriteLateralOffset(wr, K, ls->latOff->objId);
    return 0;
}

// ---- links ----

namespace {

// Queues the object and everything below it (a line with its segments and their curves).
void queueTree(tRoadInst *road, int id)
{
    roadUpdateSet(road, id);
    const tRoadObjEntry *e = roadGetObjEntry(road, id);
    for (int i = 0; e && i < e->Children.Cap; i++)
        if (const tRoadObjEntry *c = e->Children.Entry[i]) queueTree(road, c->Id);
}

const char *const ProfileKeys[3] = {"ElevationProfile", "SlopeProfile", "CamberProfile"};

void readLinkZProfile(tRoadFileRd *rd, const char *L, int linkId, int type)
{
    tRoadInst *road = rd->Road;
    tRoadKey P, k;
    P.f("%s.%s", L, ProfileKeys[type - ROAD_OT_ELEVATION]);
    tRoadRec rec(type);
    rec.set(0, "1");
    rec.set(1, "0");
    tRoadTokens params;
    if (params.read(rd->Inf, k.f("%s.Params", P.Buf))) {
        params.beyond(road, k.Buf, 2);
        if (params.at(1)) rec.set(1, params.at(1));
    }
    const int wanted = roadGetObjId2Use(road, rd->Inf, P.Buf, nullptr);
    const tRoadValueKey valueKey(road, P.Buf);
    const int id = roadAddObjectSCE(road, linkId, 0, type, rec.R, -1, -1, wanted);
    if (id < 0) return;
    int rows = 0;
    char **t = InfoGetTableS(rd->Inf, P.Buf, 7, &rows);
    if (!t) return;
    // Columns: id dependsOn s lonRef kind value gradient; record: id dependsOn s value gradient
    // e1 e2 lonRef kind.
    const int Col[ROAD_SCE_NODE1D_SLOTS] = {0, 1, 2, 5, 6, -1, -1, 3, 4};
    for (int r = 0; r < rows; r++) {
        char *node[ROAD_SCE_NODE1D_SLOTS];
        for (int i = 0; i < ROAD_SCE_NODE1D_SLOTS; i++)
            node[i] = Col[i] >= 0 ? t[Col[i] * rows + r] : const_cast<char *>("-999");
        int nodeId = -1, on = -1;
        if (!roadNodeIdOf(road, P.Buf, r, node[0], &nodeId) || !roadNodeIdOf(road, P.Buf, r, node[1], &on))
            continue;
        if (roadAddObjectSCE(road, id, 0, ROAD_OT_NODE1D, node, on, -1, nodeId) < 0)
            roadLog(road, -2, ROAD_MSG_WARNING, "Adding z profile node %d - ignored", r);
    }
    InfoFreeTxt(t);
}

void writeLinkZProfile(tRoadFileWr *wr, const char *L, const tRoadLinkRec *link, int index)
{
    const int id = link->zp[index].objId;
    if (id < 0 || link->zp[index].nodes.nElem <= 0) return;
    tRoadKey P;
    P.f("%s.%s", L, ProfileKeys[index]);
    tRoadRec rec(ROAD_OT_ELEVATION + index);
    if (roadWriteGetObjectSCE(wr, P.Buf, id, ROAD_OT_ELEVATION + index, rec.R, nullptr) != 0)
        return;
    int nodes = 0;
    if (!roadNVInt(rec.at(2), &nodes) || nodes <= 0 || !rec.at(3)) return;
    roadWriteId2Use(wr, P.Buf, id, -1);
    roadWriteInfoFileStr(wr->Inf, P.Buf, "Params", "%i %s", 0, rec.at(1));
    roadWriteNodeTable(wr, P.Buf, rec.R, 2, 3, true);
}

// One link; its id, or -1 (the caller logs the failure).
int readLink(tRoadFileRd *rd, const char *L, int)
{
    tRoadInst *road = rd->Road;
    tInfo *inf = rd->Inf;
    tRoadKey k;
    tRoadTokens n0, n1;
    if (!n0.read(inf, k.f("%s.Node0", L))) return -1;
    n0.beyond(road, k.Buf, 4);
    if (n1.read(inf, k.f("%s.Node1", L))) n1.beyond(road, k.Buf, 4);
    // Record: x0 y0 z0 x1 y1 z1 h0 h1 friction speed type.
    tRoadRec rec(ROAD_OT_LINK);
    for (int i = 0; i < 3; i++) {
        rec.set(i, n0.at(i) ? n0.at(i) : "0");
        rec.set(3 + i, n1.at(i) ? n1.at(i) : "0");
    }
    rec.set(6, n0.at(3) ? n0.at(3) : "0");
    rec.set(7, n1.at(3) ? n1.at(3) : "0");
    const char *v = nullptr;
    rec.set(8, InfoGetStr(&v, inf, k.f("%s.Friction", L)) == 0 ? v : "1.0");
    char *st = roadSpeedTypeText(road, k.f("%s.RST", L), InfoGetStr(&v, inf, k.f("%s.RST", L)) == 0 ? v : nullptr);
    rec.set(9, st);
    free(st);
    // The flag word, a whole number: "1.5" or "1x" names no flags and refuses the link, where
    // it used to give one without any.
    int flags = 0;
    if (tRoadTokens f; f.read(inf, k.f("%s.Flags", L))) {
        f.beyond(road, k.Buf, 1);
        if (f.at(0) && !roadNVInt(f.at(0), &flags))
            return roadLog(road, -1, ROAD_MSG_ERROR,
                           "Reading link '%s' failed - '%s' is no whole number (key '%s')", L,
                           f.at(0), k.Buf);
    }
    const int wanted = roadGetObjId2Use(road, inf, L, nullptr);
    if (wanted >= 0 && wanted <= ROAD_OBJID_MAX && roadGetObjEntry(road, wanted))
        return roadLog(road, -1, ROAD_MSG_ERROR,
                       "Reading link '%s' failed - object id %d (key '%s.ID') is already in use",
                       L, wanted, L);
    int rlId = roadGetObjId2Use(road, inf, k.f("%s.RL", L), nullptr);
    int id;
    {
        const tRoadValueKey valueKey(road, L);
        id = roadAddObjectSCE(road, -1, 0, ROAD_OT_LINK, rec.R, -1, rlId, wanted);
    }
    if (id < 0)
        return roadLog(road, -1, ROAD_MSG_ERROR,
                       "Reading link '%s' failed - unable to add the link of '%s.Node0', "
                       "'%s.Node1' and '%s.ID'",
                       L, L, L, L);
    if (flags) RoadObjectSetFlags(road, id, 1, unsigned(flags));
    tRoadLinkJunc lj = {id, {-1, -1}, {-1, -1}};
    roadFileLinkJuncAdd(rd, &lj);
    roadReadObjectTag(road, inf, id, L);
    roadFileSkipLaterKeys(rd, L, id);
    tRoadLinkRec *link = roadLinkOf(road, id);
    rlId = link ? roadLinkGetRefLineId(link) : -1;
    if (roadReadRefLine(rd, L, id, &rlId) != 0) {
        RoadDeleteLink(road, id);
        return -1;
    }
    const tRoadObjEntry *le = roadGetObjEntry(road, rlId);
    const auto *line = le ? static_cast<const tRoadRefLinePriv *>(le->Record) : nullptr;
    if (!line || line->segCount == 0) {
        RoadDeleteLink(road, id);
        roadLog(road, ROAD_ERR_LINKREAD, ROAD_MSG_ERROR,
                "Reading link '%s' failed - no segments defined", L);
        return -1;
    }
    queueTree(road, rlId);
    if (roadUpdate(road, 2) < 0 || !roadLinkOf(road, id)) {
        if (roadLinkOf(road, id)) RoadDeleteLink(road, id);
        return -1;
    }
    int prev = -1;
    for (int n = 0;; n++) {
        tRoadKey S;
        const int rc = roadReadLaneSection(rd, S.f("%s.LaneSection.%d", L, n), id, &prev);
        if (rc > 0) break;
        if (rc < 0) {
            RoadDeleteLink(road, id);
            roadLog(road, ROAD_ERR_LINKREAD, ROAD_MSG_ERROR,
                    "Reading link '%s' failed - unable to add lane section '%s'", L, S.Buf);
            return -1;
        }
    }
    roadUpdateSet(road, id);
    roadUpdate(road, 4);
    if (roadReadLateralOffset(rd, L, id) < 0)
        roadLog(road, ROAD_ERR_LINKREAD, ROAD_MSG_ERROR,
                "Reading link '%s' failed - unable to add lateral offset", L);
    for (int type = ROAD_OT_ELEVATION; type <= ROAD_OT_CAMBER; type++)
        readLinkZProfile(rd, L, id, type);
    return id;
}

int writeLinks(tRoadFileWr *wr, int)
{
    tRoadInst *road = wr->Road;
    tInfo *inf = wr->Inf;
    // Numbered over every link, also one whose record cannot be had.
    for (int i = 0, n = 0; i < road->LinkSlots.Cap; i++) {
        const tRoadLinkRec *link = road->LinkSlots.Slot[i];
        if (!link) continue;
        tRoadKey L;
        L.f("%sLink.%d", wr->Prefix, n++);
        tRoadRec rec(ROAD_OT_LINK);
        if (roadWriteGetObjectSCE(wr, L.Buf, link->objId, ROAD_OT_LINK, rec.R, nullptr) != 0)
            continue;
        roadWriteId2Use(wr, L.Buf, link->objId, -1);
        roadWriteInfoFileStr(inf, L.Buf, "Node0", "%s %s %s %s", rec.at(0), rec.at(1), rec.at(2),
                             rec.at(6));
        roadWriteInfoFileStr(inf, L.Buf, "Node1", "%s %s %s %s", rec.at(3), rec.at(4), rec.at(5),
                             rec.at(7));
        if (rec.at(9)) roadWriteInfoFileStr(inf, L.Buf, "RST", "%s", rec.at(9));
        const int flags = flagsOf(road, link->objId);
        if (flags != 0) roadWriteInfoFileStr(inf, L.Buf, "Flags", "%i", flags);
        roadWriteObjectTag(road, inf, L.Buf, link->objId);
        roadWriteEntrySurface(wr, L.Buf, link->objId);
        const bool named = rec.at(8) && rec.at(8)[0] == '$';
        if (named || (link->friction > 0 && std::fabs(link->friction - 1.0) > 1e-9))
            roadWriteInfoFileStr(inf, L.Buf, "Friction", "%s", rec.at(8));
        tRoadKey RL;
        roadWriteRefLine(wr, RL.f("%s.RL", L.Buf), L.Buf, roadLinkGetRefLineId(link));
        if (link->lt && link->lt->latOff)
            roadWriteLateralOffset(wr, L.Buf, link->lt->latOff->objId);
        int k = 0;
        for (const tRoadLaneSectionPriv *ls = link->lt ? link->lt->first : nullptr; ls;
             ls = ls->next) {
            tRoadKey S;
            roadWriteLaneSection(wr, S.f("%s.LaneSection.%d", L.Buf, k++), ls->objId);
        }
        for (int p = 0; p < 3; p++) writeLinkZProfile(wr, L.Buf, link, p);
    }
    return 0;
}

int readLinkEntry(tRoadFileRd *rd, const char *key, int n)
{
    return readLink(rd, key, n);
}

// ---- global reference lines ----

int readGlobalRefLine(tRoadFileRd *rd, const char *key, int)
{
    int id = -1;
    const int rc = roadReadRefLine(rd, key, -1, &id);
    if (rc != 0 || id < 0) return rc;
    tRoadInst *road = rd->Road;
    tInfo *inf = rd->Inf;
    // The line's elevation profile, when the file gives it: all six values, then its nodes
    // (each node the road refuses is warned about, also under a refused profile). A line whose
    // profile cannot be read is not kept: it would lie flat where the file says otherwise.
    tRoadKey P, k;
    P.f("%s.Node1DProfile.0", key);
    char **below = InfoListKeys(inf, P.Buf, 1);
    const bool given = below && below[0];
    InfoFreeTxt(below);
    if (!given) return 0;
    tRoadTokens t;
    bool ok = t.read(inf, k.f("%s.Param", P.Buf)) && t.n() >= 6;
    if (ok) t.beyond(road, k.Buf, 6);
    for (int i = 0; ok && i < 6; i++) ok = t.at(i) != nullptr;
    int profile = -1;
    if (ok) {
        tRoadRec rec(ROAD_OT_NODE1DPROFILE);
        for (int i = 0; i < 6; i++) rec.set(2 + i, t.at(i));
        const tRoadValueKey valueKey(road, k.Buf);
        profile = roadAddObjectSCE(road, id, 0, ROAD_OT_NODE1DPROFILE, rec.R, -1, -1,
                                   roadGetObjId2Use(road, inf, P.Buf, nullptr));
        readNode1D_71(road, inf, k.f("%s.Nodes", P.Buf), profile);
    }
    if (profile < 0) {
        roadLog(road, -1, ROAD_MSG_ERROR, "Reading refline '%s' failed reading elevation profile",
                key);
        RoadDeleteObject(road, id);
    }
    return 0;
}

// A global line's elevation profile below its key: id, the six values, the nodes.
void writeGlobalRefLineProfile(tRoadFileWr *wr, const char *K, int profileId)
{
    tRoadInst *road = wr->Road;
    tRoadKey P;
    P.f("%s.Node1DProfile.0", K);
    tRoadRec rec(ROAD_OT_NODE1DPROFILE);
    if (roadWriteGetObjectSCE(wr, P.Buf, profileId, ROAD_OT_NODE1DPROFILE, rec.R, nullptr) != 0)
        return;
    roadWriteId2Use(wr, P.Buf, profileId, -1);
    roadWriteInfoFileStr(wr->Inf, P.Buf, "Param", "%s %s %s %s %s %s", roadTok(rec.at(2)),
                         roadTok(rec.at(3)), roadTok(rec.at(4)), roadTok(rec.at(5)),
                         roadTok(rec.at(6)), roadTok(rec.at(7)));
    tRoadNode1DExtList list{};
    if (roadGetNode1DExtList(road, profileId, &list) != 0 || list.n <= 0 || !list.Ext) {
        free(list.Ext);
        return;
    }
    char ***nodes = nullptr;
    if (mergeList(road, &list, &nodes) != 0) {
        roadWriteLeftOut(wr, P.Buf, "the nodes of the profile could not be read");
    } else {
        // The node table writer reads a count slot and a node slot.
        const std::string count = std::to_string(list.n);
        char *table[2] = {const_cast<char *>(count.c_str()), reinterpret_cast<char *>(nodes)};
        tRoadKey N;
        roadWriteNodeTable(wr, N.f("%s.Nodes", P.Buf), table, 0, 1, false);
    }
    for (int i = 0; nodes && i < list.n; i++) roadFreeStrVector(&nodes[i], ROAD_SCE_NODE1D_SLOTS);
    free(nodes);
    free(list.Ext);
}

int writeGlobalRefLines(tRoadFileWr *wr, int)
{
    tRoadInst *road = wr->Road;
    int n = 0, id = 0;
    for (tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &id)); id++) {
        if (e->Type != ROAD_OT_REFLINE) continue;
        const auto *line = static_cast<const tRoadRefLinePriv *>(e->Record);
        if (line->kind != ROAD_RL_GLOBAL) continue;
        tRoadKey K;
        K.f("%sGlobalRL.%d", wr->Prefix, n++);
        roadWriteRefLine(wr, K.Buf, K.Buf, id);
        const int profile = line->ownerId[0];
        if (profile >= 0 && RoadGetObjectType(road, profile) == ROAD_OT_NODE1DPROFILE)
            writeGlobalRefLineProfile(wr, K.Buf, profile);
    }
    return 0;
}

// ---- lane paths ----

int readLanePaths(tRoadFileRd *rd)
{
    tRoadInst *road = rd->Road;
    for (int n = 0;; n++) {
        tRoadKey K;
        tRoadTokens t;
        if (!t.read(rd->Inf, K.f("%sLanePath.%d", rd->Prefix, n))) break;
        t.beyond(road, K.Buf, 8); // id, lane and six values
        // The list ends at an entry that cannot be used (the lanes left without a path get
        // their default one), with a warning naming it.
        const char *why = nullptr;
        int id, lane;
        if (!roadNVInt(t.at(0), &id) || !roadNVInt(t.at(1), &lane))
            why = "no object id and lane id";
        else if (!t.at(2) || !t.at(3) || !t.at(4) || !t.at(5))
            why = "fewer than four values";
        else if (RoadGetObjectType(road, lane) != ROAD_OT_LANE)
            why = "no such lane";
        if (!why) {
            // Value: id, lane, F4 F1 F2 F3 [F5 F6]; record: F1 .. F6.
            tRoadRec rec(ROAD_OT_LANEPATH);
            const int slotOf[6] = {3, 0, 1, 2, 4, 5};
            for (int i = 0; i < 6; i++) rec.set(slotOf[i], t.at(2 + i) ? t.at(2 + i) : "-1");
            if (roadAddObjectSCE(road, lane, 0, ROAD_OT_LANEPATH, rec.R, -1, -1, id) != id)
                why = "path refused";
        }
        if (why) {
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                    "Reading lane path '%s' failed - %s; the lane paths end here", K.Buf, why);
            break;
        }
        roadReadObjectTag(road, rd->Inf, id, K.Buf);
    }
    return 0;
}

int writeLanePaths(tRoadFileWr *wr, int)
{
    tRoadInst *road = wr->Road;
    int n = 0, id = 0;
    for (tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &id)); id++) {
        if (e->Type != ROAD_OT_LANEPATH) continue;
        tRoadKey K;
        K.f("%sLanePath.%d", wr->Prefix, n);
        tRoadRec rec(ROAD_OT_LANEPATH);
        if (roadWriteGetObjectSCE(wr, K.Buf, id, ROAD_OT_LANEPATH, rec.R, nullptr) != 0) continue;
        const tRoadObjEntry *lane = e->Parent;
        n++;
        roadWriteUpdateMaxUsedObjId(wr, id);
        roadWriteInfoFileStr(wr->Inf, K.Buf, nullptr, "%i %i %s %s %s %s %s %s", id,
                             lane ? lane->Id : -1, rec.at(3), rec.at(0), rec.at(1), rec.at(2),
                             rec.at(4), rec.at(5));
        roadWriteObjectTag(road, wr->Inf, K.Buf, id);
    }
    return 0;
}

void complementLanePaths(tRoadInst *road)
{
    roadComplementLanePaths(road);
}

} // namespace

// ---- shared pieces ----

tRoadTokens::~tRoadTokens()
{
    if (Buf != LocalBuf) free(Buf);
    if (T != LocalT) free(T);
}

bool tRoadTokens::read(tInfo *inf, const char *key)
{
    nT = 0;
    const char *value = nullptr;
    if (InfoGetStr(&value, inf, key) != 0 || !value) return false;
    // Without its comment ("1 3.5 3.5 0 # no attributes" holds four tokens); a value without
    // "#", every one the writer writes, is read as it stands.
    std::string uncommented;
    if (strchr(value, '#')) {
        uncommented = roadTextUncommented(value);
        value = uncommented.c_str();
    }
    // All tokens go into one buffer, read straight from the file's text (the tokenizer only
    // reads through its cursor): a token is never longer than the text it is read from, so the
    // value's length and a terminator per token, at most one a character, are enough. The
    // buffer grows only for a longer value than any before, so the keys of a link read one after
    // the other through one tokens record cost no allocation each.
    const size_t len = strlen(value);
    if (len >= INT_MAX / 2) return false;
    if (2 * len + 2 > BufCap) {
        if (Buf != LocalBuf) free(Buf);
        Buf = LocalBuf, BufCap = LocalBytes;
        char *b = static_cast<char *>(roadMemAlloc(int(2 * len + 2), 1));
        if (!b) return false;
        Buf = b, BufCap = 2 * len + 2;
    }
    // At most one token a blank, and one more.
    const size_t most = size_t(std::count(value, value + len, ' ')) + 1;
    if (most > size_t(CapT)) {
        auto **t = static_cast<char **>(roadMemAlloc(int(most), int(sizeof(char *))));
        if (!t) return false;
        if (T != LocalT) free(T);
        T = t, CapT = int(most);
    }
    char *cur = const_cast<char *>(value), *out = Buf;
    for (;;) {
        while (*cur == '=' || *cur == ' ') cur++;
        int n = 0;
        const int rc = readStringInto(out, &n, &cur);
        if (rc < 0) break;
        if (nT == CapT) { // more tokens than blanks (a ';' or a tab between them)
            auto **t = static_cast<char **>(roadMemAlloc(2 * CapT, int(sizeof(char *))));
            if (!t) return false;
            memcpy(t, T, size_t(nT) * sizeof(char *));
            if (T != LocalT) free(T);
            T = t, CapT *= 2;
        }
        T[nT++] = rc == 0 && n > 0 ? out : nullptr;
        if (rc == 0 && n > 0) out += n + 1;
    }
    return true;
}

void tRoadTokens::beyond(tRoadInst *road, const char *key, int nFields) const
{
    if (nT <= nFields) return;
    std::string words;
    for (int i = nFields; i < nT; i++) words += (i > nFields ? " " : "") + std::string(roadTok(T[i]));
    roadFileExtraWords(road, key, words.c_str());
}

tRoadRec::tRoadRec(int kind) : Kind(kind)
{
    const tRoadSCEShape *sh = roadSCEShape(kind);
    if (sh && sh->nSlots <= LocalSlots) {
        nSlots = sh->nSlots;
        R = LocalR;
        for (int i = 0; i < nSlots; i++) R[i] = nullptr;
        return;
    }
    roadMemCallocSCE(kind, &R);
}

tRoadRec::~tRoadRec()
{
    if (!R) return;
    // Texts of the store are no allocations of their own (count slots among them are read
    // while the lists they count are freed).
    roadSCEFreeContentKeeping(R, Kind, Store, sizeof Store);
    if (R != LocalR) free(R);
}

bool tRoadRec::own()
{
    for (int i = 0; R && i < nSlots; i++) {
        if (!inStore(R[i])) continue;
        char *copy = roadStrDup(R[i], nullptr);
        if (!copy) return false;
        R[i] = copy;
    }
    return true;
}

void tRoadRec::set(int i, const char *text)
{
    if (!R) return;
    if (!inStore(R[i])) free(R[i]);
    R[i] = nullptr;
    if (!text) return;
    const size_t n = strlen(text) + 1;
    if (R == LocalR && n <= size_t(LocalBytes - Used)) {
        R[i] = static_cast<char *>(memcpy(Store + Used, text, n));
        Used += int(n);
        return;
    }
    R[i] = roadStrDup(text, nullptr);
}

bool roadNVNumber(const char *text, double *value)
{
    return roadNVNumberIn(text, value, ROAD_NUMBER_ROAD);
}

bool roadNVNumberIn(const char *text, double *value, const tRoadNumberRange &range)
{
    if (!text) return false;
    const tRoadScratchText copy(text);
    char *name = nullptr;
    double x = 0;
    const bool ok = copy.get() && roadSplitNV(copy.get(), &name, &x, ROAD_NV_DOUBLE, nullptr) == 0 &&
                    roadNumberIn(x, range);
    free(name);
    if (ok) *value = x;
    return ok;
}

bool roadNVIsNumber(const char *text)
{
    const tRoadScratchText copy(text);
    const char *v = copy.get() ? nvGetValStr(copy.get(), 0) : nullptr;
    double x = 0;
    return v && iTextNumber(v, &x) == 1;
}

bool roadNVInt(const char *text, int *value)
{
    // Not through roadNVNumber: an id may lie far above the largest coordinate a road holds
    // (the road hands out ids up to ROAD_OBJID_MAX), and an id the reader refused here would be
    // dropped from a file the road itself wrote.
    if (!text) return false;
    const tRoadScratchText copy(text);
    char *name = nullptr;
    int x = 0;
    const bool ok = copy.get() && roadSplitNV(copy.get(), &name, &x, ROAD_NV_INT, nullptr) == 0;
    free(name);
    if (ok) *value = x;
    return ok;
}

char *roadSpeedTypeText(tRoadInst *road, const char *key, const char *text)
{
    char *name = nullptr, *value = nullptr;
    const tRoadScratchText copy(text);
    if (copy.get()) roadSplitNV(copy.get(), &name, &value, ROAD_NV_STR, nullptr);
    const int code = RoadSpeedStr2Type(value);
    if (value && code == RoadSpeedStr2Type(nullptr) && strcasecmp(value, RoadSpeedType2Str(code)) != 0)
        roadFileWarnKey(road, key,
                        "speed type '%s' is none of Urban, Countryroad, Motorway, Roundabout, Ramp, "
                        "Dirttrack, User: %s",
                        value, RoadSpeedType2Str(code));
    char *out = nullptr;
    roadConcatNV(ROAD_NV_EDITOR, name, &code, ROAD_NV_INT, &out);
    free(name), free(value);
    return out;
}

void roadFileJuncRegister(void);
void roadFilePathsRegister(void);
void roadFileMarkersRegister(void);
void roadFileSurfaceRegister(void); // road/file/RoadFileSurface.cpp

void roadFileGlobalRegister(void); // road/file/RoadFileGlobal.cpp

void roadFileGCSRegister(void); // road/file/RoadFileGCS.cpp

void roadFileSectionsRegisterBuiltIn(void)
{
    static bool done = false;
    if (done) return;
    done = true;
    roadFileJuncRegister();
    roadFilePathsRegister();
    roadFileMarkersRegister();
    roadFileSurfaceRegister();

    roadFileGlobalRegister();

    roadFileGCSRegister();

    const tRoadFileSection links = {readLinkEntry, nullptr, writeLinks};
    const tRoadFileSection global = {readGlobalRefLine, nullptr, writeGlobalRefLines};
    const tRoadFileSection lanePaths = {nullptr, readLanePaths, writeLanePaths};
    roadFileSectionRegister(ROAD_FSEC_LINKS, &links);
    roadFileSectionRegister(ROAD_FSEC_GLOBALRL, &global);
    roadFileSectionRegister(ROAD_FSEC_LANEPATHS, &lanePaths);
    // The finishing passes of a read: without them the road the reader hands back would be
    // marked valid without its boxes and look-up grid, and every query on it would find nothing.
    // The builder's finish, check and update flags lie above the file's folder: RoadNew fills
    // them (road/RoadKinds.cpp).
    RoadFile_Build.ComplementLanePaths = complementLanePaths;
    RoadFile_Build.UnsetAutoMeshFlags = roadExtendJunctionUnsetAllAutoMeshNeedsAdaptionFlags;
}
