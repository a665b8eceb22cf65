// Tests of the compliance kinds with coefficients, driven through their class-56 descriptors
// with interfaces filled here: displacements worked out by hand from the carrier wrench, the
// output lag, both frames, left/right mirroring against a mirrored load, SetZero, the aliases,
// the rotation-order conversion against rotation matrices, and the parameter errors.
#include "vehicle/susp/Susp_KnC_Com.h"

#include "core/rt/Log.h"
#include "infofile/Info.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/ParamName_TestUtil.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/susp/Susp.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <deque>
#include <string>
#include <vector>

namespace {

using tNewFn = void *(tInfo *, tSuspKnC_CfgIF *, const char *, const char *);
using tCalcFn = int(void *, tSuspKnC_IF *, tSuspKnC_IF *, double);

// One cycle is 1 ms. With the 0.01 s lag time in LagF's denominator, a step covers 0.001 / 0.011 =
// 1/11, about 0.0909, of the distance still open to the target.
constexpr double Dt = 0.001;
const double LagF = Dt / (Dt + 0.01); // share of the target reached in one step from rest

// Fixture for one data set per test and the models built from it. Tests write keys with set,
// create models with newCom, step them with calc and fetch expected errors with errors(). The
// fixture owns the models, so a test must not delete them itself.
class SuspKnCComTest : public ::testing::Test {
  protected:
    // Logging comes up first, so that registration and model creation can already report through
    // it and startCounted catches what they log. The kinds must be registered before newCom can
    // look them up.
    void SetUp() override
    {
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        LogCatch::startCounted();
        Model_Init();
        ASSERT_GE(Susp_KnC_Register(), 0);
        inf = InfoNew();
    }
    void TearDown() override
    {
        // The models go first, while the registry and the log are still up. A test that swaps inf
        // has by then deleted the data set its earlier models were read from, so a model's Delete
        // must not depend on it.
        for (auto &[del, p] : made) del(p);
        InfoDelete(inf);
        Model_Cleanup();
        // take empties the list of caught errors, so this sees just those the test did not fetch
        // through errors(). A test that provokes an error and does not collect it fails here.
        EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{})
            << "unexpected errors";
        LogEmpty();
        LogCleanup();
    }

    // A value with line breaks becomes a table, as the vehicle data set writes it; NULL
    // removes the key.
    void set(const std::string &key, const char *value)
    {
        if (value == nullptr) {
            InfoDelKey(inf, key.c_str());
            return;
        }
        std::vector<std::string> lines;
        // Splits at each line break: "0\n1" gives the lines "0" and "1". With no break left, nl is
        // npos, substr(0, npos) takes the whole rest and the loop ends. A trailing break would
        // leave an empty last line.
        for (std::string v = value;;) {
            const auto nl = v.find('\n');
            lines.push_back(v.substr(0, nl));
            if (nl == std::string::npos) break;
            v = v.substr(nl + 1);
        }
        // A single line is stored as a string entry and several lines as a text entry. The tests
        // on wrong row counts rely on this difference.
        if (lines.size() == 1) {
            ASSERT_EQ(InfoSetStr(inf, key.c_str(), value), 0);
            return;
        }
        // The pointers are collected after lines is complete. Taken while it still grew, they
        // could dangle, because a growing vector moves its strings. The closing nullptr marks the
        // end of the list for InfoSetTxt.
        std::vector<const char *> txt;
        for (const std::string &l : lines) txt.push_back(l.c_str());
        txt.push_back(nullptr);
        ASSERT_EQ(InfoSetTxt(inf, key.c_str(), txt.data()), 0);
    }

    // Coefficients of the left side, read under SuspF.Com.L. (the default InputSide "left"): the
    // third column is no coordinate and is ignored, lSpring is read and has no effect.
    void setCoeffConst()
    {
        // A coefficient is the table value times its column's factor. Frc.y for ty is 2 * 2e-3 =
        // 4e-3, and Trq.z for rz is 3 * 2e-4 = 6e-4. FrcDamp and FrcOpp take the force factors,
        // TrqOpp the torque factors. The 99 and 5 in the dummy column would show up at once in a
        // result if that column were used.
        const std::string P = "SuspF.Com.L.";
        set(P + "Data.Name", "tx ty dummy rz lSpring");
        set(P + "Frc.Fac2SI", "1e-3 2e-3 5 1e-3 1e-3");
        set(P + "Trq.Fac2SI", "1e-4 1e-4 5 2e-4 1e-4");
        set(P + "Frc.x", "1    0.5  99  0.2  3");
        set(P + "Frc.y", "0.3  2    99 -0.4  3");
        set(P + "Trq.z", "0.1  0.2  99  3    1");
        set(P + "FrcDamp", "0.05 0  99  0    7");
        set(P + "FrcOpp.y", "0  1    99  0.1  5");
        set(P + "TrqOpp.x", "0  0    99  1    5");
    }

    // Coefficients of Frc.x and Trq.z at the compressions -50, 0, 50 mm for tx and rz.
    void setCoeffLin(const std::string &P = "SuspF.Com.L.")
    {
        set(P + "Arg0", "-50\n0\n50");
        set(P + "Arg0.Fac2SI", "1e-3");
        set(P + "Data.Name", "tx rz");
        set(P + "Frc.Fac2SI", "1e-3 1e-4");
        set(P + "Frc.x.Data", "1 2\n2 4\n4 8");
        set(P + "Trq.z.Data", "0 1\n0 1\n0 3");
    }

    // A model of the kind for wheel suspNo, selected by "SuspF.Com.Kind"; its configuration
    // record stays with the fixture.
    void *newCom(const char *kind, int suspNo, const char *prefix = "SuspF.Com.")
    {
        const tModelClassDesc *d = Model_Lookup(ModelClass_SuspKnC_Com, kind);
        EXPECT_NE(d, nullptr) << kind;
        // The function returns a value, so the ASSERT macros, which leave with a plain return,
        // can't be used here. The EXPECT above records the failure, and the caller gets nullptr.
        if (d == nullptr) return nullptr;
        // The model gets the address of this record. A deque keeps references to its elements
        // valid when more are appended at the end, which a vector would not, so a test may create
        // several models.
        tSuspKnC_CfgIF &cfg = cfgs.emplace_back();
        cfg.SuspNo = suspNo;
        // A value that is no frame, so that a test can tell whether New has written the frame the
        // kind asks for.
        cfg.FrcFrame = -1;
        // The cast must match the real signature of the kind's New, since the compiler can't check
        // it. The same holds for Delete and for the cast of Calc in calc. A null result is handed
        // on without a failure, as some tests expect it.
        void *m = Model_OpAs<tNewFn>(d->New)(inf, &cfg, "SuspF.Com.Kind", prefix);
        if (m != nullptr) made.push_back({Model_OpAs<void(void *)>(d->Delete), m});
        return m;
    }
    static void calc(const char *kind, void *m, tSuspKnC_IF *own, tSuspKnC_IF *opp, double dt)
    {
        // The descriptor is looked up by name on each call, so kind must be the one m was created
        // with. A failing ASSERT leaves this helper alone, and the calling test goes on.
        const tModelClassDesc *d = Model_Lookup(ModelClass_SuspKnC_Com, kind);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(Model_OpAs<tCalcFn>(d->Calc)(m, own, opp, dt), 0);
    }
    // Errors logged since the last call.
    static std::vector<std::string> errors() { return LogCatch::take(LogKind_Err, false); }

