// The external vehicle model's front end and tire services with vehicle kinds and a tire kind of
// this test's own: which kind a data set's "FileIdent" chooses, what a failing creation leaves,
// the cycle and deletion, and the tires by number (files, sizes, checks, calculation).
#include "vehicle/VhclModel.h"

#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "vehicle/Tire.h"
#include "vehicle/Vehicle.h"

#include "tests/common/LockCount_TestUtil.h"
#include "tests/common/TestVehicle_TestUtil.h"
#include "tests/vehicle/Vehicle_TestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// ---- vehicle kinds of the test ----

struct tRecInst {
    int Id;
    double x;
};
tRecInst InstOld{1, 0}, InstNew{2, 0};

// What the kinds were called with.
struct tRec {
    int News, Calcs, Deletes, Decls;
    tInfo *NewInf;
    double Dt;
    void *Deleted, *Declared;
    int CalcRv;
} Rec;

void *newOld(tInfo *inf)
{
    Rec.News++;
    Rec.NewInf = inf;
    return &InstOld;
}
void *newNew(tInfo *inf)
{
    Rec.News++;
    Rec.NewInf = inf;
    return &InstNew;
}
void *newNull(tInfo *)
{
    Rec.News++;
    return nullptr;
}
void *newNullSaysWhy(tInfo *)
{
    Rec.News++;
    LogErrF(EC_Init, "Rec: Body.mass must be positive");
    return nullptr;
}

// Yaw and roll of 90 degrees: the body's x axis is Fr0's y axis, its y axis Fr0's z axis.
int calcRec(void *, double dt)
{
    Rec.Calcs++;
    Rec.Dt = dt;
    const double tr[3][3] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    std::memcpy(Vehicle.Fr1.Tr2Fr0, tr, sizeof tr);
    const double v0[3] = {1, 2, 3}, w0[3] = {0.1, -0.2, 0.3};
    std::memcpy(Vehicle.Fr1.v_0, v0, sizeof v0);
    std::memcpy(Vehicle.Fr1.omega_0, w0, sizeof w0);
    return Rec.CalcRv;
}
void deleteRec(void *inst)
{
    Rec.Deletes++;
    Rec.Deleted = inst;
}
void declRec(void *inst)
{
    Rec.Decls++;
    Rec.Declared = inst;
    if (inst == nullptr) return;
    tDDefault *df = DDefaultCreate("Rec.");
    DDefDouble(df, "x", "m", &static_cast<tRecInst *>(inst)->x, DDictPlace_None);
    DDefaultDelete(df);
}

void registerVehicleKind(const char *name, int version, int compat, void *(*fnew)(tInfo *))
{
    tModelClassDesc d{};
    d.VersionId = version;
    d.CompatVersionId = compat;
    d.New = Model_Op(fnew);
    d.Calc = Model_Op(calcRec);
    d.Delete = Model_Op(deleteRec);
    d.DeclQuants = declRec;
    ASSERT_EQ(Model_Register(ModelClass_Vehicle, name, &d), 0) << name;
}

// ---- a tire kind with its own contact point ----

struct tOwnCalls {
    int Calcs, Deletes;
    void *Instance;
    tTireIF *IF;
    double Dt;
    int Mode;
} Own;

void *ownNew(tInfo *, const char *, int tireNo, int side, int twin)
{
    auto *head = new tTireHead{};
    Tire_Head_Init(head);
    head->TireNo = tireNo;
    head->Side = side;
    head->Twin = twin;
    head->NomRadius = 0.4;
    head->RimRadius = 0.25;
    head->NomWidth = 0.3;
    head->FLoadMax = 9000;
    return head;
}
int ownCalc(void *instance, tTireIF *tif, double dt)
{
    Own.Calcs++;
    Own.Instance = instance;
    Own.IF = tif;
    Own.Dt = dt;
    Own.Mode = tif->TireCalcMode;
    return 7;
}
void ownDelete(void *instance)
{
    Own.Deletes++;
    delete static_cast<tTireHead *>(instance);
}

