// Elastically mounted cab, platform and engine: what the set-up reads (mountings, preloads,
// default spring lengths, points, messages), the force laws, the mount forces for a known
// relative motion, the support-torque hand-over, the coordinates' integration step, the frame
// conversions, the checks of the mounted bodies and the condition estimate of the equations.
#include "vehicle/body/Car_EMB.h"

#include "core/dict/DataDict.h"
#include "core/num/LM.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "vehicle/body/Car_Body.h"
#include "vehicle/body/Car_Body_Internal.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/body/VhclRefPnt.h"
#include "vehicle/records/CarModel.h"

#include "tests/common/Reports_TestUtil.h"

#include <cmath>
#include <functional>
#include <string>

namespace {

constexpr double Eps = 1e-9;
// Expected weights are built with this value, so 1000 kg gives 9806 N, the literal checked later
// in the generalised mount test.
constexpr double G = 9.806;

// A substring match over the whole list: a case can quote just the telling part of a report, and
// the position of the report in the list does not matter.
bool has(const std::vector<std::string> &reports, const std::string &part)
{
    for (const std::string &r : reports)
        if (r.find(part) != std::string::npos) return true;
    return false;
}

// Used for failure messages. The empty list is handled here because front() on an empty vector is
// undefined.
std::string first(const std::vector<std::string> &reports)
{
    return reports.empty() ? "none" : reports.front();
}

// The two factors differ, so a swap of deflection and rate changes the result: l = 0.02 and v =
// 0.1 give 0.14 + 0.3 = 0.44. The first and last arguments are ignored.
double userForce(double, double l, double v, double)
{
    return 7 * l + 3 * v;
}

class CarEMBTest : public ReportsFixture {
  public:
    void SetUp() override
    {
        // Reports are caught before anything else runs, and released last in TearDown, so that
        // messages from set-up and clean-up code also end up in the list.
        catchReports();
        DDictInit();
        CarModel_Clear();
        // Just the diagonal is written, after CarModel_Clear, because clearing afterwards would
        // lose it. Tests that fill the model by hand, without car_EMB_New, start from this matrix.
        for (tCarEMB &e : car.EMB)
            for (int k = 0; k < 3; k++) e.TrVFr2FrM[k][k] = 1;
        // These globals outlive a test, so their values are taken before the next lines overwrite
        // them. The order in the braces must follow the member order of the struct "saved".
        saved = {Vehicle_nAxle, VehicleModelId, SimCore.State, Car.SimPhase};
        Vehicle_nAxle = 0;
        VehicleModelId = 0;
        inf = InfoNew();
        Vhcl_iGetRefPIS(nullptr, nullptr);
    }

    void TearDown() override
    {
        // The mounts are cleaned up while the model still holds their data; CarModel_Clear comes
        // after it.
        car_EMB_Cleanup();
        CarModel_Clear();
        Vehicle_nAxle = saved.nAxle;
        VehicleModelId = saved.modelId;
        SimCore.State = saved.state;
        Car.SimPhase = saved.phase;
        InfoDelete(inf);
        Vhcl_iGetRefPIS(nullptr, nullptr);
        DDictUninit();
        releaseReports();
    }

    // The key goes into whatever data set inf points to at the moment of the call, so a test may
    // replace inf between cases and keep using the helpers.
    void set(const std::string &key, const char *value) { InfoSetStr(inf, key.c_str(), value); }

    // A body with its joint (FrD) and its kind.
    void body(const char *P, const char *kind, const char *mass = "1000",
              const char *pos = "1 0 1.2", const char *joint = "1 0 1")
    {
        const std::string p = P;
        set(p + ".Joint.pos", joint);
        // The engine gets no Bdy keys: its mass comes from the PowerTrain.Engine.Bdy keys. Mass
        // and pos passed for "Eng" are therefore dropped, and one test passes empty strings for
        // them.
        if (std::string(P) != "Eng") {
            set(p + ".Bdy.mass", mass);
            set(p + ".Bdy.pos", pos);
            set(p + ".Bdy.I", "100 200 300");
        }
        set(p + ".Kind", kind);
    }

    // The five generalised components of P, all Coeff with c and d.
    void genFrc(const char *P, const char *c = "100000", const char *d = "1000")
    {
        // There is no turning component about z. The order here is also the index order of
        // GenFrcEl: 0 to 2 are the forces, 3 and 4 the torques.
        for (const char *n : {"Frc_X", "Frc_Y", "Frc_Z", "Trq_X", "Trq_Y"}) {
            const std::string k = std::string(P) + "." + n;
            set(k + ".Spring.c", c);
            set(k + ".Damper.d", d);
        }
    }

    // Force element j of P at pos (FrD) with the stiffnesses of its three directions.
    void element(const char *P, int j, const char *pos, const char *mounting = nullptr,
                 const char *const c[3] = nullptr)
    {
        // A different stiffness per direction makes mixed-up axes show in the resulting force.
        static const char *const cDef[3] = {"100000", "200000", "300000"};
        const std::string K = std::string(P) + ".Frc." + std::to_string(j);
        set(K + ".pos", pos);
        // Without a mounting argument no key is written, so the set-up has to take its own default
        // frame for the vehicle side.
        if (mounting) set(K + ".Mounting", mounting);
        for (int k = 0; k < 3; k++) {
            // Indexing the literal yields one character, giving keys such as "Cab.Frc.0.X".
            // Damping is put on X alone, so expected forces have a rate term in that direction
            // only.
            const std::string d = K + "." + "XYZ"[k];
            set(d + ".Spring.c", (c ? c : cDef)[k]);
            set(d + ".Damper.d", k == 0 ? "1000" : "0");
        }
    }

    bool quant(const char *name) const { return DDictGetEntry(name) != nullptr; }

    struct {
        int nAxle, modelId, state;
        unsigned phase;
    } saved{};
    tInfo *inf = nullptr;
};

} // namespace

