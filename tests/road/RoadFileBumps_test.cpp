// Bumps in road files: a straight link whose reference line carries a bump of every kind (beam,
// cone, friction stripe, lateral profile, wave, raised profile, mesh, OpenCRG patch) writes each
// as the columns of its kind (worked out by hand from the records), reads back to the same bumps,
// ids, names and heights (beam and wave by hand) and writes again to the same bytes; the reader's
// cases of one bump each: the list's end, the kind names, the bumps it leaves out, each with a
// warning that names the key, without losing the next one; spoilt values of every key; a bump
// the road could not place; a beam on a junction link; the bump lines of two crossings against
// a walk of the whole object table.
#include "road/core/RoadMaterial.h"
#include "road/eval/RoadEval.h"
#include "road/file/RoadFile.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadSupportPoint1D.h"
#include "road/objects/RoadBump.h"
#include "tests/common/SharedData_TestUtil.h"
#include "tests/road/RoadFileText.h"
#include "tests/road/RoadJunctionFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string CrgFile = std::string(VTX_OPENCRG_SAMPLES) + "/handmade_straight.crg";

class RoadFileBumpsTest : public RoadJuncTest {
  protected:
    int lnk = -1, rl = -1;
    // A straight link of 200 m along x from the origin: a 3.5 m lane and a 2 m roadside strip
    // each side, on which the road-side profiles lie.
    void build()
    {
        lnk = link(0, 0, 200, 0, {3.5, 2}, {3.5, 2});
        for (const tRoadLaneSectionPriv *p = roadLinkOf(road, lnk)->lt->first; p; p = p->next)
            for (int side = 0; side < 2; side++)
                roadLaneSectionEnsureOuterLaneIsRoadSide(road, p->objId, side);
        ASSERT_EQ(update(), 0) << lastMsg();
        rl = roadLinkGetRefLineId(roadLinkOf(road, lnk));
        ASSERT_GE(rl, 0);
    }
    int add(int type, const tRoadBump &r)
    {
        const int id = RoadAddBump(road, rl, type, &r);
        EXPECT_GE(id, 0) << lastMsg();
        return id;
    }
    // Constant support-point profiles of a raised profile: width, inner and outer height.
    void profiles(int id, double width, double inner, double outer)
    {
        const double values[3] = {width, inner, outer};
        for (int slot = 0; slot < 3; slot++) {
            tRoadSupportPoint1DProfile pr{0};
            const int p = RoadAddSupportPoint1DProfile(road, id, slot, &pr);
            ASSERT_GE(p, 0) << lastMsg();
            for (int end : {RLR_Node0, RLR_Node1}) {
                tRoadSupportPoint1D pt{0, end, values[slot], ROAD_UNSET_VALUE, 0, 0, ROAD_SP1D_LINEAR};
                ASSERT_GE(RoadAddSupportPoint1D(road, p, &pt, -1), 0) << lastMsg();
            }
        }
    }
    // The link's file with the bump keys below its reference line ("@" stands for "RL.<id>").
    std::string fileWith(const std::vector<std::string> &keys)
    {
        std::string text = writeText(road);
        const size_t most = text.find("MaxUsedObjId = ");
        if (most != std::string::npos)
            text.replace(most, text.find('\n', most) - most, "MaxUsedObjId = 1000");
        const std::string prefix = "RL." + std::to_string(rl);
        for (std::string k : keys) {
            for (size_t at; (at = k.find('@')) != std::string::npos;) k.replace(at, 1, prefix);
            text += k + "\n";
        }
        return text;
    }
};

// The ids of the bumps on a road's line, in the order of its list.
std::vector<int> bumpsOf(tRoadInst *r, int rlId)
{
    std::vector<int> v;
    const tRoadItemList *l = roadRefLineGetItemList(roadGetObjEntry(r, rlId), ROAD_RL_ITEMS_BUMPS);
    for (int i = 0; l && i < l->nItems; i++) v.push_back(l->Item[i]->ObjId);
    return v;
}

// Every text of a bump's named-value record (lists and counts included), one a line.
std::string recordText(tRoadInst *r, int id)
{
    const int type = RoadGetObjectType(r, id);
    tRoadObjectSCE rec = nullptr;
    if (roadMemCallocSCE(type, &rec) != 0 || !rec) return "no record";
    std::string s;
    if (RoadGetObjectSCE(r, id, type, rec, nullptr) != 0) s = "not fetched";
    const int n = getStructMemberCount(type);
    const auto list = [&](int slot, int count) {
        char **l = reinterpret_cast<char **>(rec[slot]);
        for (int i = 0; l && i < count; i++) s += std::string(" ") + (l[i] ? l[i] : "(null)");
    };
    const auto count = [&](int slot) { return rec[slot] ? atoi(rec[slot]) : 0; };
    for (int i = 0; i < n; i++) {
        s += std::to_string(i) + ":";
        if (type == 204 && (i == 15 || i == 16))
            list(i, count(14));
        else if (type == 205 && i == 16)
            list(i, 2 * count(15));
        else if (type == 203 && (i == 14 || i == 15))
            list(i, count(i - 2) + 1);
        else if (type == 203 && i == 16)
            for (int r = 0; rec[16] && r < count(12); r++) {
                char **row = reinterpret_cast<char ***>(rec[16])[r];
                for (int c = 0; row && c < count(13); c++) s += std::string(" ") + (row[c] ? row[c] : "(null)");
            }
        else
            s += rec[i] ? rec[i] : "(null)";
        s += "\n";
    }
    RoadFreeObjectContentSCE(rec, type);
    free(rec);
    return s;
}

// The warnings and errors of a road, one a line (an OpenCRG file read tells of itself).
std::string problems(tRoadInst *r)
{
    std::string s;
    for (int i = 0; i < r->nMsg; i++)
        if (r->Msg[i].Type == ROAD_MSG_ERROR || r->Msg[i].Type == ROAD_MSG_WARNING) s += std::string(r->Msg[i].Text) + "\n";
    return s;
}