// The vehicle fixture with the registry holding the test's kinds, a project with the tire files
// "TestTire" (a "Dummy" tire) and "Own", and an empty test run.
class VhclModelTest : public VehicleFixture {
  protected:
    void SetUp() override
    {
        VehicleFixture::SetUp();
        Model_Init();
        Tire_Register_Dummy();
        tModelClassDesc t{};
        t.New = Model_Op(ownNew);
        t.Calc = Model_Op(ownCalc);
        t.Delete = Model_Op(ownDelete);
        t.Tire_OwnContact = 1;
        ASSERT_EQ(Model_Register(ModelClass_Tire, "Own", &t), 0);
        registerVehicleKind("Rec", 3, 1, newOld);
        registerVehicleKind("Rec", 6, 4, newNew);
        registerVehicleKind("Failing", 1, 1, newNull);
        registerVehicleKind("FailingSaysWhy", 1, 1, newNullSaysWhy);
        Rec = tRec{};
        Own = tOwnCalls{};
        ASSERT_FALSE(Project.Dir.empty());
        std::ofstream(Project.Dir / "Data" / "Tire" / "Own") << "FileIdent = Vantorix-Tire-Own 1\n";
        savedTestRun = SimCore.TestRunInf;
        tr = InfoNew();
        SimCore.TestRunInf = tr;
        Vehicle_InitVhclCfg(SimCore.VhclClass);
    }

    void TearDown() override
    {
        VhclModel_Delete();
        for (tTire &t : Records) Tire_Delete(&t);
        Model_Cleanup();
        SimCore.TestRunInf = savedTestRun;
        InfoDelete(tr);
        free(Vehicle.Cfg.MovieSkin);
        VehicleFixture::TearDown();
    }

    // The data set's FileIdent; NULL leaves it out.
    void ident(const char *text)
    {
        if (text != nullptr) InfoSetStr(inf, "FileIdent", text);
    }

    TestTireProject Project;
    tInfo *tr = nullptr, *savedTestRun = nullptr;
    tTire Records[3]{}; // the tire records a kind would own
};

// The kind and the version range that a data set's "FileIdent" names, in the word of the
// program's vehicle class; what is refused is reported, and a version outside the kind's range
// is refused only after the kind was found.
TEST_F(VhclModelTest, FileIdentChoosesKindAndVersion)
{
    struct Case {
        int vhclClass;
        const char *ident;
        int rv;
        const void *instance;
        const char *kept; // the kind's range kept after the refusal: "old", "new" or NULL
        const char *report;
    };
    const Case cases[] = {
        {VhclClass_Car, "Vantorix-Car-Rec 2", 0, &InstOld, "old", nullptr},
        {VhclClass_Car, "Vantorix-Car-Rec 5", 0, &InstNew, "new", nullptr},
        {VhclClass_Truck, "Vantorix-Truck-Rec 1", 0, &InstOld, "old", nullptr},
        {VhclClass_MCycle, "Vantorix-Motorcycle-Rec 3", 0, &InstOld, "old", nullptr},
        {VhclClass_Car, "Vantorix-Car-Rec 7", -1, nullptr, "new",
         "1: Car: Unsupported version (got 7, expected 4..6)"},
        {VhclClass_Car, "Vantorix-Car-Rec 0", -1, nullptr, "new",
         "1: Car: Unsupported version (got 0, expected 4..6)"},
        {VhclClass_Car, "Vantorix-Car-Nobody 1", -1, nullptr, nullptr,
         "1: Car: Unknown vehicle kind 'Nobody', version 1"},
        {VhclClass_Car, "Vantorix-Truck-Rec 2", -1, nullptr, nullptr,
         "1: Car: Unsupported file format"},
        {VhclClass_Generic, "Vantorix-Car-Rec 2", -1, nullptr, nullptr,
         "1: INVALID_CLASS: Unsupported file format"},
        {VhclClass_Car, nullptr, -1, nullptr, nullptr, "1: Car: Missing FileIdent"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ident != nullptr ? c.ident : "(no FileIdent)");
        InfoDelete(inf);
        inf = InfoNew();
        ident(c.ident);
        SimCore.VhclClass = c.vhclClass;
        Reports.clear();
        Rec = tRec{};

        EXPECT_EQ(VhclModel_New(inf), c.rv);
        EXPECT_EQ(VhclModelData, c.instance);
        EXPECT_EQ(Rec.News, c.instance != nullptr ? 1 : 0);
        if (c.instance != nullptr) {
            EXPECT_EQ(Rec.NewInf, inf);
        }
        if (c.kept == nullptr) {
            EXPECT_EQ(VhclModel, nullptr);
        } else {
            ASSERT_NE(VhclModel, nullptr);
            EXPECT_EQ(VhclModel->VersionId, std::string(c.kept) == "old" ? 3 : 6);
        }
        if (c.report == nullptr) {
            EXPECT_TRUE(Reports.empty()) << Reports.front();
        } else {
            ASSERT_EQ(Reports.size(), 1u);
            EXPECT_EQ(Reports[0].rfind(c.report, 0), 0u) << Reports[0];
        }
        VhclModel_Delete();
    }
}

