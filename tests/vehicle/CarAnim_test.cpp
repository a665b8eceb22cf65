// The car's geometry for the visualisation: the outer skin from the data set or from the wheel
// slots and its overhangs, the configuration and message 11 that carry it, the tire
// configuration of slots with and without a tire, the cab and platform message 23 and the
// movie skin message 25 of a reconfiguration, as the visualisation receives them; the
// suspension's kinematics kinds describe themselves after them.
#include "vehicle/Car.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "core/store/DStore.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "vehicle/body/Car_Body.h"
#include "vehicle/Car_Tire.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/susp/Car_Susp.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/susp/Susp_KnC_FourLink.h"
#include "vehicle/susp/Susp_KnC_FourLinkModExtend.h"
#include "vehicle/tire/Tire.h"
#include "vehicle/Vehicle.h"
#include "zid/ZidWire.h"

#include "tests/common/TestVehicle_TestUtil.h"
#include "tests/vehicle/Car_TestUtil.h"
#include "tests/vehicle/Vehicle_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct tSent {
    int id;
    std::vector<unsigned char> data;
};

class CarAnimFixture : public CarBuildFixture {
  protected:
    void SetUp() override
    {
        CarBuildFixture::SetUp();
        SavedAnim = Vehicle_Anim;
        SavedReconfig = SimCore.VhclReconfig;
        InfoSetStr(tr, "~SimCore.DummyTestRun", "1");
        Sent.clear();
        Vehicle_Anim = tVehicleAnim{};
        Vehicle_Anim.SimCore_Anim_PublishMsg = keep;
        car_Param_SetDummy(inf, VhclClass_Car);
    }

    void TearDown() override
    {
        CarBuildFixture::TearDown();
        SimCore.VhclReconfig = SavedReconfig;
        Vehicle_Anim = SavedAnim;
    }

    static int keep(int id, const void *data, int len)
    {
        const auto *p = static_cast<const unsigned char *>(data);
        Sent.push_back({id, std::vector<unsigned char>(p, p + len)});
        return 0;
    }

    // The last message of id sent; empty when none.
    static std::vector<unsigned char> last(int id)
    {
        for (auto it = Sent.rbegin(); it != Sent.rend(); ++it)
            if (it->id == id) return it->data;
        return {};
    }

    void build()
    {
        ASSERT_EQ(Car_New(inf), 0) << (Reports.empty() ? "" : Reports.front());
    }

    bool reported(const std::string &text) const
    {
        return std::find(Reports.begin(), Reports.end(), text) != Reports.end();
    }

    static inline std::vector<tSent> Sent;
    int SavedReconfig = 0;
    tVehicleAnim SavedAnim{};
};

TEST_F(CarAnimFixture, OuterSkinFromTheDataSetOrFromTheWheels)
{
    const struct Case {
        const char *skin; // "Vehicle.OuterSkin", NULL: absent
        bool given;
    } cases[] = {{nullptr, false}, {"-1 0.9 0.1 3.5 -0.9", false}, {"-1 0.9 0.1 3.5 -0.9 1.5", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.skin ? c.skin : "(none)");
        if (c.skin) InfoSetStr(inf, "Vehicle.OuterSkin", c.skin);
        Sent.clear();
        build();
        const double *fl = car.SuspMod[0].CoM_Design_1, *fr = car.SuspMod[1].CoM_Design_1;
        const double *rl = car.SuspMod[2].CoM_Design_1, *rr = car.SuspMod[3].CoM_Design_1;
        const double w = 0.25 * car.Axle.WheelBase;
        ASSERT_LT(w, 1.0) << "the fixed margins count for this car";
        const double expected[6] = {
            c.given ? -1.0 : std::max(rl[0] - 1.0, car.HitchPnt.pos[0] - 0.05),
            c.given ? 0.9 : std::max(fl[1], rl[1]) + 0.12,
            c.given ? 0.1 : rl[2] - 0.05,
            c.given ? 3.5 : fr[0] + 1.2,
            c.given ? -0.9 : std::min(fr[1], rr[1]) - 0.12,
            c.given ? 1.5 : fr[2] + 1.2};
        const std::vector<unsigned char> geo = last(VhclMsg_Geometry);
        ASSERT_EQ(geo.size(), size_t(VhclMsg_GeometryLen));
        for (int k = 0; k < 6; k++) {
            EXPECT_DOUBLE_EQ(Vehicle.Cfg.OuterSkin[k], expected[k]) << k;
            EXPECT_EQ(zidGetFloat(geo.data() + 8 + 4 * k), float(expected[k])) << k;
        }
        EXPECT_DOUBLE_EQ(Vehicle.Cfg.OverhangFront,
                         std::max(0.0, expected[3] - 0.5 * (fl[0] + fr[0])));
        EXPECT_DOUBLE_EQ(Vehicle.Cfg.OverhangRear, std::max(0.0, 0.5 * (rl[0] + rr[0]) - expected[0]));
        EXPECT_DOUBLE_EQ(Vehicle.Cfg.SkinLeft, expected[1] - car.PoI.pos[1]);
        EXPECT_EQ(zidGetFloat(geo.data() + 56), float(car.ConBdy1.mass));
        Car_Delete();
    }
}

