// Tests of the rigid bodies: reading mass, position, inertia and mount frame in the mandatory,
// optional and position-free forms with their errors, the twist-beam carrier key, and the body
// arithmetic against the parallel-axis theorem computed directly from point masses.
#include "core/num/Bdy.h"

#include "core/rt/InfoUtils.h"
#include "tests/core/rt/Model_TestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Put in front of each parameter text by params, so the tests write only their key lines.
const std::string Header = "#INFOFILE1.1 (UTF-8) - Do not remove this line!\n";

class BdyTest : public LogCaptureTest {
  protected:
    // The parameters go before the base class tears down its log capture. The arithmetic tests
    // never call params, so Inf is still null here for them.
    void TearDown() override
    {
        InfoDelete(Inf);
        LogCaptureTest::TearDown();
    }
    // Replaces the parameters with body.
    tInfo *params(const std::string &body)
    {
        // A test may call params several times; each call frees the previous set, so a pointer
        // returned earlier is no longer valid.
        InfoDelete(Inf);
        Inf = parse(Header + body);
        return Inf;
    }
    tInfo *Inf = nullptr;
};

// A point mass.
struct Pt {
    double m, x, y, z;
};

// Body of point masses: mass, centre and inertia about the centre computed directly.
tBdy bodyOf(const std::vector<Pt> &pts)
{
    tBdy b{};
    // The total mass has to be complete before the next loop divides by it, and the centre before
    // the inertia loop subtracts it. An empty list or a total of 0 would divide by zero.
    for (auto &p : pts) b.mass += p.m;
    for (auto &p : pts) {
        b.pos[0] += p.m * p.x / b.mass;
        b.pos[1] += p.m * p.y / b.mass;
        b.pos[2] += p.m * p.z / b.mass;
    }
    for (auto &p : pts) {
        const double r[3] = {p.x - b.pos[0], p.y - b.pos[1], p.z - b.pos[2]};
        const double r2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
        // Each point adds m * (r2 - r[i]^2) on the diagonal and -m * r[i] * r[j] beside it. Unit
        // masses at x = 1 and x = -1 have their centre at 0 and give the diagonal 0, 2, 2.
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) b.I[i][j] += p.m * ((i == j) * r2 - r[i] * r[j]);
    }
    b.weight = -BDY_GRAVITY * b.mass;
    return b;
}

// With tol 0 the values must match exactly. The weight gets ten times the tolerance because it is
// the mass times about 9.8, which scales a rounding error in the mass by the same factor.
void expectBody(const tBdy &got, const tBdy &want, double tol)
{
    EXPECT_NEAR(got.mass, want.mass, tol);
    EXPECT_NEAR(got.weight, want.weight, tol * 10);
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(got.pos[i], want.pos[i], tol) << i;
        for (int j = 0; j < 3; j++) EXPECT_NEAR(got.I[i][j], want.I[i][j], tol) << i << j;
    }
}

bool isClear(const tBdy &b)
{
    tBdy z{};
    return memcmp(&b, &z, sizeof b) == 0;
}

} // namespace

// ---- reading ----

TEST_F(BdyTest, ReadsAFullBody)
{
    params("Body.mass = 120\nBody.pos = 1.5 -0.25 0.5\nBody.I = 1 2 3 4 5 6\n");
    tBdy b;
    EXPECT_EQ(iGetBdy(Inf, "Body", &b), 0);
    EXPECT_EQ(b.mass, 120);
    // The literal 9.806 stands here instead of BDY_GRAVITY, so a changed constant makes this check
    // fail.
    EXPECT_DOUBLE_EQ(b.weight, -9.806 * 120);
    EXPECT_EQ(b.pos[0], 1.5);
    EXPECT_EQ(b.pos[1], -0.25);
    EXPECT_EQ(b.pos[2], 0.5);
    // The six values are the diagonal 1 2 3, then [1][2] = 4, [0][2] = 5 and [0][1] = 6, each
    // mirrored across the diagonal.
    const double I[3][3] = {{1, 6, 5}, {6, 2, 4}, {5, 4, 3}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) EXPECT_EQ(b.I[i][j], I[i][j]) << i << j;

    // Three values set the diagonal only; the position is the first row of a table.
    params("Body.mass = 0\nBody.pos:\n\t1 2 3\n\t4 5 6\nBody.I = 7 8 9\n");
    // Mass 0 is reported as 1, neither success nor failure, and position and inertia are still
    // stored.
    EXPECT_EQ(iGetBdy(Inf, "Body", &b), 1); // mass 0
    EXPECT_EQ(b.pos[2], 3);
    EXPECT_EQ(b.I[2][2], 9);
    // The body still held 6 here from the first read, so this also shows that three values reset
    // the off-diagonal terms.
    EXPECT_EQ(b.I[0][1], 0);

    // Several mass values: the first counts only while the second is not 0.
    params("A.mass = 5 1\nB.mass = 5 0\n");
    tBdy a{}, c{};
    EXPECT_EQ(iGetMass(Inf, "A", &a, 0), 0);
    EXPECT_EQ(a.mass, 5);
    EXPECT_EQ(iGetMass(Inf, "B", &c, 0), 0);
    EXPECT_EQ(c.mass, 0);
}