// A kind whose New gives no instance fails the creation, which says so after the kind's own
// reasons; the kind stays chosen, so that the vehicle's declaration still asks it with no
// instance.
TEST_F(VhclModelTest, FailingNewLeavesTheKindWithoutInstance)
{
    struct Case {
        const char *ident;
        std::vector<std::string> reports;
    };
    const Case cases[] = {
        {"Vantorix-Car-Failing 1", {"1: Car: Initialisation of vehicle kind 'Failing' failed"}},
        {"Vantorix-Car-FailingSaysWhy 1",
         {"1: Rec: Body.mass must be positive",
          "1: Car: Initialisation of vehicle kind 'FailingSaysWhy' failed"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ident);
        ident(c.ident);
        Reports.clear();
        Rec = tRec{};
        EXPECT_EQ(VhclModel_New(inf), -1);
        EXPECT_EQ(Rec.News, 1);
        EXPECT_NE(VhclModel, nullptr);
        EXPECT_EQ(VhclModelData, nullptr);
        EXPECT_EQ(Reports, c.reports);
        EXPECT_EQ(Rec.Decls, 0) << "nothing declared for a failed creation";

        Rec.Declared = &InstOld;
        VhclModel_DeclQuants();
        EXPECT_EQ(Rec.Decls, 1);
        EXPECT_EQ(Rec.Declared, nullptr);
        EXPECT_EQ(VhclModel_Calc(0.001), 0);
        EXPECT_EQ(Rec.Calcs, 0);
        VhclModel_Delete();
        EXPECT_EQ(Rec.Deletes, 0) << "no instance to delete";
        EXPECT_EQ(VhclModel, nullptr);
    }
}

// A created instance declares its quantities at once, with the vehicle's; each cycle runs the
// kind with the step and gives back its result, and Fr1's velocities in its own axes follow
// from those in Fr0.
TEST_F(VhclModelTest, CreatedKindDeclaresAndSteps)
{
    ident("Vantorix-Car-Rec 2");
    ASSERT_EQ(VhclModel_New(inf), 0);
    EXPECT_EQ(Rec.Decls, 1);
    EXPECT_EQ(Rec.Declared, &InstOld);
    tDDictEntry *x = DDictGetEntry("Rec.x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(DDictGetVar("Rec.x", nullptr, nullptr, nullptr), &InstOld.x);
    EXPECT_NE(DDictGetEntry("Vhcl.v"), nullptr);
    EXPECT_NE(DDictGetEntry("Vhcl.FL.Fz"), nullptr);

    for (int rv : {0, 5, -3}) {
        Rec.CalcRv = rv;
        Vehicle.Fr1.v_1[0] = Vehicle.Fr1.omega_1[0] = 99;
        EXPECT_EQ(VhclModel_Calc(0.002), rv);
        EXPECT_EQ(Rec.Dt, 0.002);
        // Tr2Fr0 maps the body's x, y, z to Fr0's y, z, x: v_0 (1, 2, 3) is (2, 3, 1) in Fr1.
        const double v1[3] = {2, 3, 1}, w1[3] = {-0.2, 0.3, 0.1};
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(Vehicle.Fr1.v_1[k], v1[k]) << k;
            EXPECT_EQ(Vehicle.Fr1.omega_1[k], w1[k]) << k;
        }
    }
    EXPECT_EQ(Rec.Calcs, 3);
    EXPECT_TRUE(Reports.empty()) << Reports.front();
}

// Deletion hands the instance to the kind once and forgets the kind; a new creation over a live
// instance deletes that one first.
TEST_F(VhclModelTest, DeleteHandsTheInstanceBackOnce)
{
    ident("Vantorix-Car-Rec 2");
    ASSERT_EQ(VhclModel_New(inf), 0);
    ident("Vantorix-Car-Rec 5");
    ASSERT_EQ(VhclModel_New(inf), 0);
    EXPECT_EQ(Rec.Deletes, 1);
    EXPECT_EQ(Rec.Deleted, &InstOld);
    EXPECT_EQ(VhclModelData, &InstNew);

    VhclModel_Delete();
    EXPECT_EQ(Rec.Deletes, 2);
    EXPECT_EQ(Rec.Deleted, &InstNew);
    EXPECT_EQ(VhclModel, nullptr);
    EXPECT_EQ(VhclModelData, nullptr);
    VhclModel_Delete();
    EXPECT_EQ(Rec.Deletes, 2);
    EXPECT_EQ(VhclModel_Calc(0.001), 0);
    EXPECT_EQ(Rec.Calcs, 0);
    VhclModel_DeclQuants();
    EXPECT_EQ(Rec.Decls, 2) << "only the two creations declared";
}

// ---- tire services ----

// The tire file of a number: the test run's key before the data set's; none named gives no tire
// and no failure; a file that cannot be read fails and leaves nothing behind. A made tire
// gives its sizes to the configuration's wheel and is kept for the number.
TEST_F(VhclModelTest, TireFileFromTestRunElseDataSet)
{
    struct Case {
        const char *testRun, *dataSet;
        bool dummyRun;
        int rv;
        int tire; // 0 none, 1 the "Dummy" tire, 2 the tire of kind "Own"
    };
    const Case cases[] = {
        {nullptr, "Own", false, 0, 2},      {"Own", TestTireName, false, 0, 2},
        {"", TestTireName, false, 0, 1},    {nullptr, nullptr, false, 0, 0},
        {nullptr, "Missing", false, -1, 0}, {nullptr, nullptr, true, 0, 1},
        {nullptr, "Own", true, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.testRun ? c.testRun : "-") + " / " +
                     (c.dataSet ? c.dataSet : "-") + (c.dummyRun ? " dummy run" : ""));
        InfoDelete(tr);
        tr = SimCore.TestRunInf = InfoNew();
        InfoDelete(inf);
        inf = InfoNew();
        if (c.testRun != nullptr) InfoSetStr(tr, "Tire.3", c.testRun);
        if (c.dataSet != nullptr) InfoSetStr(inf, "Tire.3", c.dataSet);
        if (c.dummyRun) InfoSetStr(tr, "~SimCore.DummyTestRun", "1");
        Vehicle_InitVhclCfg(SimCore.VhclClass);
        Vehicle.Cfg.Wheel[3].NomRadius = 1.0; // a value no tire has
        Reports.clear();
        Own = tOwnCalls{};
        tTire &rec = Records[0];

        EXPECT_EQ(VhclModel_Tire_New(&rec, inf, 3, -1, 0), c.rv);
        if (c.tire == 0) {
            EXPECT_EQ(rec.Model, nullptr);
            EXPECT_EQ(rec.Inf, nullptr);
            EXPECT_EQ(VhclModel_Tire_GetHandle(3), nullptr);
        } else {
            ASSERT_NE(rec.Model, nullptr);
            EXPECT_EQ(VhclModel_Tire_GetHandle(3), &rec);
            EXPECT_EQ(rec.Desc.Tire_OwnContact != 0, c.tire == 2);
            const auto *head = static_cast<const tTireHead *>(rec.Model);
            EXPECT_EQ(head->TireNo, 3);
            EXPECT_EQ(head->Side, -1);
        }
        EXPECT_EQ(Tire_GetHandle(3, 0), rec.Model) << "the tire kind's instance, as the car's";
        // Sizes of the "Dummy" tire: 0.31 m; of "Own": 0.4 m. The dummy run copies none.
        EXPECT_EQ(Vehicle.Cfg.Wheel[3].NomRadius, c.dummyRun || c.tire == 0 ? 1.0
                                                  : c.tire == 2             ? 0.4
                                                                            : 0.31);
        if (c.tire == 2 && !c.dummyRun) {
            EXPECT_EQ(Vehicle.Cfg.Wheel[3].RimRadius, 0.25);
            EXPECT_EQ(Vehicle.Cfg.Wheel[3].NomWidth, 0.3);
            EXPECT_EQ(Vehicle.Cfg.Wheel[3].FLoadMax, 9000);
        }
        EXPECT_EQ(Reports.empty(), c.rv == 0) << (Reports.empty() ? "" : Reports.front());
        VhclModel_Tire_Delete(3);
        EXPECT_EQ(VhclModel_Tire_GetHandle(3), nullptr);
        EXPECT_EQ(Tire_GetHandle(3, 0), nullptr);
        EXPECT_EQ(rec.Model, nullptr);
        EXPECT_EQ(Own.Deletes, c.tire == 2 ? 1 : 0);
    }
}