// Each case builds its own data set, runs car_EMB_New once and compares the return code, the three
// Mounted flags and the reports. A refusal gives -1, while a body that is merely left out gives 0
// with a report.
TEST_F(CarEMBTest, WhichBodiesAreMountedAndWhatIsSaid)
{
    const struct Case {
        const char *what;
        std::function<void(CarEMBTest &)> data;
        // Goes to Vehicle_nAxle: 0 is used for the two-axle cases, 1 for those named "on three
        // axles".
        int nAxle;
        int rc;
        // In the order cab, platform, engine. A failed set-up can still leave a 1 here, so callers
        // have to go by the return code and not by this flag.
        int mounted[3];
        const char *report; // "" for none
    } cases[] = {
        {"no cab joint",
         [](CarEMBTest &t) {
             // Kind, mass and stiffnesses are all given, yet the cab is left out: the joint key
             // decides whether the body exists. The return code stays 0 because the vehicle can
             // run without it.
             t.set("Cab.Bdy.mass", "100");
             t.set("Cab.Kind", "GenFrc");
             t.genFrc("Cab");
         },
         0, 0, {0, 0, 0},
         "1: Cab: no key 'Cab.Joint.pos': the cab's mass '100' is left out, key 'Cab.Bdy.mass'"},
        {"rigid cab without mass", [](CarEMBTest &t) { t.body("Cab", "Rigid", "0"); }, 0, 0,
         {0, 0, 0}, "1: Cab: mass '0': the rigid cab carries no mass (1e-09 kg), key 'Cab.Bdy.mass'"},
        // on its mounts a placeholder mass would oscillate faster than any cycle
        {"mounted platform without mass",
         [](CarEMBTest &t) {
             t.body("Plf", "GenFrc", "0");
             t.genFrc("Plf");
         },
         0, -1, {0, 0, 0},
         "1: Plf: mass '0': an elastically mounted platform ('GenFrc') needs a mass above 0, key "
         "'Plf.Bdy.mass'"},
        {"cab of negative mass", [](CarEMBTest &t) { t.body("Cab", "Rigid", "-300"); }, 0, -1,
         {0, 0, 0}, "1: Vehicle: mass -300 kg of body 'Cab.Bdy' must be positive, key 'Cab.Bdy.mass'"},
        {"engine rigid", [](CarEMBTest &t) { t.body("Eng", "Rigid"); }, 0, 0, {0, 0, 0}, ""},
        {"engine on three axles",
         [](CarEMBTest &t) {
             t.body("Eng", "GenFrc");
             t.genFrc("Eng");
         },
         1, 0, {0, 0, 0}, "1: Elastically mounted body 'Eng' only for two axle vehicle possible"},
        {"cab on three axles",
         [](CarEMBTest &t) {
             // Same axle count as the engine case above, but the cab is accepted: the two-axle
             // restriction concerns the engine.
             t.body("Cab", "GenFrc");
             t.genFrc("Cab");
         },
         1, 0, {1, 0, 0}, ""},
        {"unknown suspension kind", [](CarEMBTest &t) { t.body("Cab", "Bushes"); }, 0, -1,
         {0, 0, 0}, "1: Cab: No supported suspension kind 'Bushes' (\"Rigid\", \"GenFrc\", \"3xFrc\", "
         "\"4xFrc\" or \"5xFrc\"), key 'Cab.Kind'"},
        {"missing kind",
         [](CarEMBTest &t) {
             // The helper writes a complete body and the one key is then deleted, so the refusal
             // can come from nothing but the missing kind.
             t.body("Plf", "GenFrc");
             InfoDelKey(t.inf, "Plf.Kind");
         },
         0, -1, {0, 0, 0}, "Plf.Kind"},
        {"missing stiffness",
         [](CarEMBTest &t) {
             // The body is already flagged as mounted when its components are read, so the missing
             // stiffness gives -1 together with Mounted = 1.
             t.body("Cab", "GenFrc");
             t.genFrc("Cab");
             InfoDelKey(t.inf, "Cab.Trq_X.Spring.c");
         },
         0, -1, {1, 0, 0}, "Cab.Trq_X.Spring.c"},
        {"negative damping",
         [](CarEMBTest &t) {
             t.body("Cab", "GenFrc");
             t.genFrc("Cab", "1000", "-1");
         },
         0, -1, {1, 0, 0}, "1: Force element Cab.Frc_X with negative damping"},
        {"engine beside an elastic platform",
         [](CarEMBTest &t) {
             // Both bodies are complete and valid on their own. The platform wins, the engine is
             // dropped with a report, and the set-up still returns 0.
             t.body("Plf", "GenFrc");
             t.genFrc("Plf");
             t.body("Eng", "GenFrc");
             t.genFrc("Eng");
         },
         0, 0, {0, 1, 0}, "Elastically mounted body 'Eng' not possible together"},
        {"engine alone",
         [](CarEMBTest &t) {
             t.body("Eng", "GenFrc");
             t.genFrc("Eng");
         },
         0, 0, {0, 0, 1}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh data set per case, because keys left over from the case before would count as
        // input to this one.
        InfoDelete(inf);
        inf = InfoNew();
        CarModel_Clear();
        Reports.clear();
        Vehicle_nAxle = c.nAxle;
        c.data(*this);
        EXPECT_EQ(car_EMB_New(inf), c.rc);
        for (int i = 0; i < 3; i++) EXPECT_EQ(car.EMB[i].Mounted, c.mounted[i]) << i;
        // An empty expected text demands complete silence. The streamed front() is evaluated only
        // when that check fails, that is, when the list has an entry.
        if (c.report[0] == '\0')
            EXPECT_TRUE(Reports.empty()) << Reports.front();
        else
            EXPECT_TRUE(has(Reports, c.report)) << first(Reports);
        // Runs before the CarModel_Clear of the next round, while the model still has the pointers
        // to any characteristics read.
        car_EMB_Delete();
    }
}

TEST_F(CarEMBTest, NoQuantitiesOfABodyThatIsNotMounted)
{
    body("Plf", "GenFrc");
    genFrc("Plf");
    body("Eng", "Rigid");
    ASSERT_EQ(car_EMB_New(inf), 0);
    // Has to follow car_EMB_New, whose Mounted flags decide which bodies get quantities.
    car_EMB_DeclQuants();
    // Covers both ways of not being mounted: the cab has no data at all, the engine has a joint
    // but is rigid.
    for (const char *n : {"Car.Cab.tx", "Car.Cab.rx", "Car.Eng.tz", "Car.Eng.GenFrc.z"})
        EXPECT_FALSE(quant(n)) << n;
    for (const char *n : {"Car.Plf.tx", "Car.Plf.vy", "Car.Plf.az", "Car.Plf.rx", "Car.Plf.rvy",
                          "Car.Plf.ray", "Car.Plf.GenFrc.x", "Car.Plf.GenTrq.y"})
        EXPECT_TRUE(quant(n)) << n;
}

TEST_F(CarEMBTest, RigidCabRidesOnItsPartAndIsCountedOnce)
{
    // The real 300 kg stay in Bdy, while Bdy_J, the body used by the equations, keeps 1e-9.
    // Filling both would make the vehicle 300 kg too heavy.
    body("Cab", "Rigid", "300", "2 0 1.5");
    ASSERT_EQ(car_EMB_New(inf), 0);
    EXPECT_EQ(car.EMB[CarEMB_Cab].Mounted, 0);
    EXPECT_NEAR(car.EMB[CarEMB_Cab].Bdy.mass, 300, Eps); // for the trim loads of part A
    // The equations' own body of the cab stays the placeholder, so that the mass is not there
    // a second time.
    EXPECT_EQ(car.EMB[CarEMB_Cab].Bdy_J.mass, 1e-9);
    EXPECT_EQ(car.EMB[CarEMB_Cab].Bdy_J.I[1][1], 1e-9);
}

TEST_F(CarEMBTest, GeneralisedMountCarriesTheWeightAtZeroDeflection)
{
    // The reference point is subtracted from positions in the data set: the joint (1, 0, 1.2)
    // becomes (0.5, 0, 1.0). It must be loaded before car_EMB_New reads those positions.
    InfoSetStr(inf, "RefPointInputSystem", "0.5 0 0.2");
    Vhcl_iGetRefPIS(inf, nullptr);
    // The centre of mass relative to the joint is (0.2, 0.3, 0.3). The reference point shifts both
    // alike and cancels, which the Bdy_J checks below confirm.
    body("Cab", "GenFrc", "1000", "1.2 0.3 1.5", "1 0 1.2");
    genFrc("Cab", "100000", "1000");
    set("Cab.Frc_Y.Spring.x0", "0.01");
    set("Cab.Trq_Y.Kind", "Hydromount"); // a direction of a force element only
    ASSERT_EQ(car_EMB_New(inf), 0);
    // The unsupported kind is reported and replaced by Coeff. The set-up goes on and returns 0, so
    // this is the one report expected.
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_EQ(Reports[0],
              "1: No supported kind 'Hydromount' for force element Cab.Trq_Y. 'Coeff' is taken, key 'Cab.Trq_Y.Kind', file ''");
    const tCarEMB &e = car.EMB[CarEMB_Cab];
    EXPECT_EQ(e.Kind, 2);
    EXPECT_NEAR(e.JointPos[0], 0.5, Eps);
    EXPECT_NEAR(e.JointPos[2], 1.0, Eps);
    EXPECT_NEAR(e.Bdy.pos[2], 1.3, Eps); // Fr1
    EXPECT_NEAR(e.Bdy_J.pos[0], 0.2, Eps);
    EXPECT_NEAR(e.Bdy_J.pos[1], 0.3, Eps);
    EXPECT_NEAR(e.Bdy_J.pos[2], 0.3, Eps);

    const double F0 = 1000 * G;
    // F0 is the whole weight in all five rows. A spring length in the data is kept as given (row
    // 1), otherwise it is derived: along z, 9806 N / 1e5 N/m = 0.09806 m, which holds the weight
    // at zero deflection.
    const struct {
        int k;
        double F0, x0;
    } comp[] = {{0, F0, 0},
                {1, F0, 0.01}, // given
                {2, F0, F0 / 1e5},
                {3, F0, -F0 * 0.3 / 1e5},
                {4, F0, -F0 * 0.2 / 1e5}};
    for (const auto &c : comp) {
        EXPECT_NEAR(e.GenFrcEl[c.k].F0, c.F0, 1e-9) << c.k;
        EXPECT_NEAR(e.GenFrcEl[c.k].x0, c.x0, 1e-12) << c.k;
    }
    car.dt = 0.001;
    car_EMB_Calc();
    EXPECT_NEAR(e.GenFrcNeg[2], -9806, 1e-6); // the spring carries the weight at l = 0
    // A deflection and a rate along z: F = (x0 - l) c - v d, the equations get -F.
    car.EMB[CarEMB_Cab].t[2] = 0.01;
    // Moving downwards, against the positive z direction, so the damper adds to the spring force
    // instead of reducing it.
    car.EMB[CarEMB_Cab].v[2] = -0.2;
    car.EMB[CarEMB_Cab].ry = 0.002;
    car_EMB_Calc();
    // (0.09806 - 0.01) * 1e5 = 8806 N from the spring plus 200 N from the damper: the mount pushes
    // with 9006 N and the equations receive -9006 N.
    EXPECT_NEAR(e.GenFrcNeg[2], -((F0 / 1e5 - 0.01) * 1e5 + 0.2 * 1000), 1e-6);
    // (-0.019612 - 0.002) * 1e5 = -2161.2 Nm, passed on as +2161.2. The turning rate is still
    // zero, so there is no damper share.
    EXPECT_NEAR(e.GenFrcNeg[4], -((-F0 * 0.2 / 1e5 - 0.002) * 1e5), 1e-6);
    EXPECT_NEAR(e.GenFrcEl[2].l, 0.01, Eps);
    EXPECT_NEAR(e.GenFrcEl[2].v, -0.2, Eps);
    // Slot 5 would be the torque about z. No component feeds it, so it has to stay exactly zero.
    EXPECT_EQ(e.GenFrcNeg[5], 0);
}

TEST_F(CarEMBTest, ThreeElementsShareThePreloadAndReadTheirPoints)
{
    body("Cab", "3xFrc", "900", "2 0 1.5", "2 0 1");
    element("Cab", 0, "2.5 0.5 1.1");
    element("Cab", 1, "2.5 -0.5 1.1");
    element("Cab", 2, "1.5 0 1.1", "Fr1B");
    set("Cab.Frc.1.Y.Kind", "Rubber");
    set("Cab.Frc.2.X.Kind", "User");
    // Ids 0 to 4 are the generalised components; direction k of element j has the id 5 + 3 * j +
    // k. Here 11 is X of element 2. The function is registered before car_EMB_New, which puts it
    // into the element.
    Set_UserCabFrcElFunc(userForce, 3 * 2 + 5 + 0);
    ASSERT_EQ(car_EMB_New(inf), 0);
    EXPECT_TRUE(has(Reports, "1: No supported kind 'Rubber' for force element Cab.Frc.1.Y. "
                             "'Coeff' is taken, key 'Cab.Frc.1.Y.Kind', file ''"));
    ASSERT_EQ(Reports.size(), 1u);
    const tCarEMB &e = car.EMB[CarEMB_Cab];
    EXPECT_EQ(e.Kind, 3);
    for (int j = 0; j < 3; j++) {
        SCOPED_TRACE(j);
        // 900 * 9.806 / 3 = 2942.4 N per element, carried by the vertical direction; the X
        // direction gets no preload.
        EXPECT_NEAR(e.Frc[j].El[2].F0, 900 * G / 3, 1e-9);
        EXPECT_NEAR(e.Frc[j].El[0].F0, 0, Eps);
        // Unlike the generalised mount, the default length here is a fixed 0.2 for the cab and not
        // preload over stiffness, which would be about 0.0098.
        EXPECT_NEAR(e.Frc[j].El[2].x0, 0.2, Eps); // vertical
        EXPECT_NEAR(e.Frc[j].El[1].x0, 0, Eps);   // horizontal
        EXPECT_EQ(e.Frc[j].BdyPnt.mount, 300);
    }
    // The unknown kind has fallen back to 0, and the stiffness of that direction is read as for
    // any Coeff element.
    EXPECT_EQ(e.Frc[1].El[1].Kind, 0);
    EXPECT_NEAR(e.Frc[1].El[1].c, 200000, Eps); // read as Coeff
    EXPECT_EQ(e.Frc[2].El[0].Kind, 3);
    EXPECT_EQ(e.Frc[2].El[0].UserFunc, &userForce);
    // Body side from the joint in the body's axes, vehicle side from Fr1's origin.
    EXPECT_NEAR(e.FrcPnt[0].pos[0], 0.5, Eps);
    // Point minus joint: (2.5, 0.5, 1.1) - (2, 0, 1) = (0.5, 0.5, 0.1). The vehicle-side point
    // keeps its full coordinates, hence 1.1 for z below.
    EXPECT_NEAR(e.FrcPnt[0].pos[1], 0.5, Eps);
    EXPECT_NEAR(e.FrcPnt[0].pos[2], 0.1, Eps);
    EXPECT_NEAR(e.FrcPntBdy[1].pos[1], -0.5, Eps);
    EXPECT_NEAR(e.FrcPntBdy[1].pos[2], 1.1, Eps);
    EXPECT_EQ(e.Frc[2].VhclPnt.mount, 201);
    EXPECT_NEAR(e.FrcPntBdyB[2].pos[0], 1.5, Eps);
    // The vehicle side of an element sits in one of two arrays, depending on its mounting frame.
    // The slot in the other array must stay zero, or the reaction would act twice.
    EXPECT_EQ(e.FrcPntBdy[2].pos[0], 0);
    EXPECT_EQ(e.FrcPntBdyB[0].pos[0], 0);
    // The data set is left as the user wrote it.
    EXPECT_EQ(iEntryExists(inf, "Cab.Frc.0.Mounting"), 0);
}

TEST_F(CarEMBTest, PlatformWithFourElementsDeclaresThemAndTheirForcesTakeDirectAccess)
{
    body("Plf", "4xFrc", "2000", "-1 0 1.5", "-1 0 1");
    // Five elements are written although "4xFrc" uses four. The last one has complete, valid data,
    // so its absence afterwards is due to the kind and not to an error.
    for (int j = 0; j < 5; j++)
        element("Plf", j, j % 2 ? "-0.5 0.6 1.1" : "-1.5 -0.6 1.1", "Fr1B");
    ASSERT_EQ(car_EMB_New(inf), 0) << (Reports.empty() ? "" : Reports.front());
    car_EMB_DeclQuants();
    EXPECT_EQ(car.EMB[CarEMB_Plf].Kind, 4);
    for (int j = 0; j < 4; j++)
        for (const char *n : {"lx", "vx", "Frc.x", "ly", "vy", "Frc.y", "lz", "vz", "Frc.z"}) {
            const std::string name = "Car.Plf.Frc." + std::to_string(j) + "." + n;
            const tDDictEntry *q = DDictGetEntry(name.c_str());
            ASSERT_NE(q, nullptr) << name;
            // rfind with start position 0 matches at the beginning of the name only, so this picks
            // the "Frc." quantities. The forces can be written from outside during the cycle,
            // deflections and rates cannot.
            EXPECT_EQ(q->DVAPlace, std::string(n).rfind("Frc", 0) == 0 ? DDictPlace_IO_In
                                                                        : DDictPlace_None)
                << name;
        }
    // Neither the surplus fifth element nor the generalised quantities may appear for a body held
    // by four elements.
    EXPECT_FALSE(quant("Car.Plf.Frc.4.lx"));
    EXPECT_FALSE(quant("Car.Plf.GenFrc.x"));
    EXPECT_EQ(car.EMB[CarEMB_Plf].Frc[4].El[2].c, 0); // the fifth is not read
}

// The expected forces are calculated independently from a prescribed relative motion. All three
// elements must give the same force, whether their vehicle side is on Fr1 or on Fr1B.
TEST_F(CarEMBTest, ForceElementsActAlongTheirDirectionsWithOppositeForceOnTheVehicle)
{
    body("Cab", "3xFrc", "900", "2 0 1.5", "2 0 1");
    element("Cab", 0, "2.5 0.5 1.1");
    element("Cab", 1, "2.5 -0.5 1.1");
    element("Cab", 2, "1.5 0 1.1", "Fr1B");
    // A given length of zero replaces the default 0.2 in the vertical direction, which reduces the
    // law to -c * l - d * v.
    for (int j = 0; j < 3; j++)
        for (const char *d : {"X", "Y", "Z"})
            set("Cab.Frc." + std::to_string(j) + "." + d + ".Spring.x0", "0");
    ASSERT_EQ(car_EMB_New(inf), 0);

    // Fr1 yawed by 30 degrees, moving and turning; the cab frame shifted by d and moving by w
    // against the body in Fr1's axes, not turned against it.
    const double a = 30 * 0.017453292519943295, ca = std::cos(a), sa = std::sin(a);
    const double R[3][3] = {{ca, -sa, 0}, {sa, ca, 0}, {0, 0, 1}};
    const double om[3] = {0, 0, 0.2};
    const double J[3] = {2, 0, 1}, d[3] = {0.01, -0.02, 0.03}, w[3] = {0.1, 0, 0};
    // Both vehicle frames get the identical motion, so a difference between element 2 and the
    // others could come only from the choice of frame.
    for (tFrameMotion *f : {&car.Fr1, &car.Fr1B}) {
        memcpy(f->Tr2Fr0, R, sizeof R);
        const double t[3] = {10, 5, 0.3}, v[3] = {1, 0, 0};
        memcpy(f->t_0, t, sizeof t);
        memcpy(f->v_0, v, sizeof v);
        memcpy(f->omega_0, om, sizeof om);
    }
    // The cab frame is written directly instead of through the coordinates t, v, rx and ry, so the
    // force calculation is tested without the kinematics.
    tFrameMotion &fc = car.EMB[CarEMB_Cab].Fr;
    memcpy(fc.Tr2Fr0, R, sizeof R);
    memcpy(fc.omega_0, om, sizeof om);
    double r1[3], r0[3], w0[3];
    for (int k = 0; k < 3; k++) r1[k] = J[k] + d[k];
    for (int i = 0; i < 3; i++) {
        r0[i] = R[i][0] * r1[0] + R[i][1] * r1[1] + R[i][2] * r1[2];
        w0[i] = R[i][0] * w[0] + R[i][1] * w[1] + R[i][2] * w[2];
    }
    // omega x r0, the speed that the turning vehicle gives to the cab origin. Without this share
    // in v_0 the dampers would see a motion that is not a deflection rate.
    const double wr[3] = {om[1] * r0[2] - om[2] * r0[1], om[2] * r0[0] - om[0] * r0[2],
                          om[0] * r0[1] - om[1] * r0[0]};
    for (int k = 0; k < 3; k++) {
        fc.t_0[k] = car.Fr1.t_0[k] + r0[k];
        fc.v_0[k] = car.Fr1.v_0[k] + wr[k] + w0[k];
    }
    car.dt = 0.001;
    car_EMB_Calc();

    // Every point is shifted by d against its vehicle-side partner (the frames turn alike):
    // the deflections are d; the rates are those of the shift in Fr0, omega x (R d) + R w, in
    // the directions' axes; the forces -c l - d v in Fr1 axes.
    double Rd[3], dv0[3], rate[3];
    for (int i = 0; i < 3; i++) Rd[i] = R[i][0] * d[0] + R[i][1] * d[1] + R[i][2] * d[2];
    // For these numbers the rate in Fr1 axes is (0.104, 0.002, 0): 0.1 from the shift itself plus
    // 0.2 * 0.02 and 0.2 * 0.01 from the turning.
    dv0[0] = om[1] * Rd[2] - om[2] * Rd[1] + w0[0];
    dv0[1] = om[2] * Rd[0] - om[0] * Rd[2] + w0[1];
    dv0[2] = om[0] * Rd[1] - om[1] * Rd[0] + w0[2];
    // Multiplies by the transpose of R, which turns a vector from Fr0 back into Fr1 axes.
    for (int k = 0; k < 3; k++) rate[k] = R[0][k] * dv0[0] + R[1][k] * dv0[1] + R[2][k] * dv0[2];
    const double c[3] = {1e5, 2e5, 3e5};
    double F1[3], F0[3];
    // Gives -1000 - 104 = -1104 N along x, 4000 N along y and -9000 N along z, before the result
    // is turned into Fr0.
    for (int k = 0; k < 3; k++) F1[k] = -c[k] * d[k] - (k == 0 ? 1000 * rate[k] : 0);
    for (int i = 0; i < 3; i++) F0[i] = R[i][0] * F1[0] + R[i][1] * F1[1] + R[i][2] * F1[2];
    const tCarEMB &e = car.EMB[CarEMB_Cab];
    for (int j = 0; j < 3; j++) {
        SCOPED_TRACE(j);
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(e.Frc[j].El[k].l, d[k], 1e-12) << k;
            EXPECT_NEAR(e.Frc[j].El[k].v, rate[k], 1e-12) << k;
            EXPECT_NEAR(e.FrcPnt[j].Frc[k], F0[k], 1e-7) << k;
            // Element 2 has its vehicle side on Fr1B, so its reaction is expected in the other
            // array. Equal and opposite forces at the two points keep the mount from adding a net
            // force to the vehicle as a whole.
            const tCarEMBFrcPnt &veh = j == 2 ? e.FrcPntBdyB[j] : e.FrcPntBdy[j];
            const tCarEMBFrcPnt &none = j == 2 ? e.FrcPntBdy[j] : e.FrcPntBdyB[j];
            EXPECT_NEAR(veh.Frc[k], -F0[k], 1e-7) << k;
            EXPECT_EQ(none.Frc[k], 0) << k;
        }
    }
}

