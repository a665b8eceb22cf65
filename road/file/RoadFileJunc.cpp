// Road file network sections, the junction side: junctions with their kind, centre, height map,
// arms (boundaries and the links they hold), main arms, reference lines and junction links, and
// the connector paths of links and junctions. Every object goes through its kind's named-value
// record, so values keep their names. Runs on the caller's thread while a road is read or
// written.
#include "road/file/RoadFile.h"

#include "infofile/Info.h"
#include "road/core/Road.h"
#include "road/network/RoadConnect.h"
#include "road/file/RoadFileConvert.h"
#include "road/file/RoadFile_Internal.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadJunctionLink.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLateralOffset.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadNode1D.h"
#include "road/core/RoadNameTable.h"
#include "road/network/RoadPath.h"
#include "road/geometry/RoadRefLine.h"
#include "road/core/RoadUpdate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum { ROAD_ERR_JUNCKEY = -42 };

// Standard arms' boundary angles of a new arm [deg], by side * 2 + end.
const double DefaultBndAngle[4] = {10, -10, -10, 10};
// The simple height map's values when a junction has none: heading, height, slope along,
// cross slope, twist, cross curvature, quadratic twist.
const double UnsetSimpleHM[7] = {0, 0, -999, 0, -999, 0, -999};

bool isNamed(const char *t)
{
    return t && t[0] == '$';
}

char *intText(int v)
{
    char *t = nullptr;
    roadConcatNV(ROAD_NV_EDITOR, nullptr, &v, ROAD_NV_INT, &t);
    return t;
}

// The simple height map below J into the junction record's sub-record; 0, or -42 when it is
// missing and required.
int readSimpleHeightMap(tRoadFileRd *rd, const char *J, bool required, tRoadRec &rec)
{
    tRoadKey k;
    tRoadTokens t;
    if (!t.read(rd->Inf, k.f("%s.HMSimple", J)) &&
        (rd->Major > 11 || !t.read(rd->Inf, k.f("%s.AddParams", J))))
        return required ? ROAD_ERR_JUNCKEY : 0;
    auto **hm = static_cast<char **>(roadMemCalloc(ROAD_SCE_HM_SIMPLE_SLOTS, sizeof(char *)));
    if (!hm) return -1;
    // Files before 14.0 give no centre height after the heading: it stays unset (the 13.0
    // conversion takes the junction's height from its centre).
    const bool noHeight = rd->Major < 14 && !(rd->Major == 13 && rd->Minor == 99);
    for (int i = 0; i < ROAD_SCE_HM_SIMPLE_SLOTS; i++) {
        const int tok = noHeight && i >= 1 ? i - 1 : i;
        const char *v = noHeight && i == 1 ? "-999" : t.at(tok) ? t.at(tok) : "0";
        hm[i] = roadStrDup(v, nullptr);
    }
    rec.R[8] = reinterpret_cast<char *>(hm);
    return 0;
}

// The mesh height map below J (its header and the tables below the header's key) into the
// junction record's sub-record; 0, -42 for a missing key or table, -1 for a grid of no cells.
int readMeshHeightMap(tRoadFileRd *rd, const char *J, tRoadRec &rec)
{
    tRoadKey M, k;
    M.f("%s.HMMesh", J);
    tRoadTokens t;
    if (!t.read(rd->Inf, M.Buf)) return ROAD_ERR_JUNCKEY;
    double nu = 0, nv = 0;
    if (!roadNVNumber(t.at(8), &nu) || !roadNVNumber(t.at(9), &nv) || !(nu >= 1 && nu <= 1e6) ||
        !(nv >= 1 && nv <= 1e6))
        return -1;
    const int nU = int(nu), nV = int(nv);
    char **u = InfoGetFixedTableS(rd->Inf, k.f("%s.DeltaU", M.Buf), nU + 1, 1);
    char **v = InfoGetFixedTableS(rd->Inf, k.f("%s.DeltaV", M.Buf), nV + 1, 1);
    char **z = InfoGetFixedTableS(rd->Inf, k.f("%s.Elevation", M.Buf), nU, nV);
    auto **mesh = static_cast<char **>(roadMemCalloc(ROAD_SCE_HM_GRID_SLOTS, sizeof(char *)));
    if (!u || !v || !z || !mesh) {
        InfoFreeTxt(u), InfoFreeTxt(v), InfoFreeTxt(z), free(mesh);
        return ROAD_ERR_JUNCKEY;
    }
    // Header: x y z heading, u and v units, z scale, mode, nu, nv; record: x y z heading,
    // z scale, u and v units, mode, nu, nv, then the steps and the heights.
    const int slotOf[10] = {0, 1, 2, 3, 5, 6, 4, 7, 8, 9};
    for (int i = 0; i < 10; i++) mesh[slotOf[i]] = roadStrDup(t.at(i) ? t.at(i) : "0", nullptr);
    auto vec = [](char **table, int n) {
        auto **a = static_cast<char **>(roadMemCalloc(n, sizeof(char *)));
        for (int i = 0; a && i < n; i++) a[i] = roadStrDup(table[i], nullptr);
        return a;
    };
    mesh[10] = reinterpret_cast<char *>(vec(u, nU + 1));
    mesh[11] = reinterpret_cast<char *>(vec(v, nV + 1));
    // Line k of the table holds the heights at v index k: the record's rows run along u.
    auto ***rows = static_cast<char ***>(roadMemCalloc(nU, sizeof(char **)));
    for (int iu = 0; rows && iu < nU; iu++) {
        rows[iu] = static_cast<char **>(roadMemCalloc(nV, sizeof(char *)));
        for (int iv = 0; rows[iu] && iv < nV; iv++)
            rows[iu][iv] = roadStrDup(z[iu * nV + iv], nullptr);
    }
    mesh[12] = reinterpret_cast<char *>(rows);
    InfoFreeTxt(u), InfoFreeTxt(v), InfoFreeTxt(z);
    rec.R[9] = reinterpret_cast<char *>(mesh);
    return 0;
}