// The movie's class is the vehicle's, as its data set's FileIdent names it: a car data set in
// this program (whose own class is Truck) is still a car.
TEST_F(CarAnimFixture, ResultFileNamesTheMovieClassAndSkin)
{
    tDStoreFile *file = DStoreCreate();
    ASSERT_NE(file, nullptr);
    tDStoreFile *saved = SimCore.DStore;
    const int savedClass = SimCore.VhclClass;
    SimCore.DStore = file;
    SimCore.VhclClass = VhclClass_Truck;
    const struct Case {
        const char *ident, *skin, *vehicleClass;
    } cases[] = {
        {"Vantorix-Car 14", "", "Car"},
        {"Vantorix-Car 14", "Skins/Van.mobj", "Car"},
        {"Vantorix-Truck 14", "Skins/Tractor.mobj", "Truck"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.ident) + " " + c.skin);
        InfoSetStr(inf, "FileIdent", c.ident);
        InfoSetStr(inf, "Zozur.Skin.FName", c.skin);
        build();
        tInfo *ri = DStoreGetInfo(file);
        EXPECT_STREQ(iGetStrOpt(ri, "Anim.VehicleClass", "?"), c.vehicleClass);
        EXPECT_STREQ(iGetStrOpt(ri, "Anim.Vehicle.MovieSkin", "?"), c.skin);
        Car_Delete();
    }
    SimCore.VhclClass = savedClass;
    SimCore.DStore = saved;
    DStoreDelete(file);
}

TEST_F(CarAnimFixture, SkinInsideTheAxlesWarnsAndHasNoOverhang)
{
    InfoSetStr(inf, "Vehicle.OuterSkin", "1.0 0.9 0.1 1.5 -0.9 1.5"); // both ends between the axles
    build();
    ASSERT_GT(car.SuspMod[0].CoM_Design_1[0], 1.5);
    ASSERT_LT(car.SuspMod[2].CoM_Design_1[0], 1.0);
    EXPECT_EQ(Vehicle.Cfg.OverhangFront, 0.0);
    EXPECT_EQ(Vehicle.Cfg.OverhangRear, 0.0);
    // the skin the data set gives is named by its key and file
    const std::string at = ", key 'Vehicle.OuterSkin', file ''";
    EXPECT_TRUE(reported("1: Vehicle Outer Skin: The x-position of the front upper point is "
                         "smaller than the front axle" + at));
    EXPECT_TRUE(reported("1: Vehicle Outer Skin: The x-position of the rear lower point is bigger "
                         "than the rear axle" + at));
}

// The data set's wheel sizes are an external model's: the car takes its tire's. One that no
// wheel has is said with what the car takes (Wheel.fl.NomRadius = 0 ran without a word); a size
// that fits is not.
TEST_F(CarAnimFixture, WheelSizesNoWheelHasAreSaidWithTheTiresOwn)
{
    InfoSetStr(inf, "Wheel.fl.NomRadius", "0");
    InfoSetStr(inf, "Wheel.fr.FLoadMax", "-5344");
    InfoSetStr(inf, "Wheel.rl.NomWidth", "0.2x");
    InfoSetStr(inf, "Wheel.rr.NomRadius", "0.31");
    build();
    const auto *h = static_cast<const tTireHead *>(Car_TireTab[0][0].Model);
    ASSERT_NE(h, nullptr);
    char want[3][256];
    snprintf(want[0], sizeof want[0],
             "1: Value '0' is no positive number: the car takes the nominal radius %g m of its tire, key "
             "'Wheel.fl.NomRadius', file ''",
             h->NomRadius);
    snprintf(want[1], sizeof want[1],
             "1: Value '-5344' is no positive number: the car takes the load limit %g N of its tire, key "
             "'Wheel.fr.FLoadMax', file ''",
             h->FLoadMax);
    snprintf(want[2], sizeof want[2],
             "1: Value '0.2x' is no positive number: the car takes the nominal width %g m of its tire, key "
             "'Wheel.rl.NomWidth', file ''",
             static_cast<const tTireHead *>(Car_TireTab[2][0].Model)->NomWidth);
    for (const char *w : want) EXPECT_TRUE(reported(w)) << w;
    for (const std::string &r : Reports) EXPECT_EQ(r.find("Wheel.rr."), std::string::npos) << r;
}