TEST_F(CarEMBTest, EngineElementsInTheEngineAxes)
{
    body("Eng", "3xFrc", "", "", "1.5 0 0.5");
    set("Eng.Ori", "0 0 90");
    // Element 0 is given in the engine's own axes, the other two in FrD, so both ways of placing a
    // point are exercised with the same turned engine.
    for (int j = 0; j < 3; j++) {
        element("Eng", j, j == 0 ? "0.1 0 0" : "1.5 0.2 0.4");
        set("Eng.Frc." + std::to_string(j) + ".RefFr", j == 0 ? "FrEng" : "FrD");
    }
    set("Eng.Frc.1.Orientation", "90 0 0");
    set("PowerTrain.Engine.Bdy.Mounting", "FrEng");
    set("PowerTrain.Engine.Bdy.mass", "150");
    set("PowerTrain.Engine.Bdy.pos", "1.5 0 0.6");
    // The 150 kg from the power-train keys are the load here: 150 * 9.806 / 3 = 490.3 N of preload
    // per element.
    ASSERT_EQ(car_EMB_New(inf), 0) << (Reports.empty() ? "" : Reports.front());
    const tCarEMB &e = car.EMB[CarEMB_Eng];
    const double Tol = 1e-8; // the angles go through the data set's degree factor 0.017453292
    // The engine's own axes turned by 90 degrees about z: its x is Fr1's y.
    EXPECT_NEAR(e.TrVFr2FrM[1][0], 1, Tol);
    // Element 0 at (0.1, 0, 0) in the engine's axes: J + (0, 0.1, 0); its directions those axes.
    EXPECT_NEAR(e.FrcPntBdy[0].pos[0], 1.5, Tol);
    EXPECT_NEAR(e.FrcPntBdy[0].pos[1], 0.1, Tol);
    // The body-side point is held in axes parallel to Fr1. In the engine's own axes the 0.1 would
    // stand at index 0.
    EXPECT_NEAR(e.FrcPnt[0].pos[1], 0.1, Tol);
    // The columns of R_elem are the element's directions: column 0 (x) points along Fr1's y,
    // column 1 (y) along Fr1's -x.
    EXPECT_NEAR(e.Frc[0].R_elem[1][0], 1, Tol);
    EXPECT_NEAR(e.Frc[0].R_elem[0][1], -1, Tol);
    // Element 1 rolled by 90 degrees in FrD: its z direction is Fr1's -y, no vertical share.
    EXPECT_NEAR(e.Frc[1].R_elem[1][2], -1, Tol);
    // The default length follows the vertical share of a direction and not its letter, so a rolled
    // element gets it on y instead of z.
    EXPECT_NEAR(e.Frc[1].El[2].x0, 0, Tol);
    EXPECT_NEAR(e.Frc[1].El[1].x0, 0.1, Tol); // its y is Fr1's z: 0.1 for the engine
    // The preload: the power-train engine riding on FrEng, a third per element.
    EXPECT_NEAR(e.Frc[2].El[2].F0, 150 * G / 3, 1e-6);
}