TEST_F(VhclModelTest, TwinTireIsRefused)
{
    InfoSetStr(inf, "Tire.3", "Own");
    EXPECT_EQ(VhclModel_Tire_New(&Records[0], inf, 3, -1, 1), -1);
    EXPECT_EQ(Records[0].Model, nullptr);
    EXPECT_EQ(VhclModel_Tire_GetHandle(3), nullptr);
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_EQ(Reports[0], "1: UserVehicle: twin tire for tire=3 not supported");
}

// A motorcycle keeps its front and rear wheel in the configuration's entries 0 and 2; a tire
// number beyond its wheels has no entry and changes none.
TEST_F(VhclModelTest, MotorcycleTireSizesGoToItsWheelEntries)
{
    SimCore.VhclClass = VhclClass_MCycle;
    const tVhclCfg before = Vehicle.Cfg;
    for (int n : {1, 7}) InfoSetStr(inf, ("Tire." + std::to_string(n)).c_str(), "Own");
    EXPECT_EQ(VhclModel_Tire_New(&Records[0], inf, 1, -1, 0), 0);
    EXPECT_EQ(VhclModel_Tire_New(&Records[1], inf, 7, -1, 0), 0);
    for (int e = 0; e < Vehicle_nWheelMax; e++) {
        EXPECT_EQ(Vehicle.Cfg.Wheel[e].NomRadius, e == 2 ? 0.4 : before.Wheel[e].NomRadius) << e;
        EXPECT_EQ(Vehicle.Cfg.Wheel[e].NomWidth, e == 2 ? 0.3 : before.Wheel[e].NomWidth) << e;
    }
    EXPECT_EQ(VhclModel_Tire_GetHandle(7), &Records[1]);
    VhclModel_Tire_Delete(1);
    VhclModel_Tire_Delete(7);
}