TEST_F(BdyTest, MandatoryKeysMissing)
{
    params("Body.mass = 120\nBody.I = 1 2 3\n");
    tBdy b;
    const int n0 = GetInfoErrorCount();
    // The mass is present and readable, but one missing mandatory key fails the whole read and
    // leaves no half-filled body.
    EXPECT_EQ(iGetBdy(Inf, "Body", &b), -1);
    EXPECT_TRUE(isClear(b));
    EXPECT_GT(GetInfoErrorCount(), n0);
    const Lines errs = errors();
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_NE(errs[0].find("Body.pos"), std::string::npos) << errs[0];
    EXPECT_EQ(errs[0].substr(0, 3), "1: ");

    // Optional reads of missing keys leave the body unchanged.
    b.mass = 7;
    b.pos[0] = 3;
    // The last argument 1 makes the key optional: a missing one returns 0. With 0, as in the call
    // further down, it returns -1 and logs an error.
    EXPECT_EQ(iGetMass(Inf, "Other", &b, 1), 0);
    EXPECT_EQ(iGetPos(Inf, "Other", &b, 1), 0);
    EXPECT_EQ(iGetI(Inf, "Other", &b, 1), 0);
    EXPECT_EQ(b.mass, 7);
    EXPECT_EQ(b.pos[0], 3);
    EXPECT_EQ(iGetMass(Inf, "Other", &b, 0), -1);
    // errors() hands over only the lines logged since its last call, so the missing "Body.pos"
    // from above is not counted again.
    EXPECT_EQ(errors().size(), 1u);
}

TEST_F(BdyTest, InertiaWithWrongCount)
{
    params("Body.mass = 120\nBody.pos = 0 0 0\nBody.I = 1 2 3 4\n");
    tBdy b;
    const int n0 = GetInfoErrorCount();
    // The log's error, not the access layer's: the body is read with inertia 0.
    EXPECT_EQ(iGetBdy(Inf, "Body", &b), 0);
    EXPECT_EQ(GetInfoErrorCount(), n0);
    EXPECT_EQ(b.mass, 120);
    EXPECT_EQ(b.I[0][0], 0);
    EXPECT_EQ(errors(), Lines{"1: Inertia with 4 values, expected 3 or 6 values, key 'Body.I', "
                              "file '(memory block)'"});

    // The optional forms treat the same four values as a failure, return -1 and clear the body,
    // where iGetBdy returned 0 and kept the mass.
    EXPECT_EQ(iGetBdyOpt(Inf, "Body", &b), -1);
    EXPECT_EQ(errors().size(), 1u);
    EXPECT_EQ(iGetBdyOptWoP(Inf, "Body", &b), -1);
    EXPECT_TRUE(isClear(b));
    EXPECT_EQ(errors().size(), 1u);
}