void writeMeshHeightMap(tRoadFileWr *wr, const char *J, char *const *mesh)
{
    if (!mesh) return;
    tRoadKey M;
    M.f("%s.HMMesh", J);
    const int slotOf[10] = {0, 1, 2, 3, 5, 6, 4, 7, 8, 9};
    roadWriteInfoFileStr(wr->Inf, M.Buf, nullptr, "%s %s %s %s %s %s %s %s %s %s", mesh[slotOf[0]],
                         mesh[slotOf[1]], mesh[slotOf[2]], mesh[slotOf[3]], mesh[slotOf[4]],
                         mesh[slotOf[5]], mesh[slotOf[6]], mesh[slotOf[7]], mesh[slotOf[8]],
                         mesh[slotOf[9]]);
    // The counts as the reader reads them (a named count too).
    int nU = 0, nV = 0;
    roadNVInt(mesh[8], &nU);
    roadNVInt(mesh[9], &nV);
    char *const *u = reinterpret_cast<char *const *>(mesh[10]);
    char *const *v = reinterpret_cast<char *const *>(mesh[11]);
    char *const *const *z = reinterpret_cast<char *const *const *>(mesh[12]);
    if (nU < 1 || nV < 1 || !u || !v || !z) return;
    auto line = [](char *const *a, int n) {
        std::string l;
        for (int i = 0; i < n; i++) l += (i ? " " : "") + std::string(roadTok(a[i]));
        return l;
    };
    tRoadKey k;
    const std::string lu = line(u, nU + 1), lv = line(v, nV + 1);
    const char *tu[] = {lu.c_str(), nullptr}, *tv[] = {lv.c_str(), nullptr};
    InfoSetTxt(wr->Inf, k.f("%s.DeltaU", M.Buf), tu);
    InfoSetTxt(wr->Inf, k.f("%s.DeltaV", M.Buf), tv);
    std::vector<std::string> rows;
    rows.resize(size_t(nV));
    for (int iv = 0; iv < nV; iv++)
        for (int iu = 0; iu < nU; iu++)
            rows[size_t(iv)] += (iu ? " " : "") + std::string(roadTok(z[iu] ? z[iu][iv] : nullptr));
    std::vector<const char *> tz;
    for (const std::string &r : rows) tz.push_back(r.c_str());
    tz.push_back(nullptr);
    InfoSetTxt(wr->Inf, k.f("%s.Elevation", M.Buf), tz.data());
}