// The check of a tire by number: only for the external model, only a made tire, and only one
// of the interface the kind asks for. The wheel names are those of the tire numbers.
TEST_F(VhclModelTest, TireCheckByKindPresenceAndInterface)
{
    InfoSetStr(inf, "Tire.1", "Own");
    InfoSetStr(inf, "Tire.2", TestTireName);
    ASSERT_EQ(VhclModel_Tire_New(&Records[0], inf, 1, -1, 0), 0);
    ASSERT_EQ(VhclModel_Tire_New(&Records[1], inf, 2, 1, 0), 0);
    struct Case {
        int kind, tireNo, wantSTI;
        const char *report; // NULL: the tire passes
    };
    const Case cases[] = {
        {VhclKind_Car, 5, 1, "1: Tire RR2: Unsupported vehicle kind"},
        {VhclKind_Car, 1, 1, "1: Tire FR: Unsupported vehicle kind"},
        {VhclKind_Ext, 0, 0, "1: Tire FL: No tire data"},
        {VhclKind_Ext, 500, 0, "1: Tire : No tire data"},
        {VhclKind_Ext, -1, 0, "1: Tire : No tire data"},
        {VhclKind_Ext, 2, 1, "1: Tire RL: Not a Standard Tire Interface (STI) tire"},
        {VhclKind_Ext, 1, 0, "1: Tire FR: Not a Contact Point Interface (CPI) tire"},
        {VhclKind_Ext, 2, 0, nullptr},
        {VhclKind_Ext, 1, 1, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tireNo);
        Vehicle.ModelKind = c.kind;
        Reports.clear();
        EXPECT_EQ(VhclModel_Tire_Check(c.tireNo, c.wantSTI), c.report ? -1 : 0);
        if (c.report == nullptr) {
            EXPECT_TRUE(Reports.empty()) << Reports.front();
        } else {
            ASSERT_EQ(Reports.size(), 1u);
            EXPECT_EQ(Reports[0], c.report);
        }
    }
    VhclModel_Tire_Delete(1);
    VhclModel_Tire_Delete(2);
}