// A road's round trip through text: its text A, the road R2 read from A (without a warning when
// quiet), R2's text B and the road R3 read from B.
struct tBumpRoundTrip {
    std::string A, B;
    tRoadInst *R2 = nullptr, *R3 = nullptr;
    void Run(tRoadInst *road, bool named = false, bool quiet = true)
    {
        int rc = 0;
        A = writeText(road, &rc);
        ASSERT_EQ(rc, 0) << allMessages(road);
        R2 = readText(A, &rc, named);
        ASSERT_EQ(rc, 0) << allMessages(R2);
        if (quiet) {
            EXPECT_EQ(problems(R2), "");
        }
        B = writeText(R2, &rc);
        ASSERT_EQ(rc, 0) << allMessages(R2);
        R3 = readText(B, &rc, named);
        ASSERT_EQ(rc, 0) << allMessages(R3);
    }
    tBumpRoundTrip() = default;
    tBumpRoundTrip(const tBumpRoundTrip &) = delete;
    tBumpRoundTrip &operator=(const tBumpRoundTrip &) = delete;
    ~tBumpRoundTrip()
    {
        if (R2) RoadDelete(R2);
        if (R3) RoadDelete(R3);
    }
};

// Whether the text holds the line (the writer ends its lines with CR LF).
bool hasLine(const std::string &text, const std::string &line)
{
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
        const size_t end = at + line.size();
        if ((at == 0 || text[at - 1] == '\n') && (end == text.size() || text[end] == '\r' || text[end] == '\n'))
            return true;
    }
    return false;
}

// The height of the surface at (x, y) with the bumps.
double heightAt(tRoadInst *r, double x, double y)
{
    tRoadEvalHdl h = RoadNewRoadEval(r, ROAD_BUMP_ALL, ROAD_EVAL_NORMAL | ROAD_EVAL_BUMPS, "bumps");
    tRoadGeoEvalIn in{x, y, 0, 0, 0};
    tRoadGeoEvalRes res{};
    EXPECT_EQ(RoadGeoEval(h, nullptr, &in, &res), 0) << x << " " << y;
    RoadDeleteRoadEval(h);
    return res.xyz[2];
}

// The beam at s 100, t -1: 0.1 high, ramps of 1 m up, 0.5 m plateau, 1 m down, 3 m wide.
double beamHand(double x, double y)
{
    const double a = x - 100;
    if (std::fabs(y + 1) >= 1.5 || a <= 0 || a >= 2.5) return 0;
    return a < 1 ? 0.1 * a : a <= 1.5 ? 0.1 : 0.1 * (2.5 - a);
}
// The wave from s 130 to 140 on the line, 4 m wide: 0.05 crest to trough, 2 m long waves.
double waveHand(double x, double y)
{
    if (x < 130 || x > 140 || std::fabs(y) > 2) return 0;
    return 0.025 * (1 - std::cos(M_PI * (x - 130)));
}