TEST_F(CarEMBTest, ForceLawsByKindAndCoreState)
{
    tCarEMB_FrcEl c{};
    c.c = 1000, c.d = 10, c.cAmplify = 2, c.dAmplify = 3, c.x0 = 0.05;
    // Straight lines of slope 500, so the expected curve force can be worked out by hand.
    const float xs[] = {-1, 0, 1}, fs[] = {-500, 0, 500};
    tLinMap *spring = LMInit(xs, fs, 3, LM_FORM_BREAKPOINTS);
    tLinMap *damper = LMInit(xs, fs, 3, LM_FORM_BREAKPOINTS);
    c.Spring = spring, c.Damper = damper;
    // 0.03 * 1000 * 2 - 0.1 * 10 * 3 = 60 - 3 = 57. The curve case uses the same scheme with slope
    // 500: 30 - 150 = -120.
    const double l = 0.02, v = 0.1, coeff = (0.05 - l) * 1000 * 2 - v * 10 * 3;
    const struct {
        int kind, state;
        double before, expected;
    } cases[] = {
        {0, SCState_Simulate, 0, coeff},
        {1, SCState_Simulate, 0, 2 * 500 * (0.05 - l) - 3 * 500 * v},
        {2, SCState_Simulate, 123, 123},         // written from outside, kept
        {2, SCState_StartSim, 123, coeff},       // start: the spring-damper law
        {3, SCState_Simulate, 5, 5},             // no function: left as it is
        {4, SCState_Simulate, 6, 6},             // no hydro mount: left as it is
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.kind * 100 + k.state);
        SimCore.State = k.state;
        c.Kind = k.kind;
        // Put in before the call so that the kinds which leave the force alone can be told from
        // those which calculate it.
        c.F = k.before;
        EXPECT_NEAR(car_EMB_FrcEl(&c, l, v, 0.001), k.expected, 1e-9);
        // A second call with the same input has to repeat the stored force: the law keeps no
        // memory from one call to the next.
        EXPECT_EQ(c.F, car_EMB_FrcEl(&c, l, v, 0.001));
        EXPECT_EQ(c.l, l);
        EXPECT_EQ(c.v, v);
    }
    // The function is set only now, because the kind 3 row of the table needs an element without
    // one.
    c.Kind = 3;
    c.UserFunc = userForce;
    // The user function gets the raw deflection: neither x0 nor the two amplifications enter the
    // result.
    EXPECT_NEAR(car_EMB_FrcEl(&c, l, v, 0.001), 7 * l + 3 * v, 1e-12);
    // The test made these maps itself and the element is not part of the model, so car_EMB_Delete
    // would not reach them.
    LMDelete(spring);
    LMDelete(damper);
}