TEST_F(BdyTest, OptionalAndPositionFreeForms)
{
    params("Zero.mass = 0\nHeavy.mass = 3\nHeavy.pos = 1 2 3\nHeavy.I = 1 1 1\n"
           "NoI.mass = 4\n");
    tBdy b;
    EXPECT_EQ(iGetBdyWoP(Inf, "Zero", &b), 0); // no inertia needed
    // For a missing body this form returns 1, while iGetBdyOptWoP further down returns 0; a caller
    // can tell "absent" from "read" only with the former.
    EXPECT_EQ(iGetBdyOpt(Inf, "Missing", &b), 1);
    EXPECT_TRUE(isClear(b));
    EXPECT_EQ(iGetBdyOpt(Inf, "Heavy", &b), 0);
    EXPECT_EQ(b.pos[1], 2);
    EXPECT_EQ(b.I[1][1], 1);
    EXPECT_EQ(iGetBdyWoP(Inf, "Heavy", &b), 0);
    // The preceding read left 2 here, so the position-free form has to reset the position and not
    // just skip it.
    EXPECT_EQ(b.pos[1], 0); // without position
    EXPECT_EQ(b.I[1][1], 1);
    EXPECT_EQ(iGetBdyOptWoP(Inf, "NoI", &b), 0);
    EXPECT_EQ(b.mass, 4);
    EXPECT_EQ(iGetBdyOptWoP(Inf, "Missing", &b), 0);
    EXPECT_EQ(b.mass, 0);
    EXPECT_EQ(errors(), Lines{});

    // The optional form accepted this body without inertia; the mandatory one needs inertia as
    // soon as the mass is not 0.
    EXPECT_EQ(iGetBdyWoP(Inf, "NoI", &b), -1);
    EXPECT_TRUE(isClear(b));
    EXPECT_EQ(errors().size(), 1u);
    EXPECT_EQ(iGetBdyWoP(Inf, "Missing", &b), -1);
    EXPECT_EQ(errors().size(), 1u);
}

TEST_F(BdyTest, MountFrames)
{
    // The codes are written as numbers, so renumbering the frames fails here. An empty text, "Fr1"
    // and "Fr1A" all mean 200.
    const struct {
        const char *text;
        int code;
    } cases[] = {{"", 200},       {"Fr1", 200},    {"Fr1A", 200},  {"Fr1B", 201},  {"FrCab", 300},
                 {"FrPlf", 301},  {"FrEng", 302},  {"Fr2FL", 100}, {"Fr2RR", 103}, {"Fr2RL2", 104},
                 {"Fr2FR2", 107}, {"Fr2RL3", 108}, {"Fr2RR4", 111}};
    for (auto &c : cases) {
        params(std::string("X.Mounting = ") + c.text + "\n");
        // -7 is none of the expected codes, so a call that returns 0 without writing the frame is
        // noticed.
        int frame = -7;
        EXPECT_EQ(iGetFrame(Inf, "X", &frame), 0) << c.text;
        EXPECT_EQ(frame, c.code) << c.text;
    }
    params("Y.mass = 1\n");
    int frame = -7;
    EXPECT_EQ(iGetFrame(Inf, "Y", &frame), 0); // no key: the body frame
    EXPECT_EQ(frame, 200);
    EXPECT_EQ(errors(), Lines{});

    params("X.Mounting = Fr9\n");
    EXPECT_EQ(iGetFrame(Inf, "X", &frame), -1);
    // An unknown name overwrites the 200 left from the call before; the old frame does not survive
    // a failure.
    EXPECT_EQ(frame, Bdy_FrameUnknown);
    EXPECT_EQ(errors(),
              Lines{"1: Unknown mount frame 'Fr9', key 'X.Mounting', file '(memory block)'"});

    params("Eng.mass = 200\nEng.pos = 1 0 0.5\nEng.I = 10 20 30\nEng.Mounting = FrEng\n"
           "Bad.mass = 2\nBad.Mounting = Fr2ML\n");
    tBdy b;
    EXPECT_EQ(iGetBdyAndFrame_Vhcl(Inf, "Eng", &b, &frame), 0);
    EXPECT_EQ(frame, 302);
    EXPECT_EQ(b.mass, 200);
    EXPECT_EQ(b.I[2][2], 30);
    // The bad frame alone fails the call: the missing position and inertia are not reported, and
    // the mass 2 stays in the body. The log gets the cause first, then a line naming the body.
    EXPECT_EQ(iGetBdyAndFrame_Vhcl(Inf, "Bad", &b, &frame), -1);
    EXPECT_EQ(frame, 901);
    EXPECT_EQ(b.mass, 2);
    EXPECT_EQ(errors(), (Lines{"1: Unknown mount frame 'Fr2ML', key 'Bad.Mounting', file "
                               "'(memory block)'",
                               "1: Reading 'Bad' failed"}));
}