// The bumps of every kind the file reads, each with its columns in the file worked out by hand
// from its record (Param order of the kind, not the record's).
TEST_F(RoadFileBumpsTest, EveryKindWritesItsColumnsAndReadsBackToTheSameBumpsAndBytes)
{
    VTX_REQUIRE_SHARED_DATA(CrgFile);
    build();
    tRoadBump r{};
    r.Beam = tRoadBumpBeam{100, -1, RLR_Node0, ROAD_LATREF_REFLINE, 0, 0.1, 3, 1, 0.5, 1, 0.8,
                           const_cast<char *>("lane=1 mode=fast"), 0};
    const int beam = add(200, r);
    ASSERT_EQ(RoadSetObjectTag(road, beam, "speed bump"), 0);
    r = {};
    r.Cone = tRoadBumpCone{40, 2, RLR_Node0, ROAD_LATREF_REFLINE, 30, 0.2, 1.5, 0.5, 1.2, 0.4, 0, nullptr, 1};
    const int cone = add(201, r);
    r = {};
    r.Friction = tRoadBumpFriction{20, 30, 0, RLR_Node0, RLR_Node0, ROAD_LATREF_REFLINE, 10, 0.3, 4,
                                   const_cast<char *>("wet"), 0};
    const int fric = add(202, r);
    r = {};
    double z[2] = {0.1, 0.2}, dt[2] = {0.5, 0.5};
    r.LatProfile = tRoadBumpLatProfile{10, 60, 0, RLR_Node0, RLR_Node0, -1, 0, 1, 2, z, dt, 2, 3, 0, 1, 0, nullptr};
    const int latp = add(204, r);
    r = {};
    r.Wave = tRoadBumpWave{130, 140, 0, RLR_Node0, RLR_Node0, ROAD_LATREF_REFLINE, 0, 0.05, 4, 2, 0.6, 0, 0, 0, 0,
                           nullptr};
    const int wave = add(206, r);
    r = {};
    r.RaisedProfile = tRoadBumpRaisedProfile{150, 190, 0, RLR_Node0, RLR_Node0, 1, 0, 0, 0, 1, 2, 0.3, 0.2,
                                             const_cast<char *>("curb"), 0, 0, nullptr};
    const int raised = add(205, r);
    ASSERT_NO_FATAL_FAILURE(profiles(raised, 1, 0.15, 0.12));
    tRoadMaterial grass{const_cast<char *>("grass.png"), 0, 0, 1, 1, 0, 0, 2, 2, 0, 0, 0};
    for (int slot = 0; slot < 4; slot++) ASSERT_EQ(RoadObjectSetMaterial(road, raised, slot, &grass), 0) << slot;
    r = {};
    double du[3] = {0, 1, 1}, dv[3] = {0, 0.5, 0.5}, row0[2] = {0, 0.1}, row1[2] = {0.2, 0.3};
    double *rows[2] = {row0, row1};
    r.Mesh = tRoadBumpMesh{80, 1, RLR_Node0, ROAD_LATREF_REFLINE, 15, 2, 2, du, dv, rows, 1, 1, 1, 1, 0.7,
                           const_cast<char *>("grid"), 0};
    const int mesh = add(203, r);
    r = {};
    r.OpenCRG = tRoadBumpOpenCRG{const_cast<char *>(CrgFile.c_str()), 70, 0.5, RLR_Node0, ROAD_LATREF_REFLINE, 1, 3,
                                 2, 5, 6, 8, 0.25, 1.5, 0.1, 0.2, 0.3};
    const int crg = add(207, r);
    ASSERT_EQ(RoadSetBumpHRV(road, crg, 1), 0);
    ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    // Before: the beam and the wave by hand (the wave 0.5 m right of the line, the beam 1 m).
    const std::vector<std::pair<double, double>> points = {{100.4, -1}, {101.2, -0.2}, {102.1, -2.2},
                                                           {99.9, -1},  {130.3, -0.5}, {131.5, 1},
                                                           {134.25, 0}, {139.9, -1.9}};
    for (auto [x, y] : points) EXPECT_NEAR(heightAt(road, x, y), beamHand(x, y) + waveHand(x, y), 1e-9) << x;

    tBumpRoundTrip rt;
    ASSERT_NO_FATAL_FAILURE(rt.Run(road));
    const std::string B = "RL." + std::to_string(rl) + ".Bump.";
    const auto has = [&](const std::string &key, const std::string &value) {
        for (int n = 0; n < 8; n++)
            if (hasLine(rt.A, B + std::to_string(n) + "." + key + " = " + value)) return true;
        return false;
    };
    // s lonRef t latRef xy friction angle height up plateau down width.
    EXPECT_TRUE(has("Param", "100 0 -1 100 0 0.8 0 0.1 1 0.5 1 3")) << rt.A;
    EXPECT_TRUE(has("Options", "lane=1 mode=fast")) << rt.A;
    EXPECT_TRUE(has("Tag", "\"speed bump\"") || has("Tag", "speed bump")) << rt.A;
    // Cone: ... height, base along, base across, top along, top across.
    EXPECT_TRUE(has("Param", "40 0 2 100 1 0 30 0.2 1.5 1.2 0.5 0.4")) << rt.A;
    // Friction: s0 lonRef0 s1 lonRef1 t latRef xy friction angle width.
    EXPECT_TRUE(has("Param", "20 0 30 0 0 100 0 0.3 10 4")) << rt.A;
    EXPECT_TRUE(has("Options", "wet")) << rt.A;
    // Lateral profile: s0 lonRef0 s1 lonRef1 t side value startLength startType endLength endType
    // number; then its rows dt, height.
    EXPECT_TRUE(has("Param", "10 0 60 0 0 -1 " + std::to_string(roadBumpOf(roadGetObjEntry(road, latp))->k.latp.side) +
                                 " 2 0 3 1 0"))
        << rt.A;
    EXPECT_TRUE(hasLine(rt.A, "\t0.5 0.1") && hasLine(rt.A, "\t0.5 0.2")) << rt.A;
    // Wave: s0 lonRef0 s1 lonRef1 t latRef friction angle amplitude width wavelength, the left and
    // right ramp widths, ramp in and out.
    EXPECT_TRUE(has("Param", "130 0 140 0 0 100 0.6 0 0.05 4 2 0 0 0 0")) << rt.A;
    // Raised profile: s0 lonRef0 s1 lonRef1 t side mode sideCode value zOffset gutterWidth
    // gutterKind curbWidth curbKind.
    EXPECT_TRUE(has("Param", "150 0 190 0 0 1 0 0 0 0 0.3 1 0.2 2")) << rt.A;
    EXPECT_TRUE(has("Options", "curb")) << rt.A;
    // OpenCRG: s lonRef t latRef option dataMode interp angle width length u v offset scale aux.
    EXPECT_TRUE(has("File", CrgFile)) << rt.A;
    EXPECT_TRUE(has("Param", "70 0 0.5 100 2 3 1 5 6 8 0.2 0.3 0.1 1.5 0.25")) << rt.A;
    EXPECT_TRUE(has("HRV", "1")) << rt.A;
    // The mesh in the list with its own keys (those of the surface files).
    EXPECT_TRUE(has("Type", "Mesh") && has("Options", "grid")) << rt.A;
    // The wave writes no material although it has one; the raised profile its four.
    const size_t waveAt = rt.A.find("Param = 130 0 140");
    ASSERT_NE(waveAt, std::string::npos);
    const std::string waveKey = rt.A.substr(rt.A.rfind('\n', waveAt) + 1, waveAt - rt.A.rfind('\n', waveAt) - 1);
    EXPECT_EQ(rt.A.find(waveKey + "Material"), std::string::npos) << rt.A;
    for (int slot = 0; slot < 4; slot++) EXPECT_TRUE(has("Material." + std::to_string(slot), "grass.png 0 0 1 1 0 0 2 2 0 0 0")) << slot << rt.A;
    EXPECT_TRUE(has("Width.Param", "0")) << rt.A;
    EXPECT_EQ(rt.A.find("left out"), std::string::npos);

    // After: the same bumps with the same ids and records, the same heights, the same bytes.
    EXPECT_EQ(rt.A, rt.B);
    for (tRoadInst *back : {rt.R2, rt.R3}) {
        ASSERT_EQ(bumpsOf(back, rl), bumpsOf(road, rl));
        for (int id : {beam, cone, fric, latp, wave, raised, mesh, crg}) {
            SCOPED_TRACE(id);
            EXPECT_EQ(RoadGetObjectType(back, id), RoadGetObjectType(road, id));
            EXPECT_EQ(recordText(back, id), recordText(road, id));
        }
        EXPECT_STREQ(RoadGetObjectTag(back, beam), "speed bump");
        EXPECT_EQ(RoadGetBumpHRV(back, crg), 1);
        for (int slot = 0; slot < 3; slot++) EXPECT_GE(RoadBumpGetSupportPoint1DProfile(back, raised, slot), 0);
        tRoadMaterial m{};
        EXPECT_EQ(RoadObjectGetMaterial(back, raised, 3, &m), 0);
        EXPECT_STREQ(m.name, "grass.png");
        free(m.name);
        for (auto [x, y] : points) EXPECT_NEAR(heightAt(back, x, y), beamHand(x, y) + waveHand(x, y), 1e-9) << x;
    }
}

