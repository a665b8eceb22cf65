// Fixture of the multibody axle kinds' tests: an example axle file read and edited by key, the
// wheel and carrier bodies where a front or rear axle sits, the axle instances freed with the
// fixture, and the example car's Hookean springs under an axle. Builds on SuspMBSTest (the log
// caught, any error it did not take fails the test).
#pragma once

#include "tests/vehicle/susp/SuspMBS_TestUtil.h"

#include "tests/common/LockCount_TestUtil.h"

#include "core/dict/DataDict.h"
#include "core/num/Bdy.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/records/SuspMcPhersonRecords.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/Susp_FrcElWheel.h"
#include "vehicle/susp/Susp_KnC.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace suspaxle_test {

inline std::string readFile(const std::string &path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// An axle file of the example project's chassis data, by its name.
inline std::string exampleAxle(const std::string &name)
{
    return readFile(std::string(VTX_SOURCE_DIR) + "/examples/Project/Data/Chassis/" + name);
}

// The example car's tire (radii of MidSizeCar, a radial stiffness of its class).
inline const char *const TireText =
    "NomRadius = 0.31\nRimRadius = 0.2032\nRadial.Stiffness = 220000\n";

inline tBdy body(double mass, double x, double y, double z, double ixx, double iyy, double izz)
{
    tBdy b{};
    b.mass = mass;
    b.weight = -BDY_GRAVITY * mass;
    b.pos[0] = x;
    b.pos[1] = y;
    b.pos[2] = z;
    b.I[0][0] = ixx;
    b.I[1][1] = iyy;
    b.I[2][2] = izz;
    return b;
}

inline double dist(const double a[3], const double b[3])
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

inline void add(double out[3], const double a[3], const double b[3])
{
    for (int i = 0; i < 3; i++) out[i] = a[i] + b[i];
}

// The text with the lines of extra ("key = value") in place of its own lines of those keys
// (appended when it has none); "key = -" removes the key.
inline std::string edited(std::string text, const std::string &extra)
{
    std::istringstream in(extra);
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = line.substr(0, line.find(' '));
        const bool remove = line.size() >= 2 && line.compare(line.size() - 2, 2, " -") == 0;
        const size_t at = text.find("\n" + key + " ");
        if (at == std::string::npos) {
            if (!remove) text += line + "\n";
        } else {
            const size_t end = text.find('\n', at + 1);
            if (remove)
                text.erase(at + 1, end - at);
            else
                text.replace(at + 1, end - at - 1, line);
        }
    }
    return text;
}

// The text without the line of key (the same text when it has none).
inline std::string without(std::string text, const std::string &key)
{
    const size_t at = text.find("\n" + key + " ");
    if (at != std::string::npos) text.erase(at + 1, text.find('\n', at + 1) - at);
    return text;
}

// A quantity an axle declares in the data dictionary: its name, the variable behind it, its unit.
struct tDeclared {
    const char *name;
    const void *addr;
    const char *unit;
};
// Every quantity of cases is declared, on its variable and with its unit.
// Every text of want stands somewhere in log.
inline void expectInLog(const std::string &log, std::initializer_list<const char *> want)
{
    for (const char *w : want) EXPECT_NE(log.find(w), std::string::npos) << w;
}

// In a printed model's log the carriers' mass check follows the parameters and comes before
// the solver's count (each text's first place).
inline void expectCarrierCheckAfterTheParameters(const std::string &log)
{
    EXPECT_LT(log.find("Parameters"), log.find("Carrier L GenMass:"));
    EXPECT_LT(log.find("Carrier L GenMass:"), log.find("Bench: RegulaFalsi-Calls: "));
}

template <size_t N>
void expectDeclared(const tDeclared (&cases)[N])
{
    for (const tDeclared &c : cases) {
        const tDDictEntry *e = DDictGetEntry(c.name);
        ASSERT_NE(e, nullptr) << c.name;
        EXPECT_EQ(DDictGetVar(c.name, nullptr, nullptr, nullptr), c.addr) << c.name;
        EXPECT_STREQ(e->Unit, c.unit) << c.name;
    }
}