TEST_F(CarEMBTest, CurveKindReadsItsCharacteristicsAndDeleteFreesThem)
{
    body("Cab", "GenFrc");
    genFrc("Cab");
    set("Cab.Frc_Z.Kind", "Curve");
    // Rows of deflection and force, ended by a null pointer. The slope of 200000 N/m gives the
    // default length 9806 / 200000 = 0.04903 m.
    const char *const spring[] = {"-0.1 -20000", "0 0", "0.1 20000", nullptr};
    InfoSetTxt(inf, "Cab.Frc_Z.Spring.Data", spring);
    InfoSetTxt(inf, "Cab.Frc_Z.Damper.Data", spring);
    ASSERT_EQ(car_EMB_New(inf), 0) << (Reports.empty() ? "" : Reports.front());
    tCarEMB_FrcEl &z = car.EMB[CarEMB_Cab].GenFrcEl[2];
    ASSERT_NE(z.Spring, nullptr);
    // The slope at 0 sets the default length: weight / slope.
    EXPECT_NEAR(z.x0, 1000 * G / 200000, 1e-9);
    // The pointers are reset as well as freed. z refers to storage inside the model, so it can
    // still be read here.
    car_EMB_Delete();
    EXPECT_EQ(z.Spring, nullptr);
    EXPECT_EQ(z.Damper, nullptr);

    CarModel_Clear();
    Reports.clear();
    // The spring curve is still there, so the set-up fails halfway. The loop below starts with
    // car_EMB_Delete, which then has to cope with such a partly built body.
    InfoDelKey(inf, "Cab.Frc_Z.Damper.Data");
    EXPECT_EQ(car_EMB_New(inf), -1);
    EXPECT_TRUE(has(Reports, "1: Missing characteristic 'Cab.Frc_Z.Damper.Data', file ''"));

    // A characteristic of falling deflections makes no map (refused); one falling through 0 is a
    // negative stiffness or damping (counted as an error, the body made). Each text names its
    // key itself, the file follows.
    const char *const falling[] = {"0.1 20000", "0 0", "-0.1 -20000", nullptr};
    // Deflections rise but the force falls, a slope of -200000. This differs from the list above,
    // where the deflections themselves run backwards and no map can be made.
    const char *const negative[] = {"-0.1 20000", "0 0", "0.1 -20000", nullptr};
    const struct {
        const char *key;
        const char *const *rows;
        int rc;
        const char *says;
    } cases[] = {
        {"Cab.Frc_Z.Spring.Data", falling, -1,
         "1: Can't initalize characteristic 'Cab.Frc_Z.Spring.Data', file ''"},
        {"Cab.Frc_Z.Spring.Data", negative, 0,
         "1: Characteristic 'Cab.Frc_Z.Spring.Data' with negative stiffness, file ''"},
        {"Cab.Frc_Z.Damper.Data", negative, 0,
         "1: Characteristic 'Cab.Frc_Z.Damper.Data' with negative damping, file ''"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.says);
        // Both curves are first restored to the good one and then a single key is overwritten, so
        // each case has exactly one bad characteristic. The order of the three lines matters.
        InfoSetTxt(inf, "Cab.Frc_Z.Spring.Data", spring);
        InfoSetTxt(inf, "Cab.Frc_Z.Damper.Data", spring);
        InfoSetTxt(inf, c.key, c.rows);
        car_EMB_Delete();
        CarModel_Clear();
        Reports.clear();
        EXPECT_EQ(car_EMB_New(inf), c.rc);
        EXPECT_TRUE(has(Reports, c.says)) << first(Reports);
    }
    car_EMB_Delete();
}