// Named values in the columns and the flag survive: the read road keeps the names,
// takes the values (the beam's height by hand), and writes them back under their names.
TEST_F(RoadFileBumpsTest, NamedValuesOfTheColumnsSurviveTheRoundTrip)
{
    VTX_REQUIRE_SHARED_DATA(CrgFile);
    build();
    int rc = 0;
    const std::string text = fileWith({
        "@.Bump.0.Type = Beam",
        "@.Bump.0.ID = 500 -1",
        "@.Bump.0.Param = 100 0 -1 100 0 0 0 $h=0.1 1 0.5 1 $(w=3)",
        "@.Bump.0.Options = a b $c=1",
        "@.Bump.1.Type = OpenCRG",
        "@.Bump.1.ID = 900",
        "@.Bump.1.File = " + CrgFile,
        "@.Bump.1.Param = 70 0 0 100 0 3 0 0 6 8 0 0 1 0",
        "@.Bump.1.HRV = $hires=1",
    });
    tRoadInst *r = readText(text, &rc, true);
    ASSERT_EQ(rc, 0) << allMessages(r);
    EXPECT_EQ(problems(r), "");
    EXPECT_EQ(bumpsOf(r, rl).size(), 2u);
    EXPECT_EQ(RoadGetBumpHRV(r, 900), 1);
    tRoadBump b{};
    ASSERT_EQ(RoadGetBump(r, 500, &b), 0);
    EXPECT_EQ(b.Beam.height, 0.1);
    EXPECT_EQ(b.Beam.width, 3);
    // The options are kept whole, dollar and all, and are no name of the record.
    EXPECT_STREQ(b.Beam.options, "a b $c=1");
    free(b.Beam.options);
    EXPECT_EQ(static_cast<char **>(roadGetObjEntry(r, 500)->SCE)[11], nullptr);
    for (double x : {100.5, 101.2, 102.0}) EXPECT_NEAR(heightAt(r, x, -1), beamHand(x, -1), 1e-9) << x;
    tBumpRoundTrip rt;
    ASSERT_NO_FATAL_FAILURE(rt.Run(r, true));
    const std::string B = "RL." + std::to_string(rl) + ".Bump.";
    EXPECT_TRUE(hasLine(rt.A, B + "1.Param = 100 0 -1 100 0 0 0 $h=0.1 1 0.5 1 $w=3")) << rt.A;
    EXPECT_TRUE(hasLine(rt.A, B + "0.HRV = $hires=1")) << rt.A;
    EXPECT_EQ(rt.A, rt.B);
    for (tRoadInst *back : {rt.R2, rt.R3}) {
        EXPECT_EQ(recordText(back, 500), recordText(r, 500));
        EXPECT_EQ(recordText(back, 900), recordText(r, 900));
        EXPECT_EQ(RoadGetBumpHRV(back, 900), 1);
        for (double x : {100.5, 101.2, 102.0}) EXPECT_NEAR(heightAt(back, x, -1), beamHand(x, -1), 1e-9) << x;
    }
    RoadDelete(r);
}

// The reader's cases: the keys of a file (below the reference line, "@"), the bumps read (their
// kinds in list order) and the warning that names the key of a bump left out ("" none).
struct tReadCase {
    const char *what;
    std::vector<std::string> keys;
    std::vector<int> kinds;
    const char *message;
};