// The last animation message an axle published through catchMsg: its id and bytes.
struct tCaught {
    int id = 0, len = 0;
    std::vector<unsigned char> bytes;
};
inline tCaught caught;
inline int catchMsg(int id, const void *data, int len)
{
    caught.id = id;
    caught.len = len;
    caught.bytes.assign(static_cast<const unsigned char *>(data),
                        static_cast<const unsigned char *>(data) + len);
    return 0;
}
// A message's big-endian 16-bit integer and 32-bit float at p.
inline int be16(const unsigned char *p)
{
    return static_cast<int16_t>((p[0] << 8) | p[1]);
}

// The animation message that create(m) sends, caught through the kind's publisher hook (set for
// the call, cleared after): it is sent (0), with id, of len bytes, the id in its first two
// bytes. Whether its bytes, in caught, have that length to be read.
template <class tModel, class tHook, class tCreate>
bool catchesAnimMsg(tModel *m, tHook &hook, tCreate create, int id, int len)
{
    hook = catchMsg;
    caught = tCaught{};
    EXPECT_EQ(create(m), 0);
    hook = nullptr;
    EXPECT_EQ(caught.len, len);
    EXPECT_EQ(caught.id, id);
    EXPECT_EQ(caught.bytes.size(), static_cast<size_t>(len));
    if (caught.len != len || caught.bytes.size() != static_cast<size_t>(len)) return false;
    EXPECT_EQ(be16(caught.bytes.data()), id);
    return true;
}
inline float beFloat(const unsigned char *p)
{
    const uint32_t u =
        (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    float f;
    memcpy(&f, &u, sizeof f);
    return f;
}

// The paths of an axle's cycle: the sub-steps of the run, the static solve before it and the
// sub-steps of a cycle of no time.
struct tCalcPath {
    int mode;
    double dt;
};
inline constexpr tCalcPath CalcPaths[] = {
    {SuspMBS_CalcDyn, 0.001}, {SuspMBS_CalcStat, 0.001}, {SuspMBS_CalcDyn, 0.0}};

// calc of m on each path allocates nothing and takes no lock over nCycles cycles of growing
// compression, rack travel (qSteer a cycle), opposite compression (qCompOpp a cycle) and
// longitudinal force on the left carrier; a failure names note and the path.
template <class tModel, class tCalc>
void expectCalcTakesNoAllocationNorLock(tModel *m, tCalc calc, int nCycles, double qSteer,
                                        double qCompOpp, const std::string &note = "")
{
    for (const tCalcPath &p : CalcPaths) {
        m->CalcMode = p.mode;
        lockCountBegin(nullptr);
        for (int n = 0; n < nCycles; n++) {
            tSuspKnC_IF L{}, R{};
            L.qComp = 0.001 * n;
            L.qSteer = qSteer * n;
            R.qComp = qCompOpp * n;
            L.Frc2WC[0] = 50.0 * n;
            calc(m, &L, &R, p.dt);
        }
        const tLockCount c = lockCountEnd();
        EXPECT_EQ(c.Allocs, 0) << note << p.mode << " " << p.dt;
        EXPECT_EQ(c.Locks, 0) << note << p.mode << " " << p.dt;
    }
}

// calc of m allocates nothing, takes no lock and fails no cycle over a bounce under load (20
// cycles: 1 cm on the left, half of it against on the right, the springs' force and a side
// force on the left carrier), in the run's sub-steps and maps and in the static solves before
// the run; the run's state left idle.
template <class tModel, class tCalc>
void expectBounceTakesNoAllocationNorLock(tModel *m, tCalc calc)
{
    for (int mode : {SuspMBS_CalcDyn, SuspMBS_CalcMap, SuspMBS_CalcStat}) {
        m->CalcMode = mode;
        SimCore.State = mode == SuspMBS_CalcStat ? SCState_Idle : SCState_Simulate;
        lockCountBegin(nullptr);
        int failed = 0;
        for (int n = 0; n < 20; n++) {
            tSuspKnC_IF L{}, R{};
            L.qComp = 0.01 * std::sin(0.3 * n);
            R.qComp = -0.5 * L.qComp;
            L.FrcSpring = R.FrcSpring = 3000;
            L.Frc2WC[1] = 400;
            failed += calc(m, &L, &R, 0.001) != 0;
        }
        const tLockCount c = lockCountEnd();
        SimCore.State = SCState_Idle;
        EXPECT_EQ(failed, 0) << mode;
        EXPECT_EQ(c.Allocs, 0) << mode << " " << lockCountSites(c);
        EXPECT_EQ(c.Locks, 0) << mode;
    }
}

// The nKinVal values of the kinematic map of side (0 left) of m at its own and the opposite
// wheel's travel.
template <class tModel>
std::vector<double> kinMapAt(const tModel *m, int nKinVal, int side, double own, double opp)
{
    std::vector<double> v(nKinVal), d1(nKinVal), d2(nKinVal);
    Car_SpV2DEvalKin(m->Side[side].KinMap, own, opp, v.data(), d1.data(), d2.data());
    return v;
}

// The right side's kinematic values r are the mirror image of the left side's l: the lateral
// travel and the turns about x and z change their sign, within 1e-5.
inline void expectMirrorImage(const std::vector<double> &l, const std::vector<double> &r)
{
    const double sign[10] = {1, -1, 1, -1, 1, -1, 1, 1, 1, 1};
    for (int k = 0; k < SuspKin_n; k++) EXPECT_NEAR(r[k], sign[k] * l[k], 1e-5) << k;
}

// Each wheel's travel is the map's own slope along its compression integrated from the design
// position: the trapezoid of the slopes there (slope0, taken where the wheel's own compression is
// 0, the first point) and here, exact for a travel quadratic in the compression, within 0.2 %.
inline void expectTravelIsTheSlopeIntegrated(const tSuspKnC_IF &s, double q, double *slope0)
{
    if (q == 0) *slope0 = s.dqComp[SuspKin_tz];
    EXPECT_NEAR(s.Kin[SuspKin_tz], q * (*slope0 + s.dqComp[SuspKin_tz]) / 2, 2e-3 * std::fabs(q) + 1e-9)
        << q;
    EXPECT_GT(*slope0, 0.8) << "a compression that moves the wheel";
}

// A cycle of calc in no time at 2 cm on the left writes the slopes over the opposite travel
// that the left map (its nKinVal values a point) has there: its central differences over 1 mm.
template <class tModel, class tCalc>
void expectOppositeSlopesAreTheMaps(tModel *m, tCalc calc, int nKinVal)
{
    tSuspKnC_IF L{}, R{};
    L.qComp = 0.02;
    ASSERT_EQ(calc(m, &L, &R, 0.0), 0);
    const std::vector<double> a = kinMapAt(m, nKinVal, 0, 0.02, 0.001);
    const std::vector<double> b = kinMapAt(m, nKinVal, 0, 0.02, -0.001);
    for (int k = 0; k < SuspKin_n; k++)
        EXPECT_NEAR(L.dqCompOpp[k], (a[k] - b[k]) / 0.002, 1e-3 + 0.02 * std::fabs(L.dqCompOpp[k]))
            << k;
}

// The worst drift of energy(m) from its start over 50 ms of sub-steps step(m, L, R, h, 1) of h
// from m's state, under no loads.
template <class tModel, class tStep, class tEnergy>
double energyDrift(tModel *m, tStep step, tEnergy energy, double h)
{
    const double e0 = energy(m);
    double worst = 0;
    tSuspKnC_IF L{}, R{};
    for (int k = 0; k < static_cast<int>(0.05 / h); k++) {
        EXPECT_EQ(step(m, &L, &R, h, 1), 0);
        worst = std::max(worst, std::fabs(energy(m) - e0));
    }
    return worst;
}

// A drift of first order: drift(h) at the steps of 0.2 ms, 0.1 ms and 0.05 ms is not 0 and below
// limit at the first and halves (within 0.1) with each halving of the step.
template <class tDrift>
void expectDriftHalvesWithTheStep(tDrift drift, double limit)
{
    const double coarse = drift(2e-4), fine = drift(1e-4), finer = drift(5e-5);
    EXPECT_LT(coarse, limit);
    EXPECT_GT(coarse, 0.0);
    EXPECT_NEAR(fine / coarse, 0.5, 0.1);
    EXPECT_NEAR(finer / fine, 0.5, 0.1);
}

// m at its design position at rest, every one of its nQ coordinates and rates 0, and a sub-step
// of no time by step, under no loads, leaves each acceleration below 1e-3; its outputs in L, R.
template <class tModel, class tStep>
void expectRestsAtTheDesignPosition(tModel *m, int nQ, tStep step, tSuspKnC_IF &L, tSuspKnC_IF &R)
{
    for (int i = 0; i < nQ; i++) {
        ASSERT_EQ(*m->qPtr[i], 0.0) << i;
        ASSERT_EQ(*m->qpPtr[i], 0.0) << i;
    }
    L = R = tSuspKnC_IF{};
    step(m, &L, &R, 0.0, 1);
    for (int i = 0; i < nQ; i++) EXPECT_LT(std::fabs(*m->qppPtr[i]), 1e-3) << i;
}
template <class tModel, class tStep>
void expectRestsAtTheDesignPosition(tModel *m, int nQ, tStep step)
{
    tSuspKnC_IF L, R;
    expectRestsAtTheDesignPosition(m, nQ, step, L, R);
}

// Three instances of the same data compute alone and their sub-steps are the cycle: cycle after
// cycle under the loads inputs(L, R, k) of cycle k, one cycle of calc on a equals nSub sub-steps
// by hand (step) on b in every one of the nQ coordinates and their rates, while c, computed
// between them under the loads of cycle -3 k, changes neither. A failure names note, the cycle
// and the coordinate.
template <class tModel, class tCalc, class tStep, class tInputs>
void expectSubStepsAndInstancesComputeAlone(tModel *a, tModel *b, tModel *c, tCalc calc,
                                            tStep step, int nSub, int nQ, tInputs inputs,
                                            const std::string &note = "")
{
    // The sub-steps take a and c from the states they hold, as b's do: not from the equilibrium
    // of the first cycle's inputs, where a first cycle after New puts them, nor moved with the
    // compressions from those of the cycle before.
    a->Follow.Seeded = c->Follow.Seeded = 1;
    auto standAt = [](tModel *m, const tSuspKnC_IF &L, const tSuspKnC_IF &R) {
        m->Follow.qAt[0] = L.qComp;
        m->Follow.qAt[1] = R.qComp;
        m->Follow.qpAt[0] = L.qpComp;
        m->Follow.qpAt[1] = R.qpComp;
    };
    for (int cyc = 1; cyc <= 5; cyc++) {
        tSuspKnC_IF La, Ra, Lb, Rb, Lc, Rc;
        inputs(La, Ra, cyc);
        inputs(Lb, Rb, cyc);
        inputs(Lc, Rc, -3.0 * cyc);
        standAt(a, La, Ra);
        standAt(c, Lc, Rc);
        ASSERT_EQ(calc(a, &La, &Ra, 0.001), 0) << note << cyc;
        ASSERT_EQ(calc(c, &Lc, &Rc, 0.001), 0) << note << cyc;
        for (int k = 1; k <= nSub; k++) step(b, &Lb, &Rb, 0.001 / nSub, k == nSub);
        for (int i = 0; i < nQ; i++) {
            ASSERT_EQ(*a->qPtr[i], *b->qPtr[i]) << note << cyc << " " << i;
            ASSERT_EQ(*a->qpPtr[i], *b->qpPtr[i]) << note << cyc << " " << i;
        }
    }
}

// The axle kind registered as kind among the kinematics-and-compliance models offers what the car
// calls: New, Calc, Delete and the animation message, a change of parameters it takes as it is
// (0), version 1. Its descriptor, or nullptr (a failure) when none is registered.
inline const tModelClassDesc *expectKindServesTheCar(const char *kind)
{
    const tModelClassDesc *d = Model_Lookup(ModelClass_SuspKnC, kind);
    if (d == nullptr) {
        ADD_FAILURE() << kind << " is not registered";
        return nullptr;
    }
    EXPECT_NE(d->New, nullptr) << kind;
    EXPECT_NE(d->Calc, nullptr) << kind;
    EXPECT_NE(d->Delete, nullptr) << kind;
    EXPECT_NE(d->CreateAnimMsg, nullptr) << kind;
    if (d->ParamsChanged == nullptr)
        ADD_FAILURE() << kind << " takes no change of parameters";
    else
        EXPECT_EQ(d->ParamsChanged(nullptr), 0) << kind;
    EXPECT_EQ(d->VersionId, 1) << kind;
    return d;
}

// Where an axle sits: its suspension number, the left wheel centre (the right one its mirror
// image) and the wheel carrier's mass and inertia (no carrier bodies when the mass is 0).
struct tAxlePlace {
    int suspNo;
    double x, y, z;
    double wcMass, wcI[3];
};
// The example car's front and rear axles, the rear one with and without carriers of its own.
inline constexpr tAxlePlace FrontAxle{0, 3.80, 0.78, 0.288, 27, {0.40, 0.35, 0.40}};
inline constexpr tAxlePlace RearAxle{2, 1.05, 0.775, 0.2952, 22, {0.30, 0.25, 0.30}};
inline constexpr tAxlePlace RearAxleNoCarrier{2, 1.05, 0.775, 0.2952, 0, {0, 0, 0}};

} // namespace suspaxle_test