TEST_F(CarEMBTest, UserHooksTakeIdsUpToNineteen)
{
    // The first id beyond the range: five elements end at 5 + 3 * 4 + 2 = 19.
    Set_UserEngFrcElFunc(userForce, 20);
    Set_UserPlfFrcElFunc(userForce, -1);
    Set_UserCabFrcElFunc(nullptr, 0); // ignored silently
    ASSERT_EQ(Reports.size(), 2u);
    EXPECT_EQ(Reports[0], "1: Set_UserEngFrcElFunc: force element Id 20 not supported");
    EXPECT_EQ(Reports[1], "1: Set_UserPlfFrcElFunc: force element Id -1 not supported");
    // Nothing was stored: every User component of the engine stays without a function.
    body("Eng", "GenFrc");
    // No stiffness or damping is written for these components, and the set-up still succeeds: a
    // User component does not need them.
    for (const char *n : {"Frc_X", "Frc_Y", "Frc_Z", "Trq_X", "Trq_Y"})
        set(std::string("Eng.") + n + ".Kind", "User");
    // Id 4 is the last generalised component, Trq_Y, so just that index may carry the function.
    Set_UserEngFrcElFunc(userForce, 4);
    ASSERT_EQ(car_EMB_New(inf), 0);
    for (int k = 0; k < 5; k++)
        EXPECT_EQ(car.EMB[CarEMB_Eng].GenFrcEl[k].UserFunc, k == 4 ? &userForce : nullptr) << k;
}