const std::string Beam = "100 0 -1 100 0 0 0 0.1 1 0.5 1 3";
const std::string Raised = "150 0 190 0 0 1 0 0 0 0 0.3 1 0.2 2";
std::vector<std::string> raisedProfiles(const char *b, bool outer = true)
{
    std::vector<std::string> v;
    for (const char *n : {"Width", "InnerHeight", "OuterHeight"}) {
        if (!outer && std::strcmp(n, "OuterHeight") == 0) continue;
        v.push_back(std::string(b) + "." + n + ".Param = 0");
        v.push_back(std::string(b) + "." + n + ".Points:");
        v.push_back("\t-1 -1 0 0 0.2 -999999 0 0 1");
        v.push_back("\t-1 -1 0 1 0.2 -999999 0 0 1");
    }
    return v;
}
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<tReadCase> ReadCases = {
    {"the list ends at the first entry without a type",
     {"@.Bump.0.Type = Beam", "@.Bump.0.Param = " + Beam, "@.Bump.1.Type = BEAM",
      "@.Bump.1.Param = " + Beam, "@.Bump.3.Type = beam", "@.Bump.3.Param = " + Beam},
     {RBT_Beam, RBT_Beam},
     ""},
    {"an unknown kind is left out, its tag on no bump",
     {"@.Bump.0.Type = Hump", "@.Bump.0.Param = " + Beam, "@.Bump.0.Tag = lost",
      "@.Bump.1.Type = Beam", "@.Bump.1.Param = " + Beam},
     {RBT_Beam},
     "Reading 'RL.%d.Bump.0.Type' - unknown kind 'Hump': bump ignored"},
    {"a beam of a negative width takes its magnitude",
     {"@.Bump.0.Type = Beam", "@.Bump.0.Param = 100 0 -1 100 0 0 0 0.1 1 0.5 1 -3"},
     {RBT_Beam},
     "Reading 'RL.%d.Bump.0.Param' - width -3 m is below 0: its magnitude 3 m is taken"},
    {"a wave of no wave length is left out",
     {"@.Bump.0.Type = Wave", "@.Bump.0.Param = 60 0 80 0 -1.75 100 0 0 0.04 3.5 0 0 0 0 0",
      "@.Bump.1.Type = Wave", "@.Bump.1.Param = 60 0 80 0 -1.75 100 0 0 0.04 3.5 4 0 0 0 0"},
     {RBT_Wave},
     "Reading 'RL.%d.Bump.0.Param' - wave length 0 m: a wave without crests: bump ignored"},
    {"a beam without Param",
     {"@.Bump.0.Type = Beam", "@.Bump.1.Type = Cone", "@.Bump.1.Param = " + Beam},
     {RBT_Cone},
     "Reading 'RL.%d.Bump.0.Param' - parameters missing: bump ignored"},
    {"a beam with 11 columns",
     {"@.Bump.0.Type = Beam", "@.Bump.0.Param = 100 0 -1 100 0 0 0 0.1 1 0.5 1",
      "@.Bump.1.Type = Beam", "@.Bump.1.Param = " + Beam},
     {RBT_Beam},
     "Reading 'RL.%d.Bump.0.Param' - invalid parameters: bump ignored"},
    {"a lone dash for a column",
     {"@.Bump.0.Type = Beam", "@.Bump.0.Param = 100 0 - 100 0 0 0 0.1 1 0.5 1 3"},
     {},
     "Reading 'RL.%d.Bump.0.Param' - invalid parameters: bump ignored"},
    {"a number no road holds",
     {"@.Bump.0.Type = Beam", "@.Bump.0.Param = 100 0 -1 100 0 0 0 nan 1 0.5 1 3"},
     {},
     "Value 'nan' is not a finite number of at most 1e9 in size, key 'RL.%d.Bump.0.Param'"},
    // Text where a number belongs is refused by its text, never a height of 0.
    {"a height in words",
     {"@.Bump.0.Type = Beam", "@.Bump.0.Param = 100 0 -1 100 0 0 0 high 1 0.5 1 3"},
     {},
     "Value 'high' is not a number, key 'RL.%d.Bump.0.Param'"},
    {"a lateral profile without its profile",
     {"@.Bump.0.Type = LatProfileRSR", "@.Bump.0.Param = 10 0 60 0 0 -1 0 2 0 3 1 0",
      "@.Bump.1.Type = Beam", "@.Bump.1.Param = " + Beam},
     {RBT_Beam},
     "Reading 'RL.%d.Bump.0.Profile' - profile missing: bump ignored"},
    {"a lateral profile with a row of three columns",
     {"@.Bump.0.Type = LatProfile", "@.Bump.0.Param = 10 0 60 0 0 -1 0 2 0 3 1 0",
      "@.Bump.0.Profile:", "\t0.5 0.1", "\t0.5 0.2 7"},
     {},
     "Reading 'RL.%d.Bump.0.Profile' - invalid profile: bump ignored"},
    {"a lateral profile with a negative width is refused by the road",
     {"@.Bump.0.Type = LatProfileMR", "@.Bump.0.Param = 10 0 60 0 0 -1 0 2 0 3 1 0",
      "@.Bump.0.Profile:", "\t-0.5 0.1"},
     {},
     "Adding/setting lateral profile ignored - all 'dt' values must be positive (dt[0]=-0.5)"},
    {"a lateral profile with its profile",
     {"@.Bump.0.Type = LatProfileML", "@.Bump.0.Param = 10 0 60 0 0 1 0 2 0 3 1 0",
      "@.Bump.0.Profile:", "\t0.5 0.1", "\t1 0.3"},
     {RBT_LatProfileRSL},
     ""},
    {"a raised profile along its line needs no points",
     std::vector<std::string>{"@.Bump.0.Type = RaisedProfileRSL", "@.Bump.0.Param = " + Raised} +
         raisedProfiles("@.Bump.0"),
     {RBT_RaisedProfileRSL},
     ""},
    {"a raised profile through points without any",
     std::vector<std::string>{"@.Bump.0.Type = RaisedProfile",
                              "@.Bump.0.Param = 150 0 190 0 0 1 1 0 0 0 0.3 1 0.2 2"} +
         raisedProfiles("@.Bump.0"),
     {},
     "Reading 'RL.%d.Bump.0.PointList' - point list missing: bump ignored"},
    {"a raised profile without its outer height",
     std::vector<std::string>{"@.Bump.0.Type = RaisedProfile", "@.Bump.0.Param = " + Raised} +
         raisedProfiles("@.Bump.0", false) +
         std::vector<std::string>{"@.Bump.1.Type = Beam", "@.Bump.1.Param = " + Beam},
     {RBT_Beam},
     "Reading bump raised profile 'RL.%d.Bump.0' failed reading OuterHeight profile"},
    {"an OpenCRG patch of 14 columns",
     {"@.Bump.0.Type = OpenCRG", "@.Bump.0.File = " + CrgFile,
      "@.Bump.0.Param = 70 0 0 100 0 3 0 0 6 8 0 0 1 0"},
     {RBT_OpenCRG},
     ""},
    {"an OpenCRG patch without its file",
     {"@.Bump.0.Type = OpenCRG", "@.Bump.0.Param = 70 0 0 100 0 3 0 0 6 8 0 0 1 0 0",
      "@.Bump.1.Type = Beam", "@.Bump.1.Param = " + Beam},
     {RBT_Beam},
     "Reading 'RL.%d.Bump.0.File' - file missing: bump ignored"},
    {"a mesh bump without its grid",
     {"@.Bump.0.Type = Mesh", "@.Bump.0.Param = 20 0 1.5 100 1 0.8 30 2 2", "@.Bump.0.Tag = lost",
      "@.Bump.1.Type = Beam", "@.Bump.1.Param = " + Beam},
     {RBT_Beam},
     "Reading 'RL.%d.Bump.0' - invalid mesh: bump ignored"},
    {"a mesh bump with its grid",
     {"@.Bump.0.Type = mesh", "@.Bump.0.Param = 20 0 1.5 100 1 0.8 30 2 2",
      "@.Bump.0.DeltaU = 0 1 1", "@.Bump.0.DeltaV = 0 1 1", "@.Bump.0.Elevation:", "\t0 0.1",
      "\t0.2 0.3"},
     {RBT_Mesh},
     ""},
    {"a flag on a beam, which has none",
     {"@.Bump.0.Type = Beam", "@.Bump.0.Param = " + Beam, "@.Bump.0.HRV = 1"},
     {RBT_Beam},
     "Reading 'RL.%d.Bump.0.HRV' - invalid high resolution visualization: ignored"},
    {"an id beyond every id",
     {"@.Bump.0.Type = Beam", "@.Bump.0.ID = 2147483647 -1", "@.Bump.0.Param = " + Beam,
      "@.Bump.1.Type = Beam", "@.Bump.1.ID = 700 -1", "@.Bump.1.Param = " + Beam},
     {RBT_Beam},
     "Key 'RL.%d.Bump.0.ID' asks for object id 2147483647, above the file's 'MaxUsedObjId' (1000)"},
    {"a huge table of points is bounded by the text",
     std::vector<std::string>{
         "@.Bump.0.Type = RaisedProfile", "@.Bump.0.Param = 150 0 190 0 0 1 1 0 0 0 0.3 1 0.2 2",
         "@.Bump.0.PointList:", "\t0 0", "\t1e300 -1e300", "\t2147483647 -2147483648"} +
         raisedProfiles("@.Bump.0"),
     {},
     "Value '1e300' is not a finite number of at most 1e9 in size, key 'RL.%d.Bump.0'"},
};

class RoadFileBumpsReadTest : public RoadFileBumpsTest, public testing::WithParamInterface<tReadCase> {};