    tInfo *inf = nullptr;
    std::deque<tSuspKnC_CfgIF> cfgs;
    // Delete function and model in pairs, because the kinds have different Deletes. Entries are
    // added for models that exist, so TearDown needs no null check.
    std::vector<std::pair<void (*)(void *), void *>> made;
};

// The wrench of one side.
struct tWrench {
    double Frc[3], Trq[3], FrcDamp;
};
// Overwrites the wrench of the interface and leaves Com and qComp as they are, so a test can set
// those before or after.
void load(tSuspKnC_IF *s, const tWrench &w)
{
    for (int i = 0; i < 3; i++) {
        s->Frc2WC[i] = w.Frc[i];
        s->Trq2WC[i] = w.Trq[i];
    }
    s->FrcDamp = w.FrcDamp;
}
// The same wrench seen on the other side of the vehicle's longitudinal plane.
tWrench mirrored(const tWrench &w)
{
    // A force is mirrored at the x-z plane by turning its y component round, a torque by turning
    // its x and z components round. OwnW becomes the force 1000, 2000, 5000 and the torque -30,
    // -40, -50. The damper force is a scalar and keeps its sign.
    return {{w.Frc[0], -w.Frc[1], w.Frc[2]}, {-w.Trq[0], w.Trq[1], -w.Trq[2]}, w.FrcDamp};
}
// Sign of a coordinate under that mirror.
double rowSign(int i)
{
    // The displacement follows the same rule: ty changes sign like a force's y, and rx and rz like
    // a torque's x and z. The lengths of spring, damper, buffer and stabilizer have no side and
    // stay.
    return i == SuspKin_ty || i == SuspKin_rx || i == SuspKin_rz ? -1.0 : 1.0;
}

// ---- registration ----

TEST_F(SuspKnCComTest, KindsAndAliasesAreRegistered)
{
    for (const char *k : {"Dummy", "SetZero", "CoeffConstFr1", "CoeffConstFr2", "CoeffLinFr1",
                          "CoeffLinFr2", "Coeff1DFr1", "Coeff1DFr2"}) {
        const tModelClassDesc *d = Model_Lookup(ModelClass_SuspKnC_Com, k);
        ASSERT_NE(d, nullptr) << k;
        EXPECT_NE(d->New, nullptr) << k;
        EXPECT_NE(d->Calc, nullptr) << k;
        EXPECT_NE(d->Delete, nullptr) << k;
        EXPECT_EQ(d->ParamsChanged, ParamsChanged_IgnoreCheck) << k;
    }
    // An alias is the same table under an older name.
    for (auto [a, b] : {std::pair{"CoeffLinFr1", "Coeff1DFr1"}, {"CoeffLinFr2", "Coeff1DFr2"}}) {
        // The two descriptors are separate entries, so their operations are compared one by one
        // and not the descriptors' addresses.
        const tModelClassDesc *da = Model_Lookup(ModelClass_SuspKnC_Com, a);
        const tModelClassDesc *db = Model_Lookup(ModelClass_SuspKnC_Com, b);
        EXPECT_EQ(da->New, db->New) << b;
        EXPECT_EQ(da->Calc, db->Calc) << b;
        EXPECT_EQ(da->Delete, db->Delete) << b;
        EXPECT_EQ(da->VersionId, 1);
        EXPECT_EQ(db->CompatVersionId, 1);
    }
    EXPECT_NE(Model_Lookup(ModelClass_SuspKnC_Com, "Dummy")->DeclQuants, nullptr);
    // Compliance kinds are no kinematics kinds.
    EXPECT_EQ(Model_Lookup(ModelClass_SuspKnC_Kin, "CoeffConstFr1"), nullptr);
    // Registering again (a second start of the program's models) is no conflict.
    EXPECT_GE(Susp_KnC_Register(), 0);
    // One kind's own registration function, called again on its own, reports 0 as well.
    EXPECT_EQ(KnC_Register_Com_CoeffLin_Fr1(), 0);
}

// ---- Dummy ----

TEST_F(SuspKnCComTest, DummyAddsNothing)
{
    void *m = newCom("Dummy", 3);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(static_cast<tSuspKnC_ComDummy *>(m)->SuspNo, 3);
    Model_Lookup(ModelClass_SuspKnC_Com, "Dummy")->DeclQuants(m);
    tSuspKnC_IF own{}, opp{};
    load(&own, {{1000, 2000, 3000}, {10, 20, 30}, 400});
    // Com starts with a different value in each coordinate after the first, so a Dummy that
    // cleared, scaled or shifted the list would be noticed.
    for (int i = 0; i < SuspKin_n; i++) own.Com[i] = 0.1 * i;
    calc("Dummy", m, &own, &opp, Dt);
    for (int i = 0; i < SuspKin_n; i++) EXPECT_EQ(own.Com[i], 0.1 * i);
}

// ---- CoeffConst ----

const tWrench OwnW = {{1000, -2000, 5000}, {30, -40, 50}, 300};
// The opposite wheel's load differs from OwnW in every component, so a mix-up of the two sides
// changes the targets.
const tWrench OppW = {{900, 1500, 4800}, {-20, 10, -60}, -100};

// The targets worked out from the coefficients above and OwnW, OppW (left side).
const double TargetTx = 1e-3 * 1 * 1000 + 1e-3 * 0.3 * -2000 + 1e-4 * 0.1 * 50 + 1e-3 * 0.05 * 300;
// With numbers: tx = 1 - 0.6 + 0.0005 + 0.015 = 0.4155 and ty = 1 - 8 + 0.001 + 3 = -3.999. The
// last term of ty comes from the opposite wheel's lateral force of 1500.
const double TargetTy = 2e-3 * 0.5 * 1000 + 2e-3 * 2 * -2000 + 1e-4 * 0.2 * 50 + 2e-3 * 1 * 1500;
// Here 0.2 + 0.8 + 0.03 + 0.15 - 0.004 = 1.176. The last two terms are the opposite wheel's
// lateral force and its torque about x.
const double TargetRz =
    1e-3 * 0.2 * 1000 + 1e-3 * -0.4 * -2000 + 2e-4 * 3 * 50 + 1e-3 * 0.1 * 1500 + 2e-4 * 1 * -20;

// Each parameter is a kind and the number its New must leave in the configuration's FrcFrame.
class SuspKnCComFrameTest : public SuspKnCComTest,
                            public ::testing::WithParamInterface<std::pair<const char *, int>> {};