TEST_F(CarAnimFixture, TireConfigurationFromTheTireOrTheDefaults)
{
    build();
    const auto *h = static_cast<const tTireHead *>(Car_TireTab[0][0].Model);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(Car_TireTab[4][0].Model, nullptr) << "slot 4 has no tire on two axles";
    // A wheel set off its carrier: positive offset on the left, negated on the right.
    for (int slot : {0, 1, 4, 5}) car.SuspMod[slot].WhlDesign_1[1] = car.SuspMod[slot].CoM_Design_1[1] + 0.1;
    car.TwinTiresOn[1] = 1;
    const struct {
        int slot;
        double radius, rim, width, twin, load, side;
    } cases[] = {
        {0, h->NomRadius, h->RimRadius, h->NomWidth, 0, h->FLoadMax, 0.1},
        {1, h->NomRadius, h->RimRadius, h->NomWidth, 0, h->FLoadMax, -0.1},
        {4, 0.3, 0.22, 0.09, 0.09, 4000, 0.1},
        {5, 0.3, 0.22, 0.09, 0.09, 4000, -0.1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.slot);
        Car_Tire2Cfg(c.slot);
        const tVhclCfgWheel &w = Vehicle.Cfg.Wheel[c.slot];
        EXPECT_EQ(w.NomRadius, c.radius);
        EXPECT_EQ(w.RimRadius, c.rim);
        EXPECT_NEAR(w.Offset1, c.side, 1e-12);
        EXPECT_EQ(w.NomWidth, c.width);
        EXPECT_EQ(w.Offset2, -w.Offset1);
        EXPECT_EQ(w.TwinWidth, c.twin);
        EXPECT_EQ(w.FLoadMax, c.load);
    }
}

TEST_F(CarAnimFixture, MountMessageCarriesOnlyMountedComponents)
{
    build();
    const std::vector<unsigned char> sent = last(Car_MountMsgId);
    ASSERT_EQ(sent.size(), size_t(Car_MountMsgLen));
    EXPECT_EQ(zidGet16(sent.data()), Car_MountMsgId);
    EXPECT_TRUE(std::all_of(sent.begin() + 2, sent.end(), [](unsigned char b) { return b == 0; }))
        << "neither cab nor platform mounted";

    // A mounted cab with its own skin; the platform's skin made from the vehicle's.
    tCarEMB &cab = car.EMB[0], &plf = car.EMB[1];
    cab.Mounted = plf.Mounted = 1;
    const double joint[3] = {2.0, 0.0, 1.0}, com[3] = {2.2, 0.0, 1.6};
    memcpy(cab.JointPos, joint, sizeof joint);
    memcpy(cab.Bdy.pos, com, sizeof com);
    cab.Bdy.mass = 800;
    plf.JointPos[0] = -1.0;
    InfoSetStr(inf, "Cab.OuterSkin", "1.5 0.9 1.0 3.0 -0.9 2.8");
    unsigned char msg[Car_MountMsgLen];
    ASSERT_EQ(Car_BuildMountMsg(msg, inf), Car_MountMsgLen);
    cab.Mounted = plf.Mounted = 0;

    const double cabSkin[6] = {1.5, 0.9, 1.0, 3.0, -0.9, 2.8};
    EXPECT_EQ(msg[4], 1);
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(zidGetFloat(msg + 8 + 4 * k), float(joint[k])) << k;
        EXPECT_EQ(zidGetFloat(msg + 20 + 4 * k), float(cabSkin[k] - joint[k])) << k;
        EXPECT_EQ(zidGetFloat(msg + 32 + 4 * k), float(cabSkin[3 + k] - joint[k])) << k;
        EXPECT_EQ(zidGetFloat(msg + 44 + 4 * k), float(com[k] - joint[k])) << k;
    }
    EXPECT_EQ(zidGetFloat(msg + 56), 800.0f);
    EXPECT_EQ(msg[76], 1);
    // Platform: its front ends where the cab begins, less the front wheel's height.
    const double plfFront = cabSkin[0] - car.SuspMod[1].CoM_Design_1[2];
    EXPECT_EQ(zidGetFloat(msg + 104), float(plfFront - plf.JointPos[0]));
    EXPECT_EQ(zidGetFloat(msg + 92), float(Vehicle.Cfg.OuterSkin[0] - plf.JointPos[0]));
    for (int off : {60, 64, 68, 72, 132, 136, 140, 144}) EXPECT_EQ(zidGet32(msg + off), 0u) << off;
}