TEST_P(RoadFileBumpsReadTest, ReadsWhatTheKeysSayAndNamesWhatItLeavesOut)
{
    const tReadCase &c = GetParam();
    for (const std::string &k : c.keys)
        if (k.find(CrgFile) != std::string::npos) VTX_REQUIRE_SHARED_DATA(CrgFile);
    build();
    int rc = 0;
    tRoadInst *r = readText(fileWith(c.keys), &rc);
    ASSERT_EQ(rc, 0) << allMessages(r);
    std::vector<int> kinds;
    for (int id : bumpsOf(r, rl)) kinds.push_back(roadBumpOf(roadGetObjEntry(r, id))->kind);
    EXPECT_EQ(kinds, c.kinds) << allMessages(r);
    // The one warning or error that names the bump left out, or none.
    char want[256];
    snprintf(want, sizeof want, c.message, rl);
    EXPECT_EQ(problems(r), *c.message ? std::string(want) + "\n" : "");
    // Nothing left behind of a bump left out: no tag on any bump, no profiles without theirs.
    for (int id : bumpsOf(r, rl)) EXPECT_EQ(RoadGetObjectTag(r, id), nullptr);
    int id = 0, profiles = 0;
    for (tRoadObjEntry *e; (e = roadObjTableNext(&r->Obj, &id)); id++) profiles += e->Type == ROAD_OT_SP1DPROFILE;
    int raised = 0;
    for (int b : bumpsOf(r, rl)) raised += RoadGetObjectType(r, b) == 205;
    EXPECT_EQ(profiles, 3 * raised);
    RoadDelete(r);
}

INSTANTIATE_TEST_SUITE_P(Cases, RoadFileBumpsReadTest, testing::ValuesIn(ReadCases),
                         [](const testing::TestParamInfo<tReadCase> &i) {
                             std::string n;
                             for (const char *p = i.param.what; *p; p++)
                                 if (isalnum(static_cast<unsigned char>(*p))) n += *p;
                             return n;
                         });

// Bumps below a link and its segment are read onto the link's line, and write back below it.
TEST_F(RoadFileBumpsTest, BumpsBelowALinkAndItsSegmentAreReadOntoItsLine)
{
    build();
    int rc = 0;
    std::string text = writeText(road);
    text += "Link.0.Bump.0.Type = Beam\nLink.0.Bump.0.Param = " + Beam + "\n";
    text += "Link.0.Seg.0.Bump.0.Type = Friction\nLink.0.Seg.0.Bump.0.Param = 20 0 30 0 0 100 0 0.3 10 4\n";
    tRoadInst *r = readText(text, &rc);
    ASSERT_EQ(rc, 0) << allMessages(r);
    EXPECT_EQ(problems(r), "");
    EXPECT_EQ(bumpsOf(r, rl).size(), 2u);
    tBumpRoundTrip rt;
    ASSERT_NO_FATAL_FAILURE(rt.Run(r));
    EXPECT_EQ(rt.A, rt.B);
    EXPECT_EQ(bumpsOf(rt.R3, rl), bumpsOf(r, rl));
    RoadDelete(r);
}

} // namespace