// The links of the arms of one junction, then its reference lines and junction links.
int readJunctionLinks(tRoadFileRd *rd, const char *J, int juncId)
{
    tRoadInst *road = rd->Road;
    for (int n = 0;; n++) {
        tRoadKey K;
        tRoadTokens t;
        if (!t.read(rd->Inf, K.f("%s.Link.%d", J, n))) break;
        t.beyond(road, K.Buf, 4);
        if (!t.at(0) || !t.at(1) || !t.at(2) || !t.at(3)) break;
        // Value: start arm, start offset, end arm, end offset; record: arms, then offsets.
        tRoadRec rec(ROAD_OT_JUNCTIONLINK);
        rec.set(0, t.at(0));
        rec.set(2, t.at(1));
        rec.set(1, t.at(2));
        rec.set(3, t.at(3));
        int rlId = -1;
        const int wanted = roadGetObjId2Use(road, rd->Inf, K.Buf, &rlId);
        const int id =
            roadAddObjectSCE(road, juncId, 0, ROAD_OT_JUNCTIONLINK, rec.R, -1, rlId, wanted);
        if (id < 0) break;
        roadReadObjectTag(road, rd->Inf, id, K.Buf);
        if (roadUpdate(road, 9) < 0) {
            RoadDeleteObject(road, id);
            break;
        }
        int prev = -1;
        bool failed = false;
        for (int i = 0;; i++) {
            tRoadKey S;
            const int rc = roadReadLaneSection(rd, S.f("%s.LaneSection.%d", K.Buf, i), id, &prev);
            if (rc > 0) break;
            if (rc < 0) {
                RoadDeleteObject(road, id);
                roadLog(road, -1, ROAD_MSG_WARNING,
                        "Reading junction link '%s' failed - unable to add lane section '%s'",
                        K.Buf, S.Buf);
                failed = true;
                break;
            }
        }
        if (failed) continue;
        roadUpdateSet(road, id);
        roadUpdate(road, 4);
        if (roadReadLateralOffset(rd, K.Buf, id) < 0)
            roadLog(road, ROAD_ERR_LINKREAD, ROAD_MSG_WARNING,
                    "Reading junction link '%s' failed - unable to add lateral offset", K.Buf);
    }
    return 0;
}

void writeJunctionLinks(tRoadFileWr *wr, const char *J, const tRoadJunctionRec *junc)
{
    tRoadInst *road = wr->Road;
    for (int i = 0, n = 0; i < junc->juncLinkCapacity; i++) {
        const tRoadJunctionLinkPriv *jl = junc->juncLinks ? junc->juncLinks[i] : nullptr;
        if (!jl) continue;
        tRoadKey K;
        K.f("%s.Link.%d", J, n);
        tRoadRec rec(ROAD_OT_JUNCTIONLINK);
        if (roadWriteGetObjectSCE(wr, K.Buf, jl->objId, ROAD_OT_JUNCTIONLINK, rec.R, nullptr) != 0)
            continue;
        n++;
        const int rlId = RoadJunctionLinkGetRefLineObjId(road, jl->objId);
        roadWriteId2Use(wr, K.Buf, jl->objId, rlId);
        roadWriteUpdateMaxUsedObjId(wr, rlId);
        roadWriteInfoFileStr(wr->Inf, K.Buf, nullptr, "%s %s %s %s", rec.at(0), rec.at(2),
                             rec.at(1), rec.at(3));
        roadWriteObjectTag(road, wr->Inf, K.Buf, jl->objId);
        const tRoadLaneTopology *lt = jl->laneTopology;
        int k = 0;
        for (const tRoadLaneSectionPriv *ls = lt ? lt->first : nullptr; ls; ls = ls->next) {
            tRoadKey S;
            roadWriteLaneSection(wr, S.f("%s.LaneSection.%d", K.Buf, k++), ls->objId);
        }
        if (lt && lt->latOff) roadWriteLateralOffset(wr, K.Buf, lt->latOff->objId);
    }
}

// The arms below J; the number connected. Main arms found by their numbers n.
int readArms(tRoadFileRd *rd, const char *J, int juncId, int kind, const int mainNo[2],
             int mainId[2])
{
    tRoadInst *road = rd->Road;
    int connected = 0;
    for (int n = 0;; n++) {
        tRoadKey A, k;
        tRoadTokens t;
        if (!t.read(rd->Inf, A.f("%s.Arm.%d", J, n))) break;
        t.beyond(road, A.Buf, 5);
        int refId = -1;
        const int wanted = roadGetObjId2Use(road, rd->Inf, A.Buf, &refId);
        tRoadRec rec(ROAD_OT_JUNCTIONARM);
        for (int i = 0; i < 3; i++) rec.set(i, t.at(i));
        int armId;
        {
            const tRoadValueKey valueKey(road, A.Buf);
            armId = roadAddObjectSCE(road, juncId, 0, ROAD_OT_JUNCTIONARM, rec.R, -1, refId, wanted);
        }
        if (armId < 0) continue; // the road has said why
        roadFileSkipLaterKeys(rd, A.Buf, -1); // arms carry no markers
        if (kind != RJT_Virtual)
            for (int m = 0; m < 2; m++)
                if (n == mainNo[m]) mainId[m] = armId;
        tRoadTokens b;
        if (b.read(rd->Inf, k.f("%s.BPMBoundary", A.Buf))) {
            b.beyond(road, k.Buf, 8);
            double v[8];
            bool all = true;
            int i = 0;
            for (; all && i < 8; i++) all = roadNVNumber(b.at(i), &v[i]);
            // Pairs of (value, angle): side 0 end 0, side 1 end 0, side 0 end 1, side 1 end 1.
            for (int p = 0; all && p < 4; p++)
                RoadJunctionArmSetBoundary(road, armId, p % 2, p / 2, v[2 * p], v[2 * p + 1]);
            if (!all)
                roadFileIgnored(road, k.Buf,
                                b.at(i - 1) ? ("'" + std::string(b.at(i - 1)) +
                                               "' is not a finite number of at most 1e9 in size")
                                                  .c_str()
                                            : "parameters missing");
        }
        int linkId = -1, node = 0;
        // A link id or node with a fraction names none: refused as such, not as link -1.
        if ((t.at(3) && !roadNVInt(t.at(3), &linkId)) || (t.at(4) && !roadNVInt(t.at(4), &node))) {
            RoadDeleteJunctionArm(road, armId);
            roadLog(road, -1, ROAD_MSG_ERROR,
                    "Reading junction arm '%s' failed - '%s' is no whole number (a link id and its "
                    "node)",
                    A.Buf, t.at(3) && !roadNVInt(t.at(3), &linkId) ? t.at(3) : t.at(4));
            continue;
        }
        if (RoadJunctionArmConnectLink(road, armId, linkId, node) != 0) {
            RoadDeleteJunctionArm(road, armId);
            roadLog(road, -1, ROAD_MSG_ERROR,
                    "Reading junction arm '%s' failed - unable to connect node %d of link %d",
                    A.Buf, node, linkId);
            continue;
        }
        connected++;
    }
    return connected;
}