// An axle kind's fixture: the wheel (and carrier) bodies of its place, the cycle of 1 ms, the
// data dictionary, and the instances made from the example axle freed at the end.
template <class tModel, tModel *(*New)(tInfo *, tSuspKnC_CfgIF *), void (*Delete)(tModel *)>
class SuspAxleTest : public SuspMBSTest {
  protected:
    SuspAxleTest(const std::string &example, const suspaxle_test::tAxlePlace &place)
        : example(example), place(place)
    {
    }
    void SetUp() override
    {
        using suspaxle_test::body;
        SuspMBSTest::SetUp();
        savedDt = SimCore.DeltaT;
        SimCore.DeltaT = 0.001;
        DDictInit();
        wheelL = body(18, place.x, place.y, place.z, 0.48, 0.85, 0.48);
        wheelR = body(18, place.x, -place.y, place.z, 0.48, 0.85, 0.48);
        cfg = tSuspKnC_CfgIF{};
        cfg.SuspNo = place.suspNo;
        cfg.WheelBdy = &wheelL;
        cfg.WheelBdyOpp = &wheelR;
        if (place.wcMass > 0) {
            const double *I = place.wcI;
            wcL = body(place.wcMass, place.x, place.y, place.z, I[0], I[1], I[2]);
            wcR = body(place.wcMass, place.x, -place.y, place.z, I[0], I[1], I[2]);
            cfg.WCBdy = &wcL;
            cfg.WCBdyOpp = &wcR;
        }
        cfg.TireInf = info(suspaxle_test::TireText);
        cfg.TireInfOpp = info(suspaxle_test::TireText);
    }
    void TearDown() override
    {
        for (tModel *m : models) Delete(m);
        models.clear();
        DDictCleanup();
        SimCore.DeltaT = savedDt;
        SuspMBSTest::TearDown();
    }