// The same load and the same targets serve both kinds, because the model multiplies the wrench it
// is handed and the test hands both the same one. The kinds differ here in the frame they request.
TEST_P(SuspKnCComFrameTest, CoeffConstAddsTheLaggedMatrixTimesTheWrench)
{
    const auto [kind, frame] = GetParam();
    setCoeffConst();
    void *m = newCom(kind, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(cfgs.back().FrcFrame, frame);

    tSuspKnC_IF own{}, opp{};
    load(&own, OwnW);
    load(&opp, OppW);
    own.Com[SuspKin_tz] = 0.25; // another model's share stays
    // Creation's call at dt = 0 adds nothing.
    calc(kind, m, &own, &opp, 0.0);
    // Com is compared exactly, as a first call that added even a small share would already shift
    // the axle at creation.
    for (int i = 0; i < SuspKin_n; i++) EXPECT_EQ(own.Com[i], i == SuspKin_tz ? 0.25 : 0.0);

    calc(kind, m, &own, &opp, Dt);
    // From rest, the first step reaches 1/11 of the target: 0.4155 / 11 = 0.0378 for tx.
    EXPECT_NEAR(own.Com[SuspKin_tx], LagF * TargetTx, 1e-12);
    EXPECT_NEAR(own.Com[SuspKin_ty], LagF * TargetTy, 1e-12);
    EXPECT_NEAR(own.Com[SuspKin_rz], LagF * TargetRz, 1e-12);
    EXPECT_EQ(own.Com[SuspKin_tz], 0.25);
    // lSpring was a column with coefficients in setCoeffConst, yet its share stays exactly 0.
    for (int i :
         {SuspKin_rx, SuspKin_ry, SuspKin_lSpring, SuspKin_lDamp, SuspKin_lBuf, SuspKin_lStabi})
        EXPECT_EQ(own.Com[i], 0.0) << SuspMod_GetKinName(i);

    // The container zeroes Com every cycle; the state goes on from where it was.
    const double s1 = LagF * TargetTx;
    // Calc adds the model's state to Com, so the test clears Com between steps as the container
    // would. Otherwise the sum of two states would be compared.
    own.Com[SuspKin_tx] = 0;
    calc(kind, m, &own, &opp, Dt);
    // The second step covers 1/11 of what is left: 0.0378 + (0.4155 - 0.0378) / 11 = 0.0721. A
    // state lost between the calls would give 0.0378 again.
    EXPECT_NEAR(own.Com[SuspKin_tx], s1 + (TargetTx - s1) * LagF, 1e-12);
    // Long enough under the same load, the state reaches the target.
    for (int n = 0; n < 2000; n++) {
        own.Com[SuspKin_tx] = 0;
        calc(kind, m, &own, &opp, Dt);
    }
    // What is missing shrinks by 10/11 per step, so after 2000 steps the remainder lies far below
    // the tolerance.
    EXPECT_NEAR(own.Com[SuspKin_tx], TargetTx, 1e-9);
    // A call at dt = 0 clears the states: the next cycle starts from rest again.
    own.Com[SuspKin_tx] = 0;
    calc(kind, m, &own, &opp, 0.0);
    EXPECT_EQ(own.Com[SuspKin_tx], 0.0);
    calc(kind, m, &own, &opp, Dt);
    EXPECT_NEAR(own.Com[SuspKin_tx], LagF * TargetTx, 1e-12);
}

// The suite is named after the kind, so a failure shows which one broke.
INSTANTIATE_TEST_SUITE_P(Frames, SuspKnCComFrameTest,
                         ::testing::Values(std::pair{"CoeffConstFr1", 2},
                                           std::pair{"CoeffConstFr2", 0}),
                         [](const auto &i) { return vtxtest::testName(i.param.first); });

// Parameters of the left side on the right wheel: under the mirrored load the right wheel
// yields as the mirror image of the left one.
TEST_F(SuspKnCComTest, CoeffConstMirrorsOntoTheRightWheel)
{
    setCoeffConst();
    // Both models read the same left-side keys. The wheel number alone tells the second one to
    // mirror them.
    void *l = newCom("CoeffConstFr1", 0), *r = newCom("CoeffConstFr1", 1);
    ASSERT_NE(l, nullptr);
    ASSERT_NE(r, nullptr);
    tSuspKnC_IF ownL{}, oppL{}, ownR{}, oppR{};
    load(&ownL, OwnW);
    load(&oppL, OppW);
    load(&ownR, mirrored(OwnW));
    load(&oppR, mirrored(OppW));
    calc("CoeffConstFr1", l, &ownL, &oppL, Dt);
    calc("CoeffConstFr1", r, &ownR, &oppR, Dt);
    // The opposite wheel's load is mirrored too, so this also covers the FrcOpp and TrqOpp
    // columns.
    for (int i = 0; i < SuspKin_n; i++)
        EXPECT_NEAR(ownR.Com[i], rowSign(i) * ownL.Com[i], 1e-12) << SuspMod_GetKinName(i);
    // Without this check, two models that both yield zero would pass the comparison above.
    EXPECT_NE(ownL.Com[SuspKin_ty], 0.0);

    // Coefficient by coefficient: every one of rows tx .. rz times its mirror sign.
    const auto *ml = static_cast<tSuspKnC_ComCoeffConst *>(l);
    const auto *mr = static_cast<tSuspKnC_ComCoeffConst *>(r);
    // The columns are force x, y, z, torque x, y, z and damper force, with the signs mirrored
    // gives them. The index k % SuspComW_n uses them twice, for the own and for the opposite
    // wheel's half of the matrix.
    const double colSign[SuspComW_n] = {1, -1, 1, -1, 1, -1, 1};
    for (int i = 0; i < 6; i++)
        for (int k = 0; k < 2 * SuspComW_n; k++)
            EXPECT_EQ(mr->Coeff[i][k], rowSign(i) * colSign[k % SuspComW_n] * ml->Coeff[i][k])
                << i << " " << k;
    // For ty under a lateral force, row and column both change sign, so 2 * 2e-3 = 4e-3 is the
    // same on both wheels. For tx under that force the column alone changes sign, which turns
    // 0.3e-3 into -0.3e-3.
    EXPECT_EQ(ml->Coeff[SuspKin_ty][SuspComW_FrcY], 4e-3);
    EXPECT_EQ(mr->Coeff[SuspKin_ty][SuspComW_FrcY], 4e-3);
    EXPECT_DOUBLE_EQ(mr->Coeff[SuspKin_tx][SuspComW_FrcY], -0.3e-3);
}

// The names of the columns are the words of "Data.Name" without its comment, as every key has
// it: "# the columns" counted three columns more, which the factors and coefficients of five
// (two) columns did not have. The model with the comment yields what the one without does.
TEST_F(SuspKnCComTest, ColumnNamesLeaveTheValuesCommentOut)
{
    const struct {
        const char *kind;
        bool lin; // the coefficients of setCoeffLin, else setCoeffConst
        const char *names;
    } cases[] = {
        {"CoeffConstFr1", false, "tx ty dummy rz lSpring # tx ty rz from the bench"},
        {"CoeffLinFr1", true, "tx rz # two of them"},
        {"CoeffLinFr1", true, "tx rz#glued"},
    };
    // Each case runs twice, first with the plain names and then with the commented ones, and the
    // two results must match exactly.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.names);
        tSuspKnC_IF com[2]{};
        for (int commented = 0; commented < 2; commented++) {
            // A fresh data set keeps keys of the other kind or of the pass before from leaking
            // into this model. Creation and Calc both happen while this inf is alive.
            InfoDelete(inf); // the keys of this model alone
            inf = InfoNew();
            if (c.lin)
                setCoeffLin();
            else
                setCoeffConst();
            if (commented) set("SuspF.Com.L.Data.Name", c.names);
            void *m = newCom(c.kind, 0);
            EXPECT_NE(m, nullptr);
            if (m == nullptr) break;
            tSuspKnC_IF &own = com[commented];
            tSuspKnC_IF opp{};
            // A compression between two breakpoints, so that CoeffLin has to interpolate and both
            // of its rows take part.
            own.qComp = 0.025;
            load(&own, OwnW);
            load(&opp, OppW);
            calc(c.kind, m, &own, &opp, Dt);
        }
        for (int i = 0; i < SuspKin_n; i++) EXPECT_EQ(com[1].Com[i], com[0].Com[i]) << i;
        // Guards against a match of two empty results: each case must move tx.
        EXPECT_NE(com[1].Com[SuspKin_tx], 0.0);
    }
}