// The torque is added to the part's own only if the engine is rigid and the phase is CarPhase_Sim.
// In the other two cases the values must come through unchanged.
TEST_F(CarEMBTest, RigidEngineHandsItsSupportTorqueToThePart)
{
    const struct {
        int engMounted;
        unsigned phase;
        double expectX;
    } cases[] = {{0, CarPhase_Sim, 10 + 3}, {0, CarPhase_PrepWhlRoad, 10}, {1, CarPhase_Sim, 10}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.engMounted * 100 + c.phase);
        CarModel_Clear();
        car.EMB[CarEMB_Eng].Mounted = c.engMounted;
        car.EMB[CarEMB_Eng].Kind = 2;
        Car.SimPhase = c.phase;
        car.Trq_Supp2Bdy1[0] = 10, car.Trq_Supp2Bdy1[1] = 20, car.Trq_Supp2Bdy1[2] = 30;
        car.Trq_Supp2BdyEng[0] = 3, car.Trq_Supp2BdyEng[1] = 4;
        car_EMB_Calc();
        EXPECT_EQ(car.Trq_Supp2Bdy1[0], c.expectX);
        // expectX doubles as the switch: 10 means nothing was handed over, so y stays 20,
        // otherwise it is 20 + 4.
        EXPECT_EQ(car.Trq_Supp2Bdy1[1], c.expectX == 10 ? 20 : 24);
        EXPECT_EQ(car.Trq_Supp2Bdy1[2], 30);
    }
}

TEST_F(CarEMBTest, IntegrationStepRestAndStartPose)
{
    tCarEMB &m = car.EMB[CarEMB_Plf], &r = car.EMB[CarEMB_Cab];
    m.Mounted = 1;
    const double dt = 0.01;
    for (tCarEMB *e : {&m, &r}) {
        for (int k = 0; k < 3; k++) e->t[k] = 0.1 * k, e->v[k] = 1 + k, e->a[k] = 10 * (k + 1);
        e->rx = 0.01, e->rvx = 0.5, e->rax = -2;
        e->ry = -0.02, e->rvy = 0.25, e->ray = 4;
    }
    car_EMB_Integrate(dt);
    // Rate first, then the coordinate with the new rate.
    for (int k = 0; k < 3; k++) {
        // For k = 0 the rate becomes 1 + 10 * 0.01 = 1.1 and the coordinate 0.011. Using the old
        // rate would give 0.010, which the tolerance rejects.
        const double v = 1 + k + 10 * (k + 1) * dt;
        EXPECT_NEAR(m.v[k], v, 1e-12) << k;
        EXPECT_NEAR(m.t[k], 0.1 * k + v * dt, 1e-12) << k;
        EXPECT_EQ(r.t[k], 0.1 * k) << k; // not mounted: untouched
    }
    EXPECT_NEAR(m.rvx, 0.5 - 2 * dt, 1e-12);
    EXPECT_NEAR(m.rx, 0.01 + (0.5 - 2 * dt) * dt, 1e-12);
    EXPECT_NEAR(m.rvy, 0.25 + 4 * dt, 1e-12);
    EXPECT_NEAR(m.ry, -0.02 + (0.25 + 4 * dt) * dt, 1e-12);

    // One row per body in the order cab, platform, engine. The outer rows hold large values, so a
    // wrong row index is noticed at once.
    const double t0[3][3] = {{1, 2, 3}, {0.01, 0.02, 0.03}, {7, 8, 9}};
    const double r0[3][3] = {{1, 1, 0}, {0.1, -0.1, 0}, {2, 2, 0}};
    car_EMB_StartPose(t0, r0);
    EXPECT_EQ(m.t[2], 0.03);
    EXPECT_EQ(m.rx, 0.1);
    EXPECT_EQ(m.ry, -0.1);
    EXPECT_EQ(r.t[2], 0.2); // not mounted: keeps its values
    // Rates and accelerations are cleared for the unmounted cab too, although its pose is left
    // alone.
    for (tCarEMB *e : {&m, &r}) {
        for (int k = 0; k < 3; k++) EXPECT_EQ(e->v[k] + e->a[k], 0);
        EXPECT_EQ(e->rvx + e->rvy + e->rax + e->ray, 0);
    }
    EXPECT_EQ(m.t[0], 0.01); // the pose stays through rest
    car_EMB_Rest();
    EXPECT_EQ(m.t[0], 0.01);
}