// One junction; 0 (also when it was dropped), -42 for a missing key, -1 when refused.
int readJunction(tRoadFileRd *rd, const char *J, int)
{
    tRoadInst *road = rd->Road;
    tInfo *inf = rd->Inf;
    tRoadKey k;
    const char *v = nullptr;
    std::string word;
    if (!roadReadInfoFileWord(&word, inf, k.f("%s.Type", J))) return ROAD_ERR_JUNCKEY;
    const int kind = RoadJuncStr2Type(word.c_str());
    if (kind == RJT_Unknown)
        return roadLog(road, -1, ROAD_MSG_ERROR,
                       "Reading junction '%s' failed - unknown junction type '%s' (key '%s'; "
                       "Standard, Area, Virtual or Direct)",
                       J, word.c_str(), k.Buf);
    tRoadTokens knot;
    if (!knot.read(inf, k.f("%s.Knot", J)) || !knot.at(0) || !knot.at(1)) return ROAD_ERR_JUNCKEY;
    knot.beyond(road, k.Buf, 3); // x y, and the centre height of files before 14
    // Record: x y flags kind friction speed type (none) height-map kind simple-map mesh.
    tRoadRec rec(ROAD_OT_JUNCTION);
    rec.set(0, knot.at(0));
    rec.set(1, knot.at(1));
    char *t = intText(kind);
    rec.set(3, t);
    free(t);
    rec.set(2, InfoGetStr(&v, inf, k.f("%s.Flags", J)) == 0 ? v : nullptr);
    rec.set(4, InfoGetStr(&v, inf, k.f("%s.Friction", J)) == 0 ? v : "1.0");
    t = roadSpeedTypeText(road, k.f("%s.RST", J), InfoGetStr(&v, inf, k.f("%s.RST", J)) == 0 ? v : nullptr);
    rec.set(5, t);
    free(t);
    int hmKind = ROAD_HM_SIMPLE;
    if (kind == RJT_Extended) {
        std::string hm;
        if (roadReadInfoFileWord(&hm, inf, k.f("%s.HMType", J))) hmKind = RoadHMStr2Type(hm.c_str());
        if (hmKind == RoadHMStr2Type(nullptr))
            roadFileWarnKey(road, k.Buf,
                            "height-map type '%s' is none of Simple, CRG, Mesh: the junction has "
                            "no height map, and its surface answers no height",
                            hm.c_str());
        if (hmKind == ROAD_HM_SIMPLE) {
            const int rc = readSimpleHeightMap(rd, J, false, rec);
            if (rc != 0) return rc;
        } else if (hmKind == ROAD_HM_MESH) {
            const int rc = readMeshHeightMap(rd, J, rec);
            if (rc != 0) return rc;
        } else if (hmKind == ROAD_HM_CRG) {
            // Simple until the surface below the junction is read onto it (its entry surface).
            hmKind = ROAD_HM_SIMPLE;
        }
    } else if (kind == RJT_Direct) {
        const int rc = readSimpleHeightMap(rd, J, true, rec);
        if (rc != 0) return rc;
    }
    t = intText(hmKind);
    rec.set(7, t);
    free(t);
    int mainNo[2] = {-1, -1};
    if (kind != RJT_Virtual) {
        if (InfoGetStr(&v, inf, k.f("%s.MainArms", J)) != 0) return ROAD_ERR_JUNCKEY;
        // Two arm numbers; text where one belongs refuses the junction, named with the text.
        double a[2];
        std::string bad;
        const int got = roadReadNumbers(v, a, 2, &bad);
        if (got < 0)
            return roadLog(road, -1, ROAD_MSG_ERROR,
                           "Reading junction '%s' failed - '%s' is not a number (key '%s')", J,
                           bad.c_str(), k.Buf);
        // An arm's number with a fraction names no arm (it used to name the arm below it).
        for (int m = 0; m < got; m++)
            if (a[m] != std::floor(a[m]))
                return roadLog(road, -1, ROAD_MSG_ERROR,
                               "Reading junction '%s' failed - '%g' is no whole number (key '%s')",
                               J, a[m], k.Buf);
        for (int m = 0; m < got; m++)
            mainNo[m] = a[m] >= -2147483648.0 && a[m] <= 2147483647.0 ? int(a[m]) : -1;
        roadFileExtraRest(road, k.Buf, roadWordsBehind(v, 2).c_str());
    }
    const int wanted = roadGetObjId2Use(road, inf, J, nullptr);
    if (wanted >= 0 && wanted <= ROAD_OBJID_MAX && roadGetObjEntry(road, wanted))
        return roadLog(road, -1, ROAD_MSG_ERROR,
                       "Reading junction '%s' failed - object id %d (key '%s.ID') is already in "
                       "use",
                       J, wanted, J);
    int id;
    {
        const tRoadValueKey valueKey(road, J);
        id = roadAddObjectSCE(road, -1, 0, ROAD_OT_JUNCTION, rec.R, -1, -1, wanted);
    }
    if (id < 0) return -1;
    // Older files gave the whole junction a height with its centre, for the 13.0 conversion.
    double z = 0;
    if (rd->Major < 14 && knot.at(2) && roadNVNumber(knot.at(2), &z))
        roadCompatSetDeprecatedJunctionZ(road, id, z);
    if (kind == RJT_Extended && hmKind == ROAD_HM_MESH &&
        InfoGetStr(&v, inf, k.f("%s.HMMeshAutoGenParam", J)) == 0) {
        // The automatic mesh's heading, cell size and smoothing: all three or none, and text
        // where one of them belongs is named.
        tRoadAutoMeshParam p{};
        double a[3];
        std::string bad;
        const int got = roadReadNumbers(v, a, 3, &bad);
        if (got < 0) {
            roadFileIgnored(road, k.Buf, ("'" + bad + "' is not a number").c_str());
        } else if (got == 3 && std::fabs(a[2]) <= 2147483647.0) {
            p.angle = a[0], p.cellSize = a[1], p.smoothing = int(a[2]);
            RoadExtendedJunctionSetAutoMeshParam(road, id, &p);
        }
    }
    roadReadObjectTag(road, inf, id, J);
    roadFileSkipLaterKeys(rd, J, id);
    int mainId[2] = {-1, -1};
    const int nArms = readArms(rd, J, id, kind, mainNo, mainId);
    if (!roadJunctionHasValidNumOfArms(kind, nArms)) {
        RoadDeleteJunction(road, id);
        roadLog(road, -1, ROAD_MSG_WARNING,
                "Reading junctions: '%s' ignored - no junction arms defined", J);
        return 0;
    }
    if (kind != RJT_Virtual) RoadJunctionSetMainArms(road, id, mainId[0], mainId[1]);
    for (int n = 0;; n++) {
        tRoadKey R;
        int rlId = -1;
        const int rc = roadReadRefLine(rd, R.f("%s.RL.%d", J, n), id, &rlId);
        if (rc > 0) break;
        // A line whose first segment failed has none: it could never be laid out, and every
        // update of the road would fail on it, leaving what the update makes after it (an arm's
        // boundary line) unfinished, differently at each read. It goes, as a link without
        // segments does.
        const tRoadObjEntry *le = rc < 0 && rlId >= 0 ? roadGetObjEntry(road, rlId) : nullptr;
        if (le && le->Type == ROAD_OT_REFLINE && le->Parent && le->Parent->Id == id) {
            auto *line = static_cast<tRoadRefLinePriv *>(le->Record);
            if (line && line->segCount == 0) {
                roadDeleteRefLine(road, line);
                roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                        "Reading junction reference line '%s' failed - no segments defined", R.Buf);
            }
        }
        // Files of other tools hang objects below the junction's own reference lines.
        if (rc == 0 && rlId >= 0 && checkRefLineSOMBExist(rd->Inf, R.Buf))
            roadFileSkipLaterKeys(rd, R.Buf, rlId);
    }
    if (kind == RJT_Direct) return 0;
    return readJunctionLinks(rd, J, id);
}