TEST_F(BdyTest, TwistBeamCarrierParameter)
{
    params("TB.Three = 0 0 0.12\nTB.One = 0.2\nTB.Word = abc\n");
    double v = -1;
    // Of three values the last, 0.12, is taken; this counts as success and leaves only an info
    // line.
    EXPECT_EQ(TwistBeam_GetVarSizeCarrierParam(Inf, "TB.Three", "Axle", &v), 0);
    EXPECT_EQ(v, 0.12);
    EXPECT_EQ(infos(),
              Lines{"Axle: Key 'TB.Three'. Expected one value, got three. Will use z-value."});
    EXPECT_EQ(TwistBeam_GetVarSizeCarrierParam(Inf, "TB.One", "Axle", &v), 0);
    EXPECT_EQ(v, 0.2);
    EXPECT_EQ(infos(), Lines{});
    // A missing key and a non-numeric value end alike: -1, the same message, and the output still
    // at its preset -1.
    for (const char *key : {"TB.Missing", "TB.Word"}) {
        v = -1;
        EXPECT_EQ(TwistBeam_GetVarSizeCarrierParam(Inf, key, "Axle", &v), -1);
        EXPECT_EQ(v, -1);
        EXPECT_EQ(errors(), Lines{std::string("1: Axle: Missing entry or syntax error, key '") +
                                  key + "', file '(memory block)'"});
    }
}

// ---- arithmetic ----

TEST_F(BdyTest, UnionFollowsTheParallelAxisTheorem)
{
    // A unit mass added to an empty body keeps its centre and inertia.
    tBdy b{}, one{};
    one.mass = 1;
    one.weight = -BDY_GRAVITY;
    one.pos[0] = 1;
    one.I[0][0] = 0.5;
    one.I[0][1] = one.I[1][0] = 0.1;
    // The empty body has mass 0, so the union must not let its centre at the origin shift the
    // result. The total mass is 1, so even the tolerance 0 holds.
    Bdy_Add(&b, &one);
    expectBody(b, one, 0);

    // Two unit masses at (+-1, 0, 0) without inertia of their own.
    tBdy l{}, r{};
    l.mass = r.mass = 1;
    l.pos[0] = -1;
    r.pos[0] = 1;
    // The common centre moves to 0, one unit from each mass. Each adds 1 * 1^2 about y and z,
    // giving 2, and nothing about x, the line they lie on.
    Bdy_Add(&l, &r);
    EXPECT_EQ(l.mass, 2);
    EXPECT_EQ(l.pos[0], 0);
    EXPECT_EQ(l.I[0][0], 0);
    EXPECT_EQ(l.I[1][1], 2);
    EXPECT_EQ(l.I[2][2], 2);

    // Random clusters of point masses: bodies built from parts combine to the body built from
    // all points at once, off-diagonal terms included.
    std::mt19937 rng(23);
    // Masses start at 0.1, so bodyOf never divides by a total of 0. The fixed seed above repeats
    // the same draws on each run.
    std::uniform_real_distribution<double> u(-2, 2), um(0.1, 5);
    for (int trial = 0; trial < 20; trial++) {
        std::vector<Pt> all;
        tBdy sum{};
        for (int part = 0; part < 4; part++) {
            std::vector<Pt> pts;
            for (int k = 0; k < 3 + part; k++) pts.push_back({um(rng), u(rng), u(rng), u(rng)});
            all.insert(all.end(), pts.begin(), pts.end());
            tBdy pb = bodyOf(pts);
            Bdy_Add(&sum, &pb);
        }
        expectBody(sum, bodyOf(all), 1e-12);
    }

    // A body added to itself: twice the mass and inertia, same centre.
    tBdy c = bodyOf({{1, 0, 1, 2}, {2, 1, -1, 0}, {3, 0.5, 0, -1}});
    tBdy twice = c;
    // Both arguments are the same object, so Bdy_Add must not overwrite a value it still needs
    // from the second body. The centres coincide, so no parallel-axis term is added and the
    // inertia just doubles.
    Bdy_Add(&twice, &twice);
    EXPECT_DOUBLE_EQ(twice.mass, 2 * c.mass);
    for (int i = 0; i < 3; i++) {
        EXPECT_DOUBLE_EQ(twice.pos[i], c.pos[i]);
        for (int j = 0; j < 3; j++) EXPECT_NEAR(twice.I[i][j], 2 * c.I[i][j], 1e-12);
    }

    // Massless parts: the centre of the body that has mass, or the first one's.
    tBdy m0{}, m1{};
    m0.pos[1] = 4;
    m1.pos[1] = 9;
    // With a total mass of 0 there is no weighted centre to compute, so the first position, 4, has
    // to stay.
    Bdy_Add(&m0, &m1);
    EXPECT_EQ(m0.pos[1], 4);
    tBdy heavy{};
    heavy.mass = 2;
    heavy.pos[1] = 9;
    tBdy light{};
    light.pos[1] = 4;
    Bdy_AddWoI(&light, &heavy);
    EXPECT_EQ(light.pos[1], 9);
    EXPECT_EQ(light.mass, 2);
}