    // The example axle edited by extra (see suspaxle_test::edited).
    std::string edited(const std::string &extra) const
    {
        return suspaxle_test::edited(example, extra);
    }
    // A model of the parameter text, freed with the fixture.
    tModel *makeFrom(const std::string &text)
    {
        tModel *m = New(info(text), &cfg);
        if (m != nullptr) models.push_back(m);
        return m;
    }
    // A model of the edited example axle, freed with the fixture.
    tModel *make(const std::string &extra = "") { return makeFrom(edited(extra)); }
    // The edited example axle refused with errors: the first of them, or the last ("" where New
    // made the axle or reported nothing, both failures).
    std::string refusedError(const std::string &extra, bool last = false)
    {
        EXPECT_EQ(make(extra), nullptr) << extra;
        const std::vector<std::string> e = errors();
        if (e.empty()) {
            ADD_FAILURE() << extra << ": refused without an error";
            return "";
        }
        return last ? e.back() : e[0];
    }
    // The edited example axle refused, its first error naming text.
    void expectRefusedNaming(const std::string &extra, const std::string &text)
    {
        const std::string e = refusedError(extra);
        EXPECT_NE(e.find(text), std::string::npos) << extra << ": " << e;
    }
    // A damage of the example axle (lines "key = value", see suspaxle_test::edited) and the
    // text its first error must hold.
    struct tRefusal {
        const char *edit;
        const char *says;
    };
    // Each damage of rows, after the lines of pre, refused with its text.
    void expectRefusals(std::initializer_list<tRefusal> rows, const std::string &pre = "")
    {
        for (const tRefusal &r : rows) {
            SCOPED_TRACE(r.edit);
            expectRefusedNaming(pre + r.edit, r.says);
        }
    }
    // The edited example axle refused, its last error beginning with head; that error.
    std::string expectRefusedEndingWith(const std::string &extra, const std::string &head)
    {
        const std::string e = refusedError(extra, true);
        EXPECT_EQ(e.rfind(head, 0), 0u) << e;
        return e;
    }
    // The same made with the start option that prints the model (the option restored after).
    tModel *makePrinted(const std::string &extra = "")
    {
        const unsigned char pm = AppStartInfo.PrintModel;
        AppStartInfo.PrintModel = 1;
        tModel *m = make(extra);
        AppStartInfo.PrintModel = pm;
        return m;
    }