TEST_F(CarAnimFixture, MovieSkinIsSentOnlyWhenReconfiguring)
{
    InfoSetStr(inf, "Zozur.Skin.FName", "Skins/Van.mobj");
    for (int reconfig : {0, 1}) {
        SCOPED_TRACE(reconfig);
        build();
        Sent.clear();
        SimCore.VhclReconfig = reconfig;
        EXPECT_EQ(Car_CreateAnimMsg(inf), 0);
        SimCore.VhclReconfig = 0;
        const std::vector<unsigned char> m = last(Car_SkinMsgId);
        if (!reconfig) {
            EXPECT_TRUE(m.empty());
        } else {
            const std::string name = "Skins/Van.mobj";
            ASSERT_EQ(m.size(), name.size() + 5);
            EXPECT_EQ(zidGet16(m.data()), Car_SkinMsgId);
            EXPECT_EQ(m[2], 0);
            EXPECT_EQ(m[3], 0);
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(m.data() + 4)), name);
            EXPECT_EQ(m.back(), 0);
        }
        EXPECT_FALSE(last(VhclMsg_Geometry).empty()) << "the vehicle's messages go out either way";
        Car_Delete();
    }
}

// The multibody axle kinds' messages go out through the vehicle's publisher once the car has
// sent its own: the four-link kinds' (id 41, also the force-coupled one's) and the modified
// four-link kind's (id 90) among them, each with its design geometry (here of records that
// hold none: zeros).
TEST_F(CarAnimFixture, MultibodyAxlesPublishThroughTheVehicle)
{
    build();
    Sent.clear();
    EXPECT_EQ(Car_CreateAnimMsg(inf), 0);
    const struct {
        int id, len;
        int (*create)();
    } cases[] = {
        {41, 468,
         [] {
             static tSuspFourLink m{};
             return FourLink_CreateAnimMsg(&m);
         }},
        {90, FourLinkModExtend_AnimMsgSize,
         [] {
             static tSuspFLMX m{};
             return FourLinkModExtend_CreateAnimMsg(&m);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(c.create(), 0);
        EXPECT_EQ(last(c.id).size(), static_cast<size_t>(c.len));
    }
    Car_Delete();
}

// The kinematics kind "Linear2D" with an animation message of its own: the handles it is
// called with, in order.
std::vector<void *> AnimCalls;
void recordAnim(void *handle, int, int)
{
    AnimCalls.push_back(handle);
}

// After the car's own messages the suspension's kinematics kinds describe their axles (front,
// then rear), each side's instance once.
TEST_F(CarAnimFixture, SuspensionKinematicsSendTheirAnimationAfterTheCars)
{
    const tModelClassDesc *lin = Model_Lookup(ModelClass_SuspKnC_Kin, "Linear2D");
    ASSERT_NE(lin, nullptr);
    tModelClassDesc d = *lin;
    d.CreateAnimMsg = Model_Op(recordAnim);
    ASSERT_EQ(Model_Register(ModelClass_SuspKnC_Kin, "Linear2DAnim", &d), 0);
    InfoSetStr(inf, "SuspF.Kin.0.Kind", "Linear2DAnim");
    InfoSetStr(inf, "SuspR.Kin.0.Kind", "Linear2DAnim");
    build();
    AnimCalls.clear();
    Sent.clear();
    EXPECT_EQ(Car_CreateAnimMsg(inf), 0);
    std::vector<void *> want;
    for (int a : {0, 1}) {
        const tSuspKnC *axle = Car_Susp_Axle(a);
        ASSERT_NE(axle, nullptr);
        ASSERT_EQ(axle->KinList.Count, 1);
        const tSuspKnC_ListEntry &e = axle->KinList.Entry[0];
        want.push_back(e.HandleL);
        if (!e.DoubleSided) want.push_back(e.HandleR);
    }
    EXPECT_EQ(AnimCalls, want);
    EXPECT_FALSE(last(Car_MountMsgId).empty()) << "the car's own messages went out";
    Car_Delete();
    AnimCalls.clear();
}

} // namespace

