// The driver quantities by group: "Driver-Debug" declares the groups 1 to 32 on the library object
// (not the sum check of group 64), each name on the value of its id; and at delete every
// library-backed name is declared again on a dummy, so that no entry of the dictionary points into
// the freed object. The declarations are caught through the dictionary's declaration hook.
#include "driver/maneuver/Driver.h"
#include "driver/qordrv/qordriver_Internal.h"
#include "driver/maneuver/DrivMan_Internal.h"
#include "core/dict/DataDict.h"
#include "infofile/Info.h"

#include "tests/common/TestRoad_TestUtil.h"
#include "tests/driver/maneuver/DrivMan_TestUtil.h"

#include <map>
#include <set>
#include <string>

namespace {

std::map<std::string, void *> Declared; // name => address of the declarations caught

void catchDecl(tDDefault *def, const char *name, const char *, tDDictType, void *addr, tDDictPlace,
               unsigned, int, int)
{
    Declared[std::string(def && def->Prefix ? def->Prefix : "") + name] = addr;
}

class DriverQuantsTest : public DriverRigFixture {
  protected:
    tTestRoad road;

    void SetUp() override
    {
        DriverRigFixture::SetUp();
        const int link = road.straight(0, 0, 0, 0, 1000, {3.5}, {3.5});
        DrivMan.Route.ObjId = road.route(link, 1);
        ASSERT_EQ(road.finish(), 0);
        Env.Road = road.road;
        DrivMan.Start.Pos[0] = 10, DrivMan.Start.Pos[1] = -1.75;
        DrivMan.Start.sRoute = 10;
        keys({{"Vehicle.DriverTemplate.FName", "TestRun"}});
        keys({{"DataDict.AddQuants", "Driver-Debug"}}, SP);
        Declared.clear();
    }
    void TearDown() override
    {
        DDictRedirectDef(nullptr);
        DriverRigFixture::TearDown();
    }
};

TEST_F(DriverQuantsTest, DebugGroupsOnTheObjectAndDummiesAfterDelete)
{
    DDictRedirectDef(catchDecl);
    ASSERT_EQ(p_Driver_New_PreMan(TR), 0);
    ASSERT_EQ(Driver_New(), 0) << problems();
    tQORDrvDr *d = driver.Drv;
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(driver.DebugGroups, 63);

    const struct {
        const char *Name;
        int Id;
    } rows[] = {{"Driver.Lat.dy", 1},                   // always
                {"Driver.Long.dv", 2},
                {"Driver.Debug.Long.vTarget", 119},     // group 1
                {"Driver.Debug.Long.axPro", 121},
                {"Driver.Debug.Long.WaitFlag", 139},
                {"Driver.Debug.DecShift.vPro", 173},
                {"Driver.Debug.DecShift.Start", 186},
                {"Driver.Debug.Lat.StWhlTorqueControl", 256}, // group 2
                {"Driver.Debug.Lat.OffCourse", 260},
                {"Driver.Debug.ReCon.LaneWidth", 303},  // group 4
                {"Driver.Debug.ActSit.sact1", 420},     // group 16
                {"Driver.Debug.ActSit.sact2", 421}};
    for (const auto &r : rows) {
        ASSERT_EQ(Declared.count(r.Name), 1u) << r.Name;
        EXPECT_EQ(Declared[r.Name], QORDrv_GetValsAdr(d, r.Id)) << r.Name;
    }
    EXPECT_NE(Declared["Driver.Debug.ActSit.sact2"], Declared["Driver.Debug.ActSit.sact1"]);
    EXPECT_EQ(Declared["Driver.Debug.In.vx"], &d->vx) << "group 8";
    EXPECT_EQ(Declared["Driver.Debug.Lat.SDC.s"], &d->sSDC);
    EXPECT_EQ(Declared["Driver.WaitFlag"], &d->WaitFlag);
    EXPECT_EQ(Declared["Sensor.ObjByLane.Driver.LanesC.RangeMin"], &Driver_OBL.Range[1][0]) << "group 32";
    EXPECT_EQ(Declared.count("Driver.SumCheck.all"), 0u) << "group 64 needs the operating mode 6666";

    // what lies in the object: its record and every value the library hands out
    const char *lo = reinterpret_cast<const char *>(d), *hi = lo + sizeof *d;
    std::set<const void *> inObject;
    for (int id = 0; id < 1000; id++)
        if (const void *p = QORDrv_GetValsAdr(d, id)) inObject.insert(p);
    const auto inside = [&](const void *p) {
        const char *c = static_cast<const char *>(p);
        return inObject.count(p) > 0 || (c >= lo && c < hi);
    };
    std::set<std::string> backed;
    for (const auto &[name, adr] : Declared)
        if (inside(adr)) backed.insert(name);
    EXPECT_GE(backed.size(), 100u);

    Declared.clear();
    Driver_Delete();
    for (const std::string &n : backed) {
        ASSERT_EQ(Declared.count(n), 1u) << n << " is not declared again";
        EXPECT_FALSE(inside(Declared[n])) << n << " still points into the freed object";
    }
    EXPECT_EQ(obl.Seen.nDeclDummy, 1) << "the perception's evaluator quantities on its dummies";
}

// Operating mode 6666 declares the sum check's four summaries on the library's values 25 to 28.
TEST_F(DriverQuantsTest, SumCheckGroupWithItsOperatingMode)
{
    keys({{"Driver.OperatingMode", "6666"}});
    DDictRedirectDef(catchDecl);
    ASSERT_EQ(p_Driver_New_PreMan(TR), 0);
    ASSERT_EQ(Driver_New(), 0) << problems();
    tQORDrvDr *d = driver.Drv;
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(driver.DebugGroups, 63 | 64);
    const char *names[] = {"Driver.SumCheck.all", "Driver.SumCheck.all_lon", "Driver.SumCheck.all_lat",
                           "Driver.SumCheck.all_Dev"};
    for (int i = 0; i < 4; i++) {
        ASSERT_EQ(Declared.count(names[i]), 1u) << names[i];
        EXPECT_EQ(Declared[names[i]], QORDrv_GetValsAdr(d, 25 + i)) << names[i];
        EXPECT_NE(QORDrv_GetValsAdr(d, 25 + i), nullptr) << names[i];
    }
    Driver_Delete();
}

} // namespace