TEST_F(CarEMBTest, FrameConversionsAndNames)
{
    tCarEMB &e = car.EMB[CarEMB_Eng];
    const double J[3] = {1, 2, 3};
    memcpy(e.JointPos, J, sizeof J);
    // A quarter turn about z. It is not symmetric, so using the transpose by mistake flips signs
    // in the results.
    const double R[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
    memcpy(e.TrVFr2FrM, R, sizeof R);
    double p[3] = {1.5, 2, 3};
    Vhcl_Fr12FrEMBVFr(CarEMB_Eng, p); // (0.5, 0, 0) in FrM is (0, -0.5, 0) in VFr
    EXPECT_NEAR(p[0], 0, Eps);
    EXPECT_NEAR(p[1], -0.5, Eps);
    Vhcl_FrEMBVFr2Fr1(CarEMB_Eng, p);
    EXPECT_NEAR(p[0], 1.5, Eps);
    EXPECT_NEAR(p[1], 2, Eps);
    // The variant without "VFr" shifts by the joint and does not turn: (1.5, 2, 3) - (1, 2, 3) =
    // (0.5, 0, 0).
    Vhcl_Fr12FrEMB(CarEMB_Eng, p);
    EXPECT_NEAR(p[0], 0.5, Eps);
    EXPECT_NEAR(p[2], 0, Eps);
    Vhcl_FrEMB2Fr1(CarEMB_Eng, p);
    EXPECT_NEAR(p[2], 3, Eps);
    double out[9];
    EMB_Get_TrVFr2FrM(CarEMB_Eng, out);
    // The nine values come row by row: out[1] is R[0][1] = -1 and out[3] is R[1][0] = 1. Column
    // order would swap the two.
    EXPECT_EQ(out[1], -1);
    EXPECT_EQ(out[3], 1);
    EXPECT_STREQ(EMB_Str(0), "Cab");
    EXPECT_STREQ(EMB_Str(1), "Plf");
    EXPECT_STREQ(EMB_Str(2), "Eng");
    // An index outside 0 to 2, on either side, yields an empty string and not a null pointer, so
    // the result can be used as text directly.
    EXPECT_STREQ(EMB_Str(3), "");
    EXPECT_STREQ(EMB_Str(-1), "");
}

TEST_F(CarEMBTest, MountedBodiesMustHaveMassAndInertia)
{
    const struct {
        int i;
        double mass, Iyy;
        const char *report; // "" when accepted
    } cases[] = {
        {CarEMB_Cab, 300, 200, ""},
        {CarEMB_Cab, -1, 200, "key 'Cab.Bdy.mass'"},
        {CarEMB_Plf, 300, -50, "key 'Plf.Bdy.I'"},
        {CarEMB_Eng, 0, 0, ""}, // its mass may still come with the power train
        {CarEMB_Eng, -5, 0, "key 'PowerTrain.Engine.Bdy.mass'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.report);
        CarModel_Clear();
        Reports.clear();
        // The main body, the carriers and the combined inertia get valid values, so a refusal can
        // come only from the body under test.
        car.BdyA.Bdy.mass = 1000;
        for (int w = 0; w < 4; w++) car.SuspMod[w].Carrier.mass = 40;
        for (int k = 0; k < 3; k++) car.GenBdy1.I[k][k] = 1000;
        tBdy &b = car.EMB[c.i].Bdy;
        car.EMB[c.i].Mounted = 1;
        b.mass = c.mass;
        b.I[0][0] = 100, b.I[1][1] = c.Iyy, b.I[2][2] = 150;
        // Together with the 0 from the table this leaves the engine without any inertia. That is
        // accepted with mass 0, while a negative mass is refused.
        if (c.i == CarEMB_Eng) b.I[0][0] = b.I[2][2] = 0;
        EXPECT_EQ(car_CheckBodies(), c.report[0] ? -1 : 0);
        if (c.report[0]) {
            EXPECT_TRUE(has(Reports, c.report)) << first(Reports);
        }
    }
}

TEST_F(CarEMBTest, ConditionEstimateOfTheSymmetricMatrix)
{
    // The stride of 32 is larger than any n used here, so confusing the two would read the wrong
    // elements.
    static double A[4][32]; // lower triangle, row stride 32, the rest ignored
    const struct {
        const char *what;
        int n;
        // Row by row up to the diagonal. The indefinite case {1; 2, 1} has the eigenvalues 3 and
        // -1, for which no finite condition is expected.
        double lower[4][4];
        double expected;
    } cases[] = {
        {"identity", 3, {{1}, {0, 1}, {0, 0, 1}}, 1},
        {"coupled 2x2", 2, {{2}, {1, 2}}, 3},           // eigenvalues 3 and 1
        {"placeholder body", 2, {{1000}, {0, 1e-9}}, 1e12},
        {"coupled 3x3", 3, {{4}, {1, 3}, {0, 1, 2}}, 0}, // checked against its eigenvalues
        {"indefinite", 2, {{1}, {2, 1}}, INFINITY},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (auto &row : A)
            for (double &v : row) v = 99; // the upper part must not be read
        for (int i = 0; i < c.n; i++)
            for (int j = 0; j <= i; j++) A[i][j] = c.lower[i][j];
        const double cond = car_CondEstimateSym(&A[0][0], 32, c.n);
        if (std::string(c.what) == "coupled 3x3") {
            // Eigenvalues of [[4,1,0],[1,3,1],[0,1,2]]: 3 and 3 +- sqrt(3).
            EXPECT_NEAR(cond, (3 + std::sqrt(3.0)) / (3 - std::sqrt(3.0)), 1e-9);
        } else if (std::isinf(c.expected)) {
            EXPECT_TRUE(std::isinf(cond));
        } else {
            // The tolerance is relative because the expected values range from 1 to 1e12.
            EXPECT_NEAR(cond, c.expected, 1e-9 * c.expected);
        }
    }
}

TEST_F(CarEMBTest, PoorlyConditionedEquationsAreReported)
{
    for (int i = 0; i < 4; i++) car.A[i][i] = 1000;
    // Couples two equations: their eigenvalues are 990 and 1010, so the condition is about 1.02
    // and nothing is reported.
    car.A[2][1] = 10;
    EXPECT_EQ(car_CheckEqnCondition(), 0);
    EXPECT_TRUE(Reports.empty());
    // The largest eigenvalue is 1010, so the estimate becomes 1010 / 1e-9 = 1.01e12, the figure in
    // the report.
    car.A[3][3] = 1e-9; // a placeholder's row
    EXPECT_EQ(car_CheckEqnCondition(), 1);
    EXPECT_TRUE(has(Reports, "condition estimate 1.01e+12 of 4 equations")) << first(Reports);
}

TEST_F(CarEMBTest, PublicRecordCopiesTheCoordinates)
{
    // car_Outputs_Calc writes into the public record, and TearDown puts back only its SimPhase, so
    // the whole record is kept here and restored at the end.
    const tCar saved = Car;
    tCarEMB &e = car.EMB[CarEMB_Plf];
    for (int k = 0; k < 3; k++) e.t[k] = 0.1 + k, e.v[k] = 1 + k, e.a[k] = 10 + k;
    e.rx = 0.01, e.ry = 0.02, e.rvx = 0.1, e.rvy = 0.2, e.rax = 1, e.ray = 2;
    car_Outputs_Calc();
    const tCarEMBOut &o = Car.EMB[CarEMB_Plf];
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(o.t[k], e.t[k]);
        EXPECT_EQ(o.v[k], e.v[k]);
        EXPECT_EQ(o.a[k], e.a[k]);
    }
    // Exact equality holds because both sides add the same numbers in the same order, so rounding
    // is identical.
    EXPECT_EQ(o.rx + o.ry + o.rvx + o.rvy + o.rax + o.ray, 0.01 + 0.02 + 0.1 + 0.2 + 1 + 2);
    Car = saved;
}