    // A static step of m on an input that is not a number fails in the cycle: calc gives -1 and
    // the last error begins with message and names what was not found and the axle's file.
    template <class tCalc>
    void expectStaticStepOnNaNFails(tModel *m, tCalc calc, const char *message)
    {
        m->CalcMode = SuspMBS_CalcStat;
        tSuspKnC_IF L{}, R{};
        L.qComp = R.qComp = NAN;
        EXPECT_EQ(calc(m, &L, &R, 0.001), -1);
        const std::vector<std::string> e = errors();
        ASSERT_FALSE(e.empty());
        EXPECT_EQ(e.back().rfind(message, 0), 0u) << e.back();
        EXPECT_NE(e.back().find(": no equilibrium of its bodies found at the cycle's inputs, file "
                                "'(memory block)')"),
                  std::string::npos)
            << e.back();
    }

    tBdy wheelL{}, wheelR{}, wcL{}, wcR{};
    tSuspKnC_CfgIF cfg{};

  private:
    const std::string &example;
    suspaxle_test::tAxlePlace place;
    std::vector<tModel *> models;
    double savedDt = 0;
};

// An axle fixture with the example car's Hookean spring system (front 27500 N/m at 0.4016 m,
// rear 31500 N/m at 0.3216 m) on the car's four wheels: with it a carrier sits vertically on a
// car's stiffness, not on the few hundred N/m of its bushings alone.
template <class tAxleTest>
class SuspSprungTest : public tAxleTest {
  protected:
    void SetUp() override
    {
        tAxleTest::SetUp();
        Model_Init();
        ASSERT_EQ(Susp_FrcEl_Register(), 0);
        savedSystems = Susp_CarSystems;
        car.nWheels = 4;
        for (int j = 0; j < 4; j++) {
            car.SuspMod[j].iTire = j;
            car.SuspMod[j].FrcEl.Wheel = &W[j];
        }
        Susp_CarSystems = {&fs, &springSys, &damperSys, &bufferSys, &stabiSys};
        tInfo *inf = this->info("Susp.SpringSystem.Kind = Hookean\n"
                                "SuspF.Spring.Kind = Hookean\nSuspF.Spring = 27500\n"
                                "SuspF.Spring.Amplify = 1\nSuspF.Spring.l0 = 0.4016\n"
                                "SuspR.Spring.Kind = Hookean\nSuspR.Spring = 31500\n"
                                "SuspR.Spring.Amplify = 1\nSuspR.Spring.l0 = 0.3216\n");
        ASSERT_EQ(Susp_FrcEl_NewPre_SpringSystem(inf, &springSys, car.SuspMod, 1, 0, 4), 0);
    }
    void TearDown() override
    {
        tAxleTest::TearDown(); // the axles first: they hold the records below
        Susp_FrcEl_Delete(&fs, &springSys, &damperSys, &bufferSys, &stabiSys, car.SuspMod);
        for (tSusp_FrcElWheel &w : W) w = tSusp_FrcElWheel{};
        CarModel_Clear();
        Model_Cleanup();
        Susp_CarSystems = savedSystems;
    }

    tSusp_SpringSystem springSys = {};

  private:
    tSusp_FrcElWheel W[4] = {};
    tSusp_FrcSystem fs = {};
    tSusp_DamperSystem damperSys = {};
    tSusp_BufferSystem bufferSys = {};
    tSusp_StabiSystem stabiSys = {};
    tSusp_VhclSystems savedSystems{};
};