// Every value of a file with a bump of every kind spoilt in turn (empty, a lone dash, no number,
// NaN, numbers too large, ids near the int limits, a huge count): each read finishes, leaves out
// at most the bump spoilt, and what it read writes and reads back to the same bumps.
TEST_F(RoadFileBumpsTest, SpoiltValuesNeverLoseAnotherBumpAndWhatIsReadWritesBack)
{
    VTX_REQUIRE_SHARED_DATA(CrgFile);
    build();
    const std::vector<std::string> good =
        std::vector<std::string>{"@.Bump.0.Type = Beam",
                                 "@.Bump.0.ID = 300 -1",
                                 "@.Bump.0.Param = " + Beam,
                                 "@.Bump.1.Type = Cone",
                                 "@.Bump.1.Param = 40 0 2 100 1 0 30 0.2 1.5 1.2 0.5 0.4",
                                 "@.Bump.2.Type = Friction",
                                 "@.Bump.2.Param = 20 0 30 0 0 100 0 0.3 10 4",
                                 "@.Bump.2.Options = wet",
                                 "@.Bump.3.Type = LatProfile",
                                 "@.Bump.3.Param = 10 0 60 0 0 -1 0 2 0 3 1 0",
                                 "@.Bump.3.Profile:",
                                 "\t0.5 0.1",
                                 "\t0.5 0.2",
                                 "@.Bump.4.Type = Wave",
                                 "@.Bump.4.Param = 130 0 140 0 0 100 0 0 0.05 4 2 0 0 0 0",
                                 "@.Bump.5.Type = Mesh",
                                 "@.Bump.5.Param = 20 0 1.5 100 1 0.8 30 2 2",
                                 "@.Bump.5.DeltaU = 0 1 1",
                                 "@.Bump.5.DeltaV = 0 1 1",
                                 "@.Bump.5.Elevation:",
                                 "\t0 0.1",
                                 "\t0.2 0.3",
                                 "@.Bump.6.Type = OpenCRG",
                                 "@.Bump.6.File = " + CrgFile,
                                 "@.Bump.6.Param = 70 0 0 100 0 3 0 0 6 8 0 0 1 0",
                                 "@.Bump.6.HRV = 1",
                                 "@.Bump.7.Type = RaisedProfile",
                                 "@.Bump.7.Param = 150 0 190 0 0 1 2 0 0 0 0.3 1 0.2 2",
                                 "@.Bump.7.PointList:",
                                 "\t0 3",
                                 "\t10 3",
                                 "\t10 6",
                                 "\t0 6"} +
        raisedProfiles("@.Bump.7");
    int rc = 0;
    tRoadInst *whole = readText(fileWith(good), &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(bumpsOf(whole, rl).size(), 8u) << problems(whole);
    RoadDelete(whole);
    const char *const Spoilt[] = {"", "-", "x", "nan", "1e300", "-1e300", "2147483647", "-2147483648",
                                  "99999999999999999999", "\"\"", "$n=", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17"};
    for (size_t line = 0; line < good.size(); line++) {
        const std::string &g = good[line];
        const size_t eq = g.find(" = ");
        const bool row = g[0] == '\t';
        if (eq == std::string::npos && !row) continue;
        for (const char *bad : Spoilt) {
            std::vector<std::string> keys = good;
            keys[line] = row ? std::string("\t") + bad : g.substr(0, eq + 3) + bad;
            SCOPED_TRACE(keys[line]);
            tRoadInst *r = readText(fileWith(keys), &rc);
            ASSERT_EQ(rc, 0) << allMessages(r);
            const size_t n = bumpsOf(r, rl).size();
            EXPECT_GE(n, 7u) << problems(r);
            // A bump the road could not place stays in the road and in the file, and is warned
            // about again when read back.
            tBumpRoundTrip rt;
            rt.Run(r, false, false);
            if (rt.R2) {
                EXPECT_EQ(bumpsOf(rt.R2, rl).size(), n) << problems(rt.R2);
            }
            EXPECT_EQ(rt.A, rt.B);
            RoadDelete(r);
        }
    }
}

// A bump the road holds but could not place (a friction stripe measured from a lateral
// reference no lane has) is not dropped from the file without a word: it is written, read back
// as it was, and stays unplaced with the road's warning.
TEST_F(RoadFileBumpsTest, ABumpTheRoadCouldNotPlaceIsKeptInTheFile)
{
    build();
    tRoadBump r{};
    r.Friction = tRoadBumpFriction{1, 3, 5, RLR_Node0, RLR_Node0, 6, 0, 0.3, 4, nullptr, 0};
    const int id = add(202, r);
    ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    ASSERT_FALSE(roadObjIdIsValid(road, id));
    tBumpRoundTrip rt;
    ASSERT_NO_FATAL_FAILURE(rt.Run(road, false, false));
    EXPECT_TRUE(hasLine(rt.A, "RL." + std::to_string(rl) + ".Bump.0.Param = 1 0 3 0 5 6 0 0.3 0 4")) << rt.A;
    EXPECT_EQ(problems(rt.R2), "Friction stripe " + std::to_string(id) +
                                   " ignored - invalid definition, key 'RL." + std::to_string(rl) +
                                   ".Bump.0'\n");
    EXPECT_EQ(rt.A, rt.B);
    for (tRoadInst *back : {rt.R2, rt.R3}) {
        EXPECT_EQ(recordText(back, id), recordText(road, id));
        EXPECT_FALSE(roadObjIdIsValid(back, id));
    }
}

// A beam on a junction link's line of a crossing: written below that line, read back onto it
// with the same record, its height on the junction by hand from its parameters before and after.
TEST_F(RoadFileBumpsTest, ABeamOnAJunctionLinkReadsBackOntoItsLine)
{
    const int lW = link(-60, 0, -10, 0), lE = link(10, 0, 60, 0), lS = link(0, -60, 0, -10), lN = link(0, 10, 0, 60);
    const int C = junction(RJT_Simple, 0, 0);
    const int cW = arm(C), cE = arm(C), cS = arm(C), cN = arm(C);
    connect(cW, lW, 1), connect(cE, lE, 0), connect(cS, lS, 1), connect(cN, lN, 0);
    ASSERT_EQ(update(), 0) << lastMsg();
    ASSERT_NO_FATAL_FAILURE(turns(C, {cW, cE, cS, cN}));
    ASSERT_EQ(update(), 0) << lastMsg();
    const int line = RoadJunctionLinkGetRefLineObjId(road, juncLinks[0]); // west to east, x = s - 10
    tRoadBump r{};
    r.Beam = tRoadBumpBeam{8, 0, RLR_Node0, ROAD_LATREF_REFLINE, 0, 0.1, 2, 1, 2, 1, 0, nullptr, 0};
    const int id = RoadAddBump(road, line, 200, &r);
    ASSERT_GE(id, 0) << lastMsg();
    ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    // Over the beam's long axis from its anchor at x = -2: 1 m up, 2 m plateau, 1 m down.
    const auto hand = [](double x) {
        const double a = x + 2;
        return a <= 0 || a >= 4 ? 0 : a < 1 ? 0.1 * a : a <= 3 ? 0.1 : 0.1 * (4 - a);
    };
    const double xs[] = {-1.6, -0.5, 0.4, 1.7};
    for (double x : xs) EXPECT_NEAR(heightAt(road, x, 0.3), hand(x), 1e-9) << x;
    tBumpRoundTrip rt;
    ASSERT_NO_FATAL_FAILURE(rt.Run(road));
    EXPECT_TRUE(hasLine(rt.A, "RL." + std::to_string(line) + ".Bump.0.Param = 8 0 0 100 0 0 0 0.1 1 2 1 2")) << rt.A;
    // The junction's own keys are not yet written back byte for byte; the bump's are.
    const auto bumpLines = [](const std::string &text) {
        std::string out;
        for (size_t at = 0, end; at < text.size(); at = end + 1) {
            end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            const std::string l = text.substr(at, end - at);
            if (l.find(".Bump.") != std::string::npos) out += l + "\n";
        }
        return out;
    };
    EXPECT_NE(bumpLines(rt.A), "");
    EXPECT_EQ(bumpLines(rt.A), bumpLines(rt.B));
    for (tRoadInst *back : {rt.R2, rt.R3}) {
        EXPECT_EQ(bumpsOf(back, line), std::vector<int>{id});
        EXPECT_EQ(recordText(back, id), recordText(road, id));
        for (double x : xs) EXPECT_NEAR(heightAt(back, x, 0.3), hand(x), 1e-9) << x;
    }
}

// The bump lines a finished junction must hold, by a walk of the whole object table: the
// junction's reference lines that carry bumps, in id order, each with its combination list made
// anew. Differences from what the builder's finish made, one a line; empty when none.
std::string juncBumpLinesAgainstTableWalk(tRoadInst *r, int juncId)
{
    std::string diff;
    const tRoadJunctionPriv *j = roadJunctionOf(r, juncId);
    if (!j) return "no junction " + std::to_string(juncId) + "\n";
    const auto *made = static_cast<const tRoadJuncBumpLine *>(j->bumpCombs);
    int k = 0, id = 0;
    for (tRoadObjEntry *e; (e = roadObjTableNext(&r->Obj, &id)); id++) {
        const auto *line = e->Type == ROAD_OT_REFLINE ? static_cast<const tRoadRefLinePriv *>(e->Record) : nullptr;
        if (!line || line->kind != ROAD_RL_JUNCTION || line->ownerId[0] != juncId || !line->itemLists ||
            line->itemLists[ROAD_RL_ITEMS_BUMPS].nItems == 0)
            continue;
        int n = 0;
        tRoadBumpComb *c = roadCreateBumpComb(r, id, 0xffff, &n);
        if (!c) continue;
        const std::string at = "line " + std::to_string(id) + ": ";
        if (k >= j->nBumpCombs || !made) {
            diff += at + "missing\n";
        } else {
            const tRoadJuncBumpLine &m = made[k];
            if (m.refLineId != id || m.line != line || m.n != n) diff += at + "line or count differs\n";
            for (int i = 0; i < std::min(n, m.n); i++) {
                const tRoadBumpComb &a = m.comb[i], &b = c[i];
                bool same = a.s0 == b.s0 && a.s1 == b.s1 && a.kindMask == b.kindMask && a.n == b.n;
                for (int q = 0; same && q < a.n; q++)
                    same = a.entries[q].flags == b.entries[q].flags && a.entries[q].bump == b.entries[q].bump;
                if (!same) diff += at + "interval " + std::to_string(i) + " differs\n";
            }
        }
        roadDeleteBumpComb(c, n);
        k++;
    }
    if (k != j->nBumpCombs) diff += "junction " + std::to_string(juncId) + ": " + std::to_string(j->nBumpCombs) +
                                     " lines made, " + std::to_string(k) + " in the table\n";
    return diff;
}

// Two crossings joined by a link, each with a junction link from every arm to every other, and
// bumps of four kinds on lines of both: the finish gives each junction the lines and intervals a
// walk of the whole table finds, on the road as built and as read back, and the heights and
// frictions over both junctions read back unchanged.
TEST_F(RoadFileBumpsTest, EachJunctionHoldsTheBumpLinesOfItsOwnLines)
{
    const int lW = link(-60, 0, -10, 0), lM = link(10, 0, 110, 0), lE = link(130, 0, 180, 0);
    const int lS1 = link(0, -60, 0, -10), lN1 = link(0, 10, 0, 60), lS2 = link(120, -60, 120, -10),
              lN2 = link(120, 10, 120, 60);
    const int C1 = junction(RJT_Simple, 0, 0), C2 = junction(RJT_Simple, 120, 0);
    const int aW = arm(C1), aE = arm(C1), aS = arm(C1), aN = arm(C1);
    const int bW = arm(C2), bE = arm(C2), bS = arm(C2), bN = arm(C2);
    connect(aW, lW, 1), connect(aE, lM, 0), connect(aS, lS1, 1), connect(aN, lN1, 0);
    connect(bW, lM, 1), connect(bE, lE, 0), connect(bS, lS2, 1), connect(bN, lN2, 0);
    ASSERT_EQ(update(), 0) << lastMsg();
    ASSERT_NO_FATAL_FAILURE(turns(C1, {aW, aE, aS, aN}));
    const size_t first2 = juncLinks.size();
    ASSERT_NO_FATAL_FAILURE(turns(C2, {bW, bE, bS, bN}));
    ASSERT_EQ(update(), 0) << lastMsg();
    const auto lineOf = [&](size_t i) { return RoadJunctionLinkGetRefLineObjId(road, juncLinks[i]); };
    const auto bump = [&](size_t i, int type, const tRoadBump &rec) {
        ASSERT_GE(RoadAddBump(road, lineOf(i), type, &rec), 0) << lastMsg();
    };
    tRoadBump beam{}, wave{}, fric{}, cone{};
    beam.Beam = tRoadBumpBeam{8, 0, RLR_Node0, ROAD_LATREF_REFLINE, 0, 0.1, 2, 1, 2, 1, 0, nullptr, 0};
    wave.Wave = tRoadBumpWave{2, 9, 0, RLR_Node0, RLR_Node0, ROAD_LATREF_REFLINE, 0, 0.05, 3, 2, 0, 1, 1, 0, 0, nullptr};
    fric.Friction = tRoadBumpFriction{4, 12, -1.5, RLR_Node0, RLR_Node0, ROAD_LATREF_REFLINE, 0, 0.4, 3, nullptr, 0};
    cone.Cone = tRoadBumpCone{5, 0.5, RLR_Node0, ROAD_LATREF_REFLINE, 0, 0.15, 1, 0.4, 1, 0.4, 0, nullptr, 0};
    ASSERT_NO_FATAL_FAILURE(bump(0, 200, beam));
    ASSERT_NO_FATAL_FAILURE(bump(0, 201, cone));
    ASSERT_NO_FATAL_FAILURE(bump(5, 206, wave));
    ASSERT_NO_FATAL_FAILURE(bump(first2, 202, fric));
    ASSERT_NO_FATAL_FAILURE(bump(first2, 200, beam));
    ASSERT_NO_FATAL_FAILURE(bump(first2 + 7, 206, wave));
    ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    for (int C : {C1, C2}) {
        EXPECT_EQ(juncBumpLinesAgainstTableWalk(road, C), "");
        EXPECT_GE(junc(C)->nBumpCombs, 2);
    }

    tBumpRoundTrip rt;
    ASSERT_NO_FATAL_FAILURE(rt.Run(road));
    std::vector<std::pair<double, double>> points;
    for (double cx : {0.0, 120.0})
        for (double x = -9.5; x <= 9.5; x += 0.5)
            for (double y = -9.5; y <= 9.5; y += 0.5) points.emplace_back(cx + x, y);
    const auto surface = [&](tRoadInst *r) {
        tRoadEvalHdl h = RoadNewRoadEval(r, ROAD_BUMP_ALL, ROAD_EVAL_NORMAL | ROAD_EVAL_BUMPS, "bumps");
        std::vector<double> v;
        for (auto [x, y] : points) {
            tRoadGeoEvalIn in{x, y, 0, 0, 0};
            tRoadGeoEvalRes res{};
            v.push_back(RoadGeoEval(h, nullptr, &in, &res) == 0 ? res.xyz[2] : NAN);
            v.push_back(res.muFric);
        }
        RoadDeleteRoadEval(h);
        return v;
    };
    const std::vector<double> built = surface(road);
    int bumped = 0; // points off the road give NaN and count as neither
    for (size_t i = 0; i < built.size(); i += 2)
        bumped += !std::isnan(built[i]) && (built[i] > 1e-6 || built[i + 1] != 1.0);
    EXPECT_GT(bumped, 50); // the bumps lie under the lattice
    for (tRoadInst *back : {rt.R2, rt.R3}) {
        for (int C : {C1, C2}) EXPECT_EQ(juncBumpLinesAgainstTableWalk(back, C), "");
        const std::vector<double> read = surface(back);
        ASSERT_EQ(read.size(), built.size());
        for (size_t i = 0; i < built.size(); i++)
            if (std::isnan(built[i]) != std::isnan(read[i]) || (!std::isnan(built[i]) && read[i] != built[i]))
                ADD_FAILURE() << "point " << points[i / 2].first << " " << points[i / 2].second << ": " << read[i]
                              << " read back, " << built[i] << " built";
    }
}