// "left+right": each wheel reads its own side's keys, nothing is mirrored.
TEST_F(SuspKnCComTest, CoeffConstWithParametersPerSide)
{
    set("SuspF.Com.InputSide", "left+right");
    set("SuspF.Com.L.Data.Name", "ty");
    set("SuspF.Com.L.Frc.y", "1e-6");
    set("SuspF.Com.R.Data.Name", "ty");
    set("SuspF.Com.R.Frc.y", "3e-6");
    // No Fac2SI is given, so the coefficients count as written: 1000 * 1e-6 = 1e-3 on the left and
    // 3e-3 on the right. The right wheel's positive result also shows that no sign was changed.
    void *l = newCom("CoeffConstFr2", 0), *r = newCom("CoeffConstFr2", 1);
    ASSERT_NE(l, nullptr);
    ASSERT_NE(r, nullptr);
    tSuspKnC_IF own{}, opp{};
    own.Frc2WC[1] = 1000;
    calc("CoeffConstFr2", l, &own, &opp, Dt);
    EXPECT_NEAR(own.Com[SuspKin_ty], LagF * 1e-3, 1e-15);
    // Calc adds to Com, so the left model's share has to go before the right model is checked.
    own.Com[SuspKin_ty] = 0;
    calc("CoeffConstFr2", r, &own, &opp, Dt);
    EXPECT_NEAR(own.Com[SuspKin_ty], LagF * 3e-3, 1e-15);
}

// Rz(g)·Ry(b)·Rx(a) and Rz(g)·Rx(a)·Ry(b) as matrices, to check the conversion independently.
using tMat = std::array<std::array<double, 3>, 3>;
// Plain matrix product a * b. The factor on the right acts first on a vector.
tMat mul(const tMat &a, const tMat &b)
{
    tMat c{};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            for (int k = 0; k < 3; k++) c[i][j] += a[i][k] * b[k][j];
    return c;
}
// Right-handed rotation by t about axis 0, 1 or 2, which are x, y and z.
tMat rot(int axis, double t)
{
    const double c = cos(t), s = sin(t);
    if (axis == 0) return {{{1, 0, 0}, {0, c, -s}, {0, s, c}}};
    if (axis == 1) return {{{c, 0, s}, {0, 1, 0}, {-s, 0, c}}};
    return {{{c, -s, 0}, {s, c, 0}, {0, 0, 1}}};
}

// The angles themselves differ between the two orders, so the matrices they build are compared.
// For 0.3, -0.2, 0.5 the entry in row z, column y gives sin(rx) = cos(-0.2) * sin(0.3) = 0.2896,
// so rx becomes about 0.294.
TEST(SuspKnCComRotOrder, ConversionKeepsTheRotation)
{
    // The zero rotation must stay zero, and -2.5 rad about z lies beyond a quarter turn, so the
    // converted angle has to land in the right quadrant.
    for (const auto &a : {std::array<double, 3>{0.3, -0.2, 0.5},
                          {-0.7, 0.4, 1.2},
                          {0.0, 0.0, 0.0},
                          {0.05, 0.6, -2.5}}) {
        double r[3] = {a[0], a[1], a[2]};
        Susp_KnC_Com_RotZYX2ZXY(r);
        const tMat zyx = mul(rot(2, a[2]), mul(rot(1, a[1]), rot(0, a[0])));
        const tMat zxy = mul(rot(2, r[2]), mul(rot(0, r[0]), rot(1, r[1])));
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) EXPECT_NEAR(zxy[i][j], zyx[i][j], 1e-12) << a[0];
    }
}

// With "zyx" the angle entries of each column are converted, with "zxy" they stay.
TEST_F(SuspKnCComTest, CoeffConstRotOrder)
{
    set("SuspF.Com.0.L.Data.Name", "rx ry rz");
    set("SuspF.Com.0.L.Frc.x", "0.3 -0.2 0.5");
    set("SuspF.Com.0.RotOrder", "zyx");
    set("SuspF.Com.1.L.Data.Name", "rx ry rz");
    set("SuspF.Com.1.L.Frc.x", "0.3 -0.2 0.5");
    set("SuspF.Com.1.RotOrder", "zxy");
    // Both are created for the left wheel, so mirroring plays no part. They differ in their prefix
    // and thereby in RotOrder.
    auto *l = static_cast<tSuspKnC_ComCoeffConst *>(newCom("CoeffConstFr1", 0, "SuspF.Com.0."));
    auto *r = static_cast<tSuspKnC_ComCoeffConst *>(newCom("CoeffConstFr1", 0, "SuspF.Com.1."));
    ASSERT_NE(l, nullptr);
    ASSERT_NE(r, nullptr);
    // The loose bounds pin the direction of the change, which the exact comparison below can't do
    // alone, since it uses the same conversion function as the model.
    EXPECT_NEAR(l->Coeff[SuspKin_rx][SuspComW_FrcX], 0.29, 0.01);
    EXPECT_NEAR(l->Coeff[SuspKin_ry][SuspComW_FrcX], -0.21, 0.01);
    EXPECT_NEAR(l->Coeff[SuspKin_rz][SuspComW_FrcX], 0.56, 0.01);
    double c[3] = {0.3, -0.2, 0.5};
    Susp_KnC_Com_RotZYX2ZXY(c);
    for (int k = 0; k < 3; k++) EXPECT_EQ(l->Coeff[SuspKin_rx + k][SuspComW_FrcX], c[k]);
    EXPECT_EQ(r->Coeff[SuspKin_rx][SuspComW_FrcX], 0.3);
    EXPECT_EQ(r->Coeff[SuspKin_ry][SuspComW_FrcX], -0.2);
    EXPECT_EQ(r->Coeff[SuspKin_rz][SuspComW_FrcX], 0.5);
}