TEST_F(BdyTest, ShiftWithoutInertiaAndCleanUp)
{
    // Inertia about the origin of a point cloud, shifted to its centre of mass.
    const std::vector<Pt> pts = {{2, 1, 0, 0}, {1, 0, 2, 1}, {3, -1, 1, 2}, {1.5, 0.5, -1, 1}};
    tBdy atCoM = bodyOf(pts);
    tBdy atOrigin{};
    atOrigin.mass = atCoM.mass;
    for (auto &p : pts) {
        const double r[3] = {p.x, p.y, p.z}, r2 = p.x * p.x + p.y * p.y + p.z * p.z;
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) atOrigin.I[i][j] += p.m * ((i == j) * r2 - r[i] * r[j]);
    }
    atOrigin.weight = atCoM.weight;
    // The shift has to set the position, which was 0, and take off the parallel-axis term. For 2
    // kg at x = 1 alone, the inertia about y would fall from 2 * 1^2 to 0.
    Bdy_CoMShift(&atOrigin, atCoM.pos);
    expectBody(atOrigin, atCoM, 1e-12);

    // Union without inertia keeps b's inertia.
    tBdy b = atCoM, add{};
    add.mass = 1;
    add.I[0][0] = 100;
    Bdy_AddWoI(&b, &add);
    EXPECT_EQ(b.I[0][0], atCoM.I[0][0]);
    EXPECT_DOUBLE_EQ(b.mass, atCoM.mass + 1);

    tBdy e{};
    e.I[0][0] = 1e-7;
    e.I[1][1] = 1e-6;
    e.I[0][2] = -1e-7;
    e.I[2][2] = -2e-6;
    // The limit works by magnitude, whatever its sign: 1e-7 and -1e-7 become 0, and -2e-6 stays.
    // The value 1e-6 lies exactly on the limit and stays too.
    Bdy_ExaminInert(&e, -1e-6);
    EXPECT_EQ(e.I[0][0], 0);
    EXPECT_EQ(e.I[1][1], 1e-6);
    EXPECT_EQ(e.I[0][2], 0);
    EXPECT_EQ(e.I[2][2], -2e-6);

    tBdy copy;
    Bdy_Copy(&copy, &atCoM);
    EXPECT_EQ(memcmp(&copy, &atCoM, sizeof copy), 0);
    Bdy_Clear(&copy);
    EXPECT_TRUE(isClear(copy));
    double frc[6] = {1, 2, 3, 4, 5, 6};
    Frc_Clear(frc);
    for (double f : frc) EXPECT_EQ(f, 0);
}

TEST_F(BdyTest, LogsABody)
{
    tBdy b{};
    b.mass = 12.5;
    b.pos[0] = 1;
    b.pos[1] = -2;
    b.pos[2] = 0.5;
    b.I[0][0] = 1;
    b.I[1][1] = 2;
    b.I[2][2] = 3;
    b.I[0][1] = b.I[1][0] = 0.25;
    Bdy_Log(&b, "Wheel");
    // A null body must add no line; the comparison at the end allows just the four lines of
    // "Wheel".
    Bdy_Log(nullptr, "none");
    char l0[128], l1[128], l2[128], l3[128];
    snprintf(l0, sizeof l0, "%-20s:  %8g kg  %10g m    %10g m    %10g m", "Wheel", 12.5, 1.0, -2.0,
             0.5);
    // The 31 blanks line the matrix up with the positions: the first column ends at 31 + 15 = 46,
    // as does the first position at 20 + 3 + 8 + 5 + 10.
    snprintf(l1, sizeof l1, "%31s%15g %15g %15g", "", 1.0, 0.25, 0.0);
    snprintf(l2, sizeof l2, "%31s%15g %15g %15g", "", 0.25, 2.0, 0.0);
    snprintf(l3, sizeof l3, "%31s%15g %15g %15g", "", 0.0, 0.0, 3.0);
    EXPECT_EQ(infos(), (Lines{l0, l1, l2, l3}));
}