bool boundaryIsDefault(tRoadInst *road, int armId)
{
    for (int i = 0; i < 4; i++) {
        double value = 0, angle = 0;
        RoadJunctionArmGetBoundary(road, armId, i % 2, i / 2, &value, &angle);
        if (std::fabs(value) > 1e-9) return false;
        if (std::fabs((angle - DefaultBndAngle[(i % 2) * 2 + i / 2]) * M_PI / 180.0) > 1e-9)
            return false;
    }
    return true;
}

int writeJunctions(tRoadFileWr *wr, int)
{
    tRoadInst *road = wr->Road;
    tInfo *inf = wr->Inf;
    for (int i = 0, n = 0; i < road->JuncSlots.Cap; i++) {
        const tRoadJunctionRec *junc = road->JuncSlots.Slot[i];
        if (!junc || RoadGetObjectType(road, junc->objId) != ROAD_OT_JUNCTION) continue;
        tRoadKey J;
        J.f("%sJunction.%d", wr->Prefix, n++);
        tRoadRec rec(ROAD_OT_JUNCTION);
        if (roadWriteGetObjectSCE(wr, J.Buf, junc->objId, ROAD_OT_JUNCTION, rec.R, nullptr) != 0)
            continue;
        roadWriteId2Use(wr, J.Buf, junc->objId, -1);
        roadWriteInfoFileStr(inf, J.Buf, "Type", "%s", RoadJuncType2Str(junc->type));
        roadWriteInfoFileStr(inf, J.Buf, "Knot", "%s %s", rec.at(0), rec.at(1));
        if (rec.at(5)) roadWriteInfoFileStr(inf, J.Buf, "RST", "%s", rec.at(5));
        if (rec.at(2) && (junc->flags != 0 || isNamed(rec.at(2))))
            roadWriteInfoFileStr(inf, J.Buf, "Flags", "%s", rec.at(2));
        if (isNamed(rec.at(4)) || (junc->friction > 0 && std::fabs(junc->friction - 1.0) > 1e-9))
            roadWriteInfoFileStr(inf, J.Buf, "Friction", "%s", rec.at(4));
        char *const *hm = reinterpret_cast<char *const *>(rec.at(8));
        if (junc->type == RJT_Extended) {
            roadWriteInfoFileStr(inf, J.Buf, "HMType", "%s", RoadHMType2Str(junc->hmType));
            bool set = false;
            for (int h = 0; hm && h < 7; h++) {
                double x = 0;
                roadNVNumber(hm[h], &x);
                set = set || isNamed(hm[h]) || std::fabs(x - UnsetSimpleHM[h]) > 1e-9;
            }
            if (set && junc->hmType == ROAD_HM_SIMPLE)
                roadWriteInfoFileStr(inf, J.Buf, "HMSimple", "%s %s %s %s %s %s %s", hm[0], hm[1],
                                     hm[2], hm[3], hm[4], hm[5], hm[6]);
            tRoadAutoMeshParam p{};
            if (junc->hmType == ROAD_HM_MESH && rec.at(9) &&
                RoadExtendedJunctionGetAutoMeshParam(road, junc->objId, &p) == 0)
                roadWriteInfoFileStr(inf, J.Buf, "HMMeshAutoGenParam", "%g %g %i", p.angle, p.cellSize, p.smoothing);
            if (junc->hmType == ROAD_HM_MESH)
                writeMeshHeightMap(wr, J.Buf, reinterpret_cast<char *const *>(rec.at(9)));
        } else if (junc->type == RJT_Direct && hm) {
            roadWriteInfoFileStr(inf, J.Buf, "HMSimple", "%s %s %s %s %s %s %s", hm[0], hm[1],
                                 hm[2], hm[3], hm[4], hm[5], hm[6]);
        }
        roadWriteObjectTag(road, inf, J.Buf, junc->objId);
        roadWriteEntrySurface(wr, J.Buf, junc->objId);
        int ring = 0, main[2] = {-1, -1};
        // The arms in ring order, except that arms of equal angle go in slot order: the ring
        // puts a later slot before an earlier one of the same angle, and the reader gives the
        // arms their slots in file order, so the ring's own order would swap them at every
        // write and read.
        std::vector<const tRoadJunctionArmPriv *> order;
        for (const tRoadJunctionArmPriv *arm = junc->firstArm; arm && (int)order.size() < junc->nArms;
             arm = arm->next) {
            order.push_back(arm);
            if (arm == junc->lastArm) break;
        }
        for (size_t b = 0; b < order.size();) {
            size_t e = b + 1;
            while (e < order.size() && std::fabs(order[e]->angle - order[b]->angle) <= 1e-9) e++;
            std::sort(order.begin() + b, order.begin() + e,
                      [](const tRoadJunctionArmPriv *x, const tRoadJunctionArmPriv *y) { return x->slot < y->slot; });
            b = e;
        }
        for (const tRoadJunctionArmPriv *arm : order) {
            tRoadKey A;
            A.f("%s.Arm.%d", J.Buf, ring);
            tRoadRec ar(ROAD_OT_JUNCTIONARM);
            if (roadWriteGetObjectSCE(wr, A.Buf, arm->objId, ROAD_OT_JUNCTIONARM, ar.R, nullptr) !=
                0)
                continue;
            if (arm == junc->mainArm1) main[0] = ring;
            if (arm == junc->mainArm2) main[1] = ring;
            ring++;
            roadWriteId2Use(wr, A.Buf, arm->objId, arm->bndRefLineId);
            roadWriteInfoFileStr(inf, A.Buf, nullptr, "%s %s %s %i %i", ar.at(0), ar.at(1),
                                 ar.at(2), arm->linkId, arm->linkNode);
            if ((junc->type == RJT_Simple || junc->type == RJT_Virtual) &&
                !boundaryIsDefault(road, arm->objId)) {
                double b[8];
                for (int s = 0; s < 4; s++)
                    RoadJunctionArmGetBoundary(road, arm->objId, s % 2, s / 2, &b[2 * s],
                                               &b[2 * s + 1]);
                roadWriteInfoFileStr(inf, A.Buf, "BPMBoundary", "%g %g %g %g %g %g %g %g", b[0],
                                     b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
            }
        }
        if (junc->type != RJT_Virtual)
            roadWriteInfoFileStr(inf, J.Buf, "MainArms", "%i %i", main[0], main[1]);
        // The junction's own reference lines (not those of its junction links).
        const tRoadObjEntry *je = roadGetObjEntry(road, junc->objId);
        int nRL = 0;
        for (int c = 0; je && c < je->Children.Cap; c++) {
            const tRoadObjEntry *ce = je->Children.Entry[c];
            if (!ce || ce->Type != ROAD_OT_REFLINE) continue;
            tRoadKey R;
            R.f("%s.RL.%d", J.Buf, nRL++);
            roadWriteRefLine(wr, R.Buf, R.Buf, ce->Id);
        }
        if (junc->type != RJT_Direct) writeJunctionLinks(wr, J.Buf, junc);
    }
    return 0;
}

// ---- connector paths ----

// One entry; 1 at the end of the list, 0 read, -1 failed (the caller warns).
int readConPath(tRoadFileRd *rd, const char *C, int)
{
    tRoadInst *road = rd->Road;
    tRoadTokens t;
    if (!t.read(rd->Inf, C)) return 1;
    int id = -1, root = -1;
    if (!roadNVInt(t.at(0), &id) || !roadNVInt(t.at(1), &root)) return -1;
    for (int i = 2; i < 12; i++)
        if (!t.at(i)) return -1;
    // Value: id root startPath startOff startMode endPath endOff endMode int n1 n2 n3 [f1 f2
    // [own]];
    // record: startOff endOff n1 n2 n3 startMode endMode startPath endPath int f1 f2.
    tRoadRec rec(ROAD_OT_CONPATH);
    const int slotOf[12] = {7, 0, 5, 8, 1, 6, 9, 2, 3, 4, 10, 11};
    for (int i = 0; i < 12; i++) rec.set(slotOf[i], t.at(2 + i) ? t.at(2 + i) : "-1");
    if (root < 0 || root >= road->Obj.Cap || !roadGetObjEntry(road, root)) return -1;
    int rl = -1;
    tRoadKey k;
    roadFileInt(road, rd->Inf, k.f("%s.RL", C), &rl);
    const int got = roadAddObjectSCE(road, root, 0, ROAD_OT_CONPATH, rec.R, -1, rl, id);
    if (got < 0 || got != id) return -1;
    // A connector path through a junction that its file does not mark as one of this library's
    // own was drawn on a junction line of a file made before junction links: it becomes one.
    int own = 0;
    if (RoadGetObjectType(road, root) == ROAD_OT_JUNCTION && !(roadNVInt(t.at(14), &own) && own == 1))
        road->Mode |= ROAD_MODE_CONPATHCONV;
    roadReadObjectTag(road, rd->Inf, got, C);
    roadFileSkipLaterKeys(rd, C, got);
    readNode1D_71(road, rd->Inf, k.f("%s.Width", C), got);
    return 0;
}

// The width nodes the user gave a connector path (not those the road completes the list with),
// under their names, as a 9-column node table below C.
void writeConPathWidths(tRoadFileWr *wr, const char *C, const tRoadConPathPriv *c)
{
    tRoadRec rec(ROAD_OT_LANE); // its count and node slots carry the nodes
    std::vector<char **> nodes;
    for (int i = 0; i < c->widths.nElem; i++) {
        const tRoadNode1DPriv *n = roadNode1DAt(&c->widths, i);
        if (n->dependsOn == ROAD_NODE_AUTO) continue;
        const tRoadNode1DExt x = {n->objId,         n->dependsOn, n->sGiven,
                                  n->value,         n->gradient,  ROAD_UNSET_VALUE,
                                  ROAD_UNSET_VALUE, n->lonRef,    n->kind};
        auto **node = static_cast<char **>(roadMemCalloc(ROAD_SCE_NODE1D_SLOTS, sizeof(char *)));
        if (!node) continue;
        const tRoadObjEntry *e = roadGetObjEntry(wr->Road, n->objId);
        nvMergeNode1D(wr->Road, e ? static_cast<char **>(e->SCE) : nullptr, &x, node);
        nodes.push_back(node);
    }
    if (!nodes.empty()) {
        char count[16];
        snprintf(count, sizeof count, "%d", int(nodes.size()));
        rec.set(7, count);
        auto ***list = static_cast<char ***>(roadMemCalloc(int(nodes.size()), sizeof(char **)));
        for (size_t i = 0; list && i < nodes.size(); i++) list[i] = nodes[i];
        rec.R[8] = reinterpret_cast<char *>(list);
        tRoadKey k;
        roadWriteNodeTable(wr, k.f("%s.Width", C), rec.R, 7, 8, false);
        if (!list)
            for (char **node : nodes) RoadFreeObjectContentSCE(node, ROAD_OT_NODE1D), free(node);
    }
}

// The connector paths of one link or junction, numbered on from wr->nConPath.
int writeConPaths(tRoadFileWr *wr, int rootId)
{
    tRoadInst *road = wr->Road;
    void **list = nullptr;
    int count = 0;
    const bool junction = RoadGetObjectType(road, rootId) == ROAD_OT_JUNCTION;
    if (junction) {
        const tRoadJunctionRec *j = roadJunctionOf(road, rootId);
        if (j) list = j->conPaths, count = j->nConPaths;
    } else if (const tRoadLinkRec *l = roadLinkOf(road, rootId); l && l->lt) {
        list = l->lt->conPaths, count = l->lt->nConPaths;
    }
    for (int i = 0; i < count; i++) {
        if (!list[i]) continue;
        const int id = *static_cast<const int *>(list[i]);
        if (RoadGetObjectType(road, id) != ROAD_OT_CONPATH) continue;
        tRoadKey C;
        C.f("%sConPath.%d", wr->Prefix, wr->nConPath);
        tRoadRec rec(ROAD_OT_CONPATH);
        if (roadWriteGetObjectSCE(wr, C.Buf, id, ROAD_OT_CONPATH, rec.R, nullptr) != 0) continue;
        wr->nConPath++;
        roadWriteUpdateMaxUsedObjId(wr, id);
        // A junction's connector path ends its row with the mark that keeps it one when read.
        roadWriteInfoFileStr(wr->Inf, C.Buf, nullptr,
                             junction ? "%i %i %s %s %s %s %s %s %s %s %s %s %s %s 1"
                                      : "%i %i %s %s %s %s %s %s %s %s %s %s %s %s",
                             id, rootId, rec.at(7), rec.at(0), rec.at(5), rec.at(8), rec.at(1),
                             rec.at(6), rec.at(9), rec.at(2), rec.at(3), rec.at(4), rec.at(10),
                             rec.at(11));
        roadWriteObjectTag(road, wr->Inf, C.Buf, id);
        if (junction) {
            const tRoadConPathPriv *c = roadConPathOf(road, id);
            const tRoadRefLinePriv *line = c ? c->ownLine : nullptr;
            roadWriteInfoFileStr(wr->Inf, C.Buf, "RL", "%i", line ? line->id : -1);
            if (c) writeConPathWidths(wr, C.Buf, c);
        }
    }
    return 0;
}

} // namespace

void roadFileJuncRegister(void)
{
    const tRoadFileSection junctions = {readJunction, nullptr, writeJunctions};
    const tRoadFileSection conPaths = {readConPath, nullptr, writeConPaths};
    roadFileSectionRegister(ROAD_FSEC_JUNCTIONS, &junctions);
    roadFileSectionRegister(ROAD_FSEC_CONPATHS, &conPaths);
}