// The mapping-file reader's entry points: a zero model, and the mirror by rows and columns.
TEST_F(SuspKnCComTest, CoeffConstInitAndMirror)
{
    tSuspKnC_ComCoeffConst *m = KnC_Com_CoeffConstFri_Init();
    ASSERT_NE(m, nullptr);
    // This model did not come through newCom, so it is handed to the fixture by hand. The Delete
    // of a registered CoeffConst kind must be able to free it.
    made.push_back(
        {Model_OpAs<void(void *)>(Model_Lookup(ModelClass_SuspKnC_Com, "CoeffConstFr1")->Delete),
         m});
    for (const auto &row : m->Coeff)
        for (double v : row) ASSERT_EQ(v, 0.0);
    for (double s : m->State) ASSERT_EQ(s, 0.0);

    tSuspKnC_Prep prep;
    // Prepared for wheel 1, the right one, with the default input side left, so that MirrorSign
    // describes a real mirroring.
    ASSERT_EQ(Susp_KnC_PrepNew(inf, &prep, 1, "SuspF.Com."), 0);
    // With all coefficients at 1, each entry shows after the call the sign it was multiplied with,
    // and untouched ones still read 1.
    auto fill = [m] {
        for (auto &row : m->Coeff)
            for (double &v : row) v = 1.0;
    };
    struct Case {
        int own, opp, row;
    };
    // own and opp choose the halves of the matrix and row a single coordinate, with -1 for all of
    // them. {0, 1, 3} may change row rx in the opposite wheel's columns alone. {1, 1, 6} names a
    // row after the six displacements and must change nothing.
    for (const Case c : {Case{1, 1, -1}, Case{1, 0, -1}, Case{0, 1, 3}, Case{1, 1, 6}}) {
        fill();
        // Source and target are the same model here, so the mirroring has to work in place.
        KnC_Com_CoeffConstFri_Mirror(m, m, c.own, c.opp, &prep, c.row);
        for (int i = 0; i < SuspKin_n; i++)
            for (int k = 0; k < 2 * SuspComW_n; k++) {
                const bool inRow = i < 6 && (c.row < 0 || c.row == i);
                const bool inCol = k < SuspComW_n ? c.own : c.opp;
                const double want = inRow && inCol ? prep.MirrorSign[i][k % SuspComW_n] : 1.0;
                EXPECT_EQ(m->Coeff[i][k], want) << c.own << c.opp << c.row << " " << i << " " << k;
            }
    }
}

// One faulty parameter set with its expected outcome, shared by the CoeffConst and CoeffLin error
// tests.
struct tErrCase {
    const char *name;
    std::vector<std::pair<const char *, const char *>> keys;
    bool created;                    // New returns a model
    std::vector<std::string> errors; // exactly these errors, in order
};
// GoogleTest finds this by argument lookup and prints the case's name where it would otherwise
// dump the bytes of the struct.
void PrintTo(const tErrCase &c, std::ostream *os)
{
    *os << c.name;
}

class SuspKnCComConstErrTest : public SuspKnCComTest,
                               public ::testing::WithParamInterface<tErrCase> {};

TEST_P(SuspKnCComConstErrTest, CoeffConstParameterErrors)
{
    for (const auto &[k, v] : GetParam().keys) set(k, v);
    void *m = newCom("CoeffConstFr1", 0);
    EXPECT_EQ(m != nullptr, GetParam().created);
    // The full list is compared, so an additional or repeated message fails too. Fetching the
    // errors also keeps TearDown from reporting them.
    EXPECT_EQ(errors(), GetParam().errors);
}

// CoeffConst refuses a model for an unknown RotOrder. Missing coordinates and wrong row counts are
// logged, but the model is still created. A ValidSide that leaves this wheel out gives no model
// and no error, so a null result alone does not mean a fault.
INSTANTIATE_TEST_SUITE_P(
    Cases, SuspKnCComConstErrTest,
    ::testing::Values(
        tErrCase{"RotOrder",
                 {{"SuspF.Com.L.Data.Name", "tx"}, {"SuspF.Com.RotOrder", "xyz"}},
                 false,
                 {"Suspension KnC 'CoeffConst' front left: Model supports only RotOrder 'zyx' "
                  "or 'zxy', key 'SuspF.Com.RotOrder', file ''"}},
        tErrCase{"OtherSideOnly",
                 {{"SuspF.Com.L.Data.Name", "tx"}, {"SuspF.Com.ValidSide", "right"}},
                 false,
                 {}},
        tErrCase{"NoCoordinate",
                 {{"SuspF.Com.L.Data.Name", "a b"}, {"SuspF.Com.L.Frc.x", "1 2"}},
                 true,
                 {"Suspension KnC 'CoeffConst' front left: No coordinate selected, key "
                  "'SuspF.Com.L.Data.Name', file ''"}},
        tErrCase{"CoefficientRows",
                 {{"SuspF.Com.L.Data.Name", "tx"}, {"SuspF.Com.L.TrqOpp.z", "1\n2"}},
                 true,
                 {"Suspension KnC 'CoeffConst' front left: Wrong number of values, key "
                  "'SuspF.Com.L.TrqOpp.z', file ''"}},
        tErrCase{"FactorRows",
                 {{"SuspF.Com.L.Data.Name", "tx tz"}, {"SuspF.Com.L.Trq.Fac2SI", "1 2\n3 4"}},
                 true,
                 {"Suspension KnC 'CoeffConst' front left: Wrong number of values, key "
                  "'SuspF.Com.L.Trq.Fac2SI', file ''"}}),
    [](const auto &info) { return std::string(info.param.name); });

// A table of several rows is ignored: the coefficient stays 0.
TEST_F(SuspKnCComTest, CoeffConstIgnoresATableOfSeveralRows)
{
    set("SuspF.Com.L.Data.Name", "tx");
    set("SuspF.Com.L.Frc.x", "1\n2");
    set("SuspF.Com.L.Frc.z", "4");
    auto *m = static_cast<tSuspKnC_ComCoeffConst *>(newCom("CoeffConstFr2", 0));
    ASSERT_NE(m, nullptr);
    // The table is reported once, and reading goes on: the Frc.z key after it still arrives with
    // its value 4.
    EXPECT_EQ(errors().size(), 1u);
    EXPECT_EQ(m->Coeff[SuspKin_tx][SuspComW_FrcX], 0.0);
    EXPECT_EQ(m->Coeff[SuspKin_tx][SuspComW_FrcZ], 4.0);
}

// ---- SetZero ----