// The tire step runs the tire kind in the simulation mode on the record's own interface; a
// number without a tire does nothing, a record without a tire fails. Neither the step nor the
// vehicle's cycle allocates or locks.
TEST_F(VhclModelTest, TireCalcRunsTheKindInSimulationMode)
{
    ident("Vantorix-Car-Rec 2");
    ASSERT_EQ(VhclModel_New(inf), 0);
    InfoSetStr(inf, "Tire.0", "Own");
    ASSERT_EQ(VhclModel_Tire_New(&Records[0], inf, 0, 1, 0), 0);
    Records[0].IF.TireCalcMode = TireCalcInit;

    lockCountBegin(nullptr);
    const int rv = VhclModel_Tire_Calc_No(0.01, 0);
    const int none = VhclModel_Tire_Calc_No(0.01, 1);
    const int veh = VhclModel_Calc(0.01);
    const tLockCount count = lockCountEnd();

    EXPECT_EQ(rv, 7);
    EXPECT_EQ(Own.Calcs, 1);
    EXPECT_EQ(Own.Instance, Records[0].Model);
    EXPECT_EQ(Own.IF, &Records[0].IF);
    EXPECT_EQ(Own.Dt, 0.01);
    EXPECT_EQ(Own.Mode, TireCalcSim);
    EXPECT_EQ(none, 0);
    EXPECT_EQ(veh, 0);
    if (lockCountingWorks()) {
        EXPECT_EQ(count.Allocs, 0) << lockCountSites(count);
        EXPECT_EQ(count.Locks, 0) << lockCountSites(count);
    }

    EXPECT_EQ(VhclModel_Tire_Calc(0.01, nullptr), -1);
    EXPECT_EQ(VhclModel_Tire_Calc(0.01, &Records[2]), -1) << "an empty record";
    EXPECT_EQ(Own.Calcs, 1);
    VhclModel_Tire_Delete(0);
}

// A kind that leaves tires behind at its deletion leaves no handle behind: the records may be
// gone with the kind.
TEST_F(VhclModelTest, DeletionForgetsTiresTheKindLeft)
{
    InfoSetStr(inf, "Tire.2", TestTireName);
    InfoSetStr(inf, "Tire.1001", "Own");
    ASSERT_EQ(VhclModel_Tire_New(&Records[0], inf, 2, 1, 0), 0);
    ASSERT_EQ(VhclModel_Tire_New(&Records[1], inf, 1001, -1, 0), 0);
    EXPECT_EQ(VhclModel_Tire_GetHandle(1001), &Records[1]);
    EXPECT_EQ(Tire_GetHandle(1001, 0), Records[1].Model);

    VhclModel_Delete();
    for (int n : {2, 1001}) {
        EXPECT_EQ(VhclModel_Tire_GetHandle(n), nullptr) << n;
        EXPECT_EQ(Tire_GetHandle(n, 0), nullptr) << n;
    }
    EXPECT_EQ(VhclModel_Tire_Calc_No(0.01, 1001), 0);
    EXPECT_NE(Records[1].Model, nullptr) << "the record stays the kind's";
}

} // namespace