TEST_F(SuspKnCComTest, SetZeroCancelsTheNamedCoordinates)
{
    set("SuspF.Com.Data.Names", "tx ~rz   tz");
    void *m = newCom("SetZero", 0);
    ASSERT_NE(m, nullptr);
    const auto *z = static_cast<tSuspKnC_ComSetZero *>(m);
    // The word with the leading ~ is passed over without an error, and the run of blanks before tz
    // counts as one separator. That leaves tx and tz, in the order they were written.
    ASSERT_EQ(z->nIdx, 2);
    EXPECT_EQ(z->Idx[0], SuspKin_tx);
    EXPECT_EQ(z->Idx[1], SuspKin_tz);
    tSuspKnC_IF own{}, opp{};
    // No entry starts at 0, so a coordinate cleared by mistake can be told from one that was
    // meant.
    for (int i = 0; i < SuspKin_n; i++) own.Com[i] = 1.0 + i;
    calc("SetZero", m, &own, &opp, Dt);
    for (int i = 0; i < SuspKin_n; i++)
        EXPECT_EQ(own.Com[i], i == SuspKin_tx || i == SuspKin_tz ? 0.0 : 1.0 + i);
    // Also at dt = 0: the creation's computation sees the same result.
    own.Com[SuspKin_tx] = 5;
    calc("SetZero", m, &own, &opp, 0.0);
    EXPECT_EQ(own.Com[SuspKin_tx], 0.0);
}

// Placed after another compliance model, SetZero removes that model's share of this cycle.
TEST_F(SuspKnCComTest, SetZeroAfterCoeffConst)
{
    setCoeffConst();
    set("SuspF.Com.1.Data.Names", "tx rz");
    void *c = newCom("CoeffConstFr1", 0);
    void *z = newCom("SetZero", 0, "SuspF.Com.1.");
    ASSERT_NE(c, nullptr);
    ASSERT_NE(z, nullptr);
    tSuspKnC_IF own{}, opp{};
    load(&own, OwnW);
    load(&opp, OppW);
    calc("CoeffConstFr1", c, &own, &opp, Dt);
    // The order of the two calls matters: SetZero writes 0 into what has been summed up so far. A
    // model called after it would add its share again.
    calc("SetZero", z, &own, &opp, Dt);
    EXPECT_EQ(own.Com[SuspKin_tx], 0.0);
    EXPECT_EQ(own.Com[SuspKin_rz], 0.0);
    EXPECT_NEAR(own.Com[SuspKin_ty], LagF * TargetTy, 1e-12);
}

// A prefix without the trailing dot forms the key with one; a file written with the doubled
// dot of the plain format still works.
TEST_F(SuspKnCComTest, SetZeroKeyForms)
{
    set("Susp.Com.Kind.Data.Names", "ry");
    set("SuspR.Com..Data.Names", "rx");
    // The two prefixes lead to "Susp.Com.Kind.Data.Names" and, as the plain key is not there yet,
    // to "SuspR.Com..Data.Names".
    auto *a = static_cast<tSuspKnC_ComSetZero *>(newCom("SetZero", 2, "Susp.Com.Kind"));
    auto *b = static_cast<tSuspKnC_ComSetZero *>(newCom("SetZero", 2, "SuspR.Com."));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(a->nIdx, 1);
    EXPECT_EQ(a->Idx[0], SuspKin_ry);
    ASSERT_EQ(b->nIdx, 1);
    EXPECT_EQ(b->Idx[0], SuspKin_rx);
    set("SuspR.Com.Data.Names", "lBuf"); // the plain key wins
    auto *c = static_cast<tSuspKnC_ComSetZero *>(newCom("SetZero", 2, "SuspR.Com."));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->nIdx, 1);
    EXPECT_EQ(c->Idx[0], SuspKin_lBuf);
}

TEST_F(SuspKnCComTest, SetZeroErrors)
{
    struct Case {
        const char *names;
        std::string error;
    };
    // The first case has eleven words, where the repeated tx counts as one more. Names are case
    // sensitive, so "Tz" is unknown. The last name has 70 characters and appears in the message
    // cut to 63.
    const Case cases[] = {
        {"tx ty tz rx ry rz lSpring lDamp lBuf lStabi tx",
         "Suspension KnC 'SetZero' rear right 'SetZero': Too many quantity defined, key 'SuspR.Com.Data.Names', file ''"},
        {"tx lShock tz", "Suspension KnC 'SetZero' rear right 'SetZero': Unknown quantity name "
                         "'lShock', key 'SuspR.Com.Data.Names', file ''"},
        {"tx Tz", "Suspension KnC 'SetZero' rear right 'SetZero': Unknown quantity name 'Tz', key 'SuspR.Com.Data.Names', file ''"},
        {"tx abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghij0123456789",
         "Suspension KnC 'SetZero' rear right 'SetZero': Unknown quantity name "
         "'abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghij012', key 'SuspR.Com.Data.Names', file ''"},
    };
    for (const Case &c : cases) {
        set("SuspR.Com.Data.Names", c.names);
        EXPECT_EQ(newCom("SetZero", 3, "SuspR.Com."), nullptr) << c.names;
        // One message per case: reading stops at the first word it can't use.
        EXPECT_EQ(errors(), std::vector<std::string>{c.error}) << c.names;
    }
    // Ten names are the most and are fine; no names cancel nothing.
    set("SuspR.Com.Data.Names", "tx ty tz rx ry rz lSpring lDamp lBuf lStabi");
    auto *m = static_cast<tSuspKnC_ComSetZero *>(newCom("SetZero", 3, "SuspR.Com."));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->nIdx, SuspKin_n);
    set("SuspR.Com.Data.Names", "");
    // The earlier model is not lost when m is reused, because the fixture still holds it for
    // TearDown. An empty list is valid and gives a model that clears nothing.
    m = static_cast<tSuspKnC_ComSetZero *>(newCom("SetZero", 3, "SuspR.Com."));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->nIdx, 0);
}

// ---- CoeffLin ----

class SuspKnCComLinTest : public SuspKnCComTest,
                          public ::testing::WithParamInterface<std::pair<const char *, int>> {};

// Checks the coefficients through the displacement they cause, at points between, on and beyond
// the breakpoints.
TEST_P(SuspKnCComLinTest, CoeffLinInterpolatesOverTheCompression)
{
    const auto [kind, frame] = GetParam();
    setCoeffLin();
    void *m = newCom(kind, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(cfgs.back().FrcFrame, frame);
    const auto *c = static_cast<tSuspKnC_ComCoeffLin *>(m);
    // Two force components have a table (Frc.x and Trq.z) and two coordinates are selected (tx and
    // rz).
    EXPECT_EQ(c->nTerm, 2);
    EXPECT_EQ(c->nOut, 2);

    // The torque is small, but its share stays far above the tolerance: at 25 mm rz gets 6e-4 *
    // 1000 + 2 * 0.01 = 0.62.
    const double Fx = 1000, Tz = 0.01, Fy = 5000; // Fy has no term
    struct Case {
        double q, cTx, cRzFx, cRzTz; // compression and the coefficients there
    };
    // At 25 mm, halfway between 0 and 50, tx is (2 + 4) / 2 * 1e-3 = 3e-3. Beyond the table the
    // end segment's slope goes on: at 100 mm 4 + 2 = 6 gives 6e-3, and at -75 mm 1 - 0.5 gives
    // 0.5e-3. Trq.z has no factor of its own, so its 1 and 3 count as written.
    for (const Case k : {Case{0.025, 3e-3, 6e-4, 2}, Case{-0.05, 1e-3, 2e-4, 1},
                         Case{0.1, 6e-3, 1.2e-3, 5}, Case{-0.075, 0.5e-3, 1e-4, 1}}) {
        tSuspKnC_IF own{}, opp{};
        own.qComp = k.q;
        own.Frc2WC[0] = Fx;
        own.Frc2WC[1] = Fy;
        own.Trq2WC[2] = Tz;
        // Large enough that the slightest coupling to the other wheel would spoil the results.
        opp.Frc2WC[0] = 1e6; // the opposite side does not enter
        calc(kind, m, &own, &opp, 0.0);
        for (double v : own.Com) EXPECT_EQ(v, 0.0);
        calc(kind, m, &own, &opp, Dt);
        EXPECT_NEAR(own.Com[SuspKin_tx], LagF * k.cTx * Fx, 1e-6 * k.cTx * Fx) << k.q;
        EXPECT_NEAR(own.Com[SuspKin_rz], LagF * (k.cRzFx * Fx + k.cRzTz * Tz),
                    1e-6 * (k.cRzFx * Fx + k.cRzTz * Tz))
            << k.q;
        for (int i : {SuspKin_ty, SuspKin_tz, SuspKin_rx, SuspKin_ry, SuspKin_lSpring})
            EXPECT_EQ(own.Com[i], 0.0) << SuspMod_GetKinName(i);
    }
}

// The older alias names run through the same checks as the kinds they stand for, including the
// frame.
INSTANTIATE_TEST_SUITE_P(Frames, SuspKnCComLinTest,
                         ::testing::Values(std::pair{"CoeffLinFr1", 2}, std::pair{"Coeff1DFr1", 2},
                                           std::pair{"CoeffLinFr2", 0}, std::pair{"Coeff1DFr2", 0}),
                         [](const auto &i) { return vtxtest::testName(i.param.first); });

TEST_F(SuspKnCComTest, CoeffLinMirrorsOntoTheRightWheel)
{
    setCoeffLin();
    set("SuspF.Com.L.Frc.y.Data", "1 1\n2 2\n3 3");
    void *l = newCom("CoeffLinFr1", 0), *r = newCom("CoeffLinFr1", 1);
    ASSERT_NE(l, nullptr);
    ASSERT_NE(r, nullptr);
    // With Frc.y in the table too, coefficients with and without a sign change meet. At 10 mm the
    // left rz target is 0.48 - 0.66 + 0.028 = -0.152, and the right wheel has to reach +0.152.
    const tWrench w = {{1000, -3000, 0}, {0, 0, 0.02}, 0};
    for (double q : {-0.03, 0.01, 0.07}) {
        tSuspKnC_IF ownL{}, ownR{}, opp{};
        // The compression is a length and has no side, so both wheels get the same value and read
        // the same place in the table.
        ownL.qComp = ownR.qComp = q;
        load(&ownL, w);
        load(&ownR, mirrored(w));
        calc("CoeffLinFr1", l, &ownL, &opp, Dt);
        calc("CoeffLinFr1", r, &ownR, &opp, Dt);
        EXPECT_NE(ownL.Com[SuspKin_rz], 0.0);
        for (int i = 0; i < SuspKin_n; i++)
            EXPECT_NEAR(ownR.Com[i], rowSign(i) * ownL.Com[i], 1e-12) << q << " " << i;
    }
}

// "zyx": at every breakpoint the angle entries are converted; an unselected angle enters as 0.
TEST_F(SuspKnCComTest, CoeffLinRotOrder)
{
    set("SuspF.Com.L.Arg0", "0\n1");
    set("SuspF.Com.L.Data.Name", "rx rz");
    set("SuspF.Com.RotOrder", "zyx");
    set("SuspF.Com.L.Frc.z.Data", "0.3 0.5\n0 0");
    // own.qComp stays 0 below, so the first row of the table applies. The right wheel and its
    // signs are left out by using wheel 0.
    void *m = newCom("CoeffLinFr2", 0);
    ASSERT_NE(m, nullptr);
    tSuspKnC_IF own{}, opp{};
    own.Frc2WC[2] = 1;
    calc("CoeffLinFr2", m, &own, &opp, Dt);
    // The unselected ry enters as 0. Without a turn about y both orders describe the same
    // rotation, so rx keeps 0.3 and the first step gives 0.3 / 11 = 0.0273.
    double r[3] = {0.3, 0.0, 0.5};
    Susp_KnC_Com_RotZYX2ZXY(r);
    EXPECT_NEAR(own.Com[SuspKin_rx], LagF * r[0], 1e-7);
    EXPECT_NEAR(own.Com[SuspKin_rz], LagF * r[2], 1e-7);
    EXPECT_EQ(own.Com[SuspKin_ry], 0.0); // not selected: not stored
}

class SuspKnCComLinErrTest : public SuspKnCComTest,
                             public ::testing::WithParamInterface<tErrCase> {};

TEST_P(SuspKnCComLinErrTest, CoeffLinParameterErrors)
{
    // A complete and valid set comes first, and each case then overwrites or removes single keys,
    // so the error stems from that change.
    setCoeffLin();
    for (const auto &[k, v] : GetParam().keys) set(k, v);
    void *m = newCom("CoeffLinFr1", 0);
    EXPECT_EQ(m != nullptr, GetParam().created);
    const std::vector<std::string> got = errors();
    const std::vector<std::string> &want = GetParam().errors;
    ASSERT_EQ(got.size(), want.size());
    // An expected text ending in * is compared up to the star. rfind with position 0 can match at
    // the start alone, which makes it a test for the beginning. back() needs a character, so an
    // expected text must not be empty.
    for (size_t i = 0; i < want.size(); i++) // the table reader's own message: its beginning
        if (want[i].back() == '*')
            EXPECT_EQ(got[i].rfind(want[i].substr(0, want[i].size() - 1), 0), 0u) << got[i];
        else
            EXPECT_EQ(got[i], want[i]);
}

// Joined to the literals behind it by the compiler. The messages call the kind 'Coeff1D' even when
// it was created as CoeffLinFr1.
#define PRE "Suspension KnC 'Coeff1D' front left: "
// In contrast to CoeffConst, each of these cases ends without a model. Falling breakpoints give
// two messages, one for each force component whose table depends on them.
INSTANTIATE_TEST_SUITE_P(
    Cases, SuspKnCComLinErrTest,
    ::testing::Values(
        tErrCase{"FallingBreakpoints",
                 {{"SuspF.Com.L.Arg0", "0\n50\n-50"}},
                 false,
                 {PRE "Can't create coefficient mapping, key 'SuspF.Com.L.Frc.x.Data', file ''",
                  PRE "Can't create coefficient mapping, key 'SuspF.Com.L.Trq.z.Data', file ''"}},
        tErrCase{"WrongRowCount",
                 {{"SuspF.Com.L.Trq.z.Data", "0 1\n0 1"}},
                 false,
                 {PRE "Wrong mapping dimension, found 2 points in 2 columns, expected 3, key "
                      "'SuspF.Com.L.Trq.z.Data', file ''"}},
        tErrCase{"UnreadableTable",
                 {{"SuspF.Com.L.Frc.x.Data", "1 2 3"}},
                 false,
                 {PRE "Can't get mapping data, 2 columns, key 'SuspF.Com.L.Frc.x.Data', file ''"}},
        tErrCase{"NoTerm",
                 {{"SuspF.Com.L.Frc.x.Data", nullptr}, {"SuspF.Com.L.Trq.z.Data", nullptr}},
                 false,
                 {PRE "No compliance force selected, keys 'SuspF.Com.*'"}},
        tErrCase{"NoCoordinate",
                 {{"SuspF.Com.L.Data.Name", "a b"}},
                 false,
                 {PRE "No coordinate selected, key 'SuspF.Com.L.Data.Name', file ''"}},
        tErrCase{"RotOrder",
                 {{"SuspF.Com.RotOrder", ""}},
                 false,
                 {PRE "Model supports only RotOrder 'zyx' or 'zxy', key 'SuspF.Com.RotOrder', file ''"}},
        tErrCase{"NoBreakpoints", {{"SuspF.Com.L.Arg0", nullptr}}, false, {"Missing entry*"}},
        tErrCase{"OtherSideOnly", {{"SuspF.Com.ValidSide", "right"}}, false, {}},
        tErrCase{"FactorRows",
                 {{"SuspF.Com.L.Frc.Fac2SI", "1 2\n3 4"}},
                 false,
                 {PRE "Wrong number of values, key 'SuspF.Com.L.Frc.Fac2SI', file ''"}}),
    [](const auto &info) { return std::string(info.param.name); });
#undef PRE

// ---- through the axle container ----

// The axle reads the kinds from the vehicle data, hands them the carrier wrench in the frame
// they ask for and sums their shares: CoeffConstFr1 then SetZero, on both wheels.
TEST_F(SuspKnCComTest, ThroughTheAxleContainer)
{
    tSuspMod rec[2];
    tSuspKnC axle{};
    for (int sd = 0; sd < 2; sd++) {
        // The array is declared without an initializer, so each record is cleared before its links
        // are set.
        rec[sd] = tSuspMod{};
        rec[sd].SuspNo = sd;
        rec[sd].KnCCfgIF.SuspNo = sd;
        rec[sd].KnCIF.CfgIF = &rec[sd].KnCCfgIF;
        // Each wheel needs its neighbour's record, as the compliance models also take the opposite
        // wheel's wrench.
        rec[sd].Opp = &rec[1 - sd];
        axle.Susp[sd] = &rec[sd];
    }
    set("SuspF.Kin.Kind", "Linear");
    set("SuspF.Com.N", "2");
    set("SuspF.Com.0.Kind", "CoeffConstFr1");
    set("SuspF.Com.0.L.Data.Name", "ty rz");
    set("SuspF.Com.0.L.Frc.y", "1e-6 2e-6");
    set("SuspF.Com.1.Kind", "SetZero");
    set("SuspF.Com.1.Data.Names", "rz");
    // The axle creates the models of both wheels from the keys, and the list then holds the two
    // entries of "SuspF.Com.N".
    ASSERT_EQ(Susp_KnC_New(inf, &axle), 0);
    EXPECT_EQ(axle.ComList.Count, 2);
    for (const tSuspMod &r : rec) {
        // The frame CoeffConstFr1 asked for has reached the wheel's record.
        EXPECT_EQ(r.FrcFrame, SuspFrcFrame_Fr1);
        for (double v : r.Kin_com) EXPECT_EQ(v, 0.0) << "creation's computation at dt = 0";
    }
    // A lateral force pushing both wheels outwards, in Fr1; the carrier frame says otherwise.
    rec[0].Frc2C_1[1] = 1000;
    rec[1].Frc2C_1[1] = -1000;
    // If the container took the wrench from the wrong frame, ty would come out five times as large
    // on the left and with the wrong sign on the right.
    rec[0].Frc2C_2[1] = rec[1].Frc2C_2[1] = 5000;
    ASSERT_EQ(Susp_KnC_Calc(&axle, Dt), 0);
    // The target is 1e-6 * 1000 = 1e-3. On the right wheel force and displacement both change
    // sign, so the mirrored coefficient stays positive and the result is the negative of the left
    // one.
    EXPECT_NEAR(rec[0].Kin_com[SuspKin_ty], LagF * 1e-3, 1e-15);
    EXPECT_NEAR(rec[1].Kin_com[SuspKin_ty], -LagF * 1e-3, 1e-15);
    for (const tSuspMod &r : rec) {
        // CoeffConst gives rz a share through its 2e-6, and SetZero, second in the list, clears it
        // in the same cycle.
        EXPECT_EQ(r.Kin_com[SuspKin_rz], 0.0);
        EXPECT_DOUBLE_EQ(r.Kin_tot[SuspKin_ty], r.Kin_kin[SuspKin_ty] + r.Kin_com[SuspKin_ty]);
    }
    // The axle's models belong to the container and not to the fixture, so the test deletes them
    // itself, while the registry still exists.
    Susp_Delete(&axle);
    EXPECT_EQ(axle.ComList.Count, 0);
}

// ---- the cycle ----

TEST_F(SuspKnCComTest, CalcAllocatesNothing)
{
    // Without the counting operator new the counter would stay 0 and the test would pass without
    // having checked anything.
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is not the counting one";
    setCoeffConst();
    setCoeffLin("SuspF.Com.1.L.");
    set("SuspF.Com.Data.Names", "ry");
    // CoeffLin has a prefix of its own because its tables would clash with the CoeffConst keys.
    // The other three share one prefix, as SetZero reads Data.Names without a side and CoeffConst
    // reads the keys under L.
    const char *kinds[] = {"CoeffConstFr1", "CoeffLinFr2", "SetZero", "Dummy"};
    void *m[4];
    const char *prefix[] = {"SuspF.Com.", "SuspF.Com.1.", "SuspF.Com.", "SuspF.Com."};
    for (int k = 0; k < 4; k++)
        ASSERT_NE(m[k] = newCom(kinds[k], 0, prefix[k]), nullptr) << kinds[k];
    tSuspKnC_IF own{}, opp{};
    load(&own, OwnW);
    load(&opp, OppW);
    // Counting starts after creation and loading, since New may allocate.
    TestAllocs = 0;
    TestCountAllocs = true;
    // The first round runs at dt = 0, so the branch that resets the states is covered as well. The
    // lookup by name inside calc is counted too.
    for (int n = 0; n < 100; n++)
        for (int k = 0; k < 4; k++) calc(kinds[k], m[k], &own, &opp, n == 0 ? 0.0 : Dt);
    // Switched off before the check, so that GoogleTest's own allocations for a failure message
    // don't enter the count.
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs.load(), 0);
}

} // namespace
