// The distributed simulation's view of the vehicle and the traffic objects, as the program fills
// it: every exchanged quantity comes from its own field, and an object the traffic step places is
// found at that pose by the next read.

#include "app/App_Internal.h"
#include "cosim/simnet/SimNet_Internal.h"
#include "driver/env/TrafficObj.h"
#include "traffic/Traffic.h"
#include "traffic/TrfLight.h"
#include "vehicle/Trailer.h"
#include "vehicle/Vehicle.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class SimNetHooksTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        savedData = Traffic_Data;
        savedN = Traffic.nObjs;
        for (int i = 0; i < 2; i++) {
            obj[i] = tTrafficObj{};
            obj[i].TrfId = i;
            pairs[i] = tTrfObjPair{};
            pairs[i].Pub = &obj[i];
        }
        Traffic_Data.nObj = 2;
        Traffic_Data.PublicList = pairs;
        Traffic.nObjs = 2;
        app_SimNetHooks_Set();
    }
    void TearDown() override
    {
        Traffic_Data = savedData;
        Traffic.nObjs = savedN;
        SimNet_Model = tSimNetModelHooks{};
        SimNet_Obj = tSimNetObjHooks{};
        Traffic_DistSimCalc = nullptr;
    }
    tTrafficData savedData{};
    int savedN = 0;
    tTrafficObj obj[2];
    tTrfObjPair pairs[2];
};

TEST_F(SimNetHooksTest, TheOwnCarsQuantitiesComeFromTheirFields)
{
    const tVehicle saved = Vehicle;
    for (int k = 0; k < 3; k++) {
        Vehicle.Fr1.t_0[k] = 1 + k;
        Vehicle.Fr1.r_zyx[k] = 4 + k;
        Vehicle.Fr1.v_0[k] = 7 + k;
        Vehicle.Fr1.rv_zyx[k] = 10 + k;
        Vehicle.Fr1.a_0[k] = 13 + k;
        Vehicle.Fr1.ra_zyx[k] = 16 + k;
    }
    Vehicle.Steer.Ang = 19, Vehicle.Steer.Trq = 20, Vehicle.v = 21;
    Vehicle.Yaw = 22, Vehicle.YawRate = 23, Vehicle.YawAcc = 24;
    Vehicle.Roll = 25, Vehicle.RollVel = 26, Vehicle.RollAcc = 27;
    Vehicle.Pitch = 28, Vehicle.PitchVel = 29, Vehicle.PitchAcc = 30;
    Vehicle.sRoad = 31, Vehicle.tRoad = 32;
    Vehicle.PoI.GCS.Elev = 33, Vehicle.PoI.GCS.Lat = 34, Vehicle.PoI.GCS.Long = 35;
    tSimNet_VhclElm v{};
    v.nTrailer = 2;
    tSimNet_TrElm tr[SIMNET_MAX_TRAILERS]{};
    ASSERT_EQ(SimNet_Model.VhclGet(&v, tr), 0);
    const double got[] = {v.Fr1.t_0[0],    v.Fr1.t_0[1],    v.Fr1.t_0[2],    v.Fr1.r_zyx[0],  v.Fr1.r_zyx[1],
                          v.Fr1.r_zyx[2],  v.Fr1.v_0[0],    v.Fr1.v_0[1],    v.Fr1.v_0[2],    v.Fr1.rv_zyx[0],
                          v.Fr1.rv_zyx[1], v.Fr1.rv_zyx[2], v.Fr1.a_0[0],    v.Fr1.a_0[1],    v.Fr1.a_0[2],
                          v.Fr1.ra_zyx[0], v.Fr1.ra_zyx[1], v.Fr1.ra_zyx[2], v.SteerAng,      v.SteerTrq,
                          v.v,             v.Yaw,           v.YawRate,       v.YawAcc,        v.Roll,
                          v.RollVel,       v.RollAcc,       v.Pitch,         v.PitchVel,      v.PitchAcc,
                          v.sRoad,         v.tRoad,         v.PoI_GCS_Elev,  v.PoI_GCS_Lat,   v.PoI_GCS_Long};
    for (int i = 0; i < 35; i++)
        EXPECT_EQ(got[i], i + 1) << "quantity " << i;
    // The count is the test run's (set at its start), kept; a car without trailers fills no
    // trailer element.
    EXPECT_EQ(v.nTrailer, 2);
    EXPECT_EQ(tr[0].Fr1.t_0[0], 0);
    Vehicle = saved;
}

// A tractor with one semitrailer fills the first of its two trailer elements from the trailer's
// frame 1; the second stays as it was, and so does the angular acceleration (no quantity of the
// trailers).
TEST_F(SimNetHooksTest, ATractorWithOneSemitrailerFillsOneTrailerElement)
{
    const tTrailer saved = Trailer;
    const int savedN = Vehicle_nTrailer;
    tTrailer *const savedSlot = Trailer_List[0];
    Vehicle_nTrailer = 1;
    for (int k = 0; k < 3; k++) {
        Trailer.Fr1.t[k] = 1 + k;
        Trailer.Fr1.v[k] = 4 + k;
        Trailer.Fr1.a[k] = 7 + k;
        Trailer.Fr1.r_zyx[k] = 10 + k;
        Trailer.Fr1.rv_zyx[k] = 13 + k;
        Trailer.Fr1.alpha_0[k] = 99;
    }
    const struct {
        int count;    // the element's trailer count, from the test-run start
        bool present; // the trailer's record in Trailer_List
    } cases[] = {{1, true}, {2, true}, {1, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        SCOPED_TRACE(c.present);
        Trailer_List[0] = c.present ? &Trailer : nullptr;
        tSimNet_VhclElm v{};
        v.nTrailer = c.count;
        tSimNet_TrElm tr[SIMNET_MAX_TRAILERS]{};
        tr[0].Fr1.ra_zyx[1] = -3;
        tr[1].Fr1.t_0[0] = -7;
        ASSERT_EQ(SimNet_Model.VhclGet(&v, tr), 0);
        // An absent trailer leaves its element as it was (zero here).
        const int on = c.present ? 1 : 0;
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(tr[0].Fr1.t_0[k], on * (1 + k));
            EXPECT_EQ(tr[0].Fr1.v_0[k], on * (4 + k));
            EXPECT_EQ(tr[0].Fr1.a_0[k], on * (7 + k));
            EXPECT_EQ(tr[0].Fr1.r_zyx[k], on * (10 + k));
            EXPECT_EQ(tr[0].Fr1.rv_zyx[k], on * (13 + k));
        }
        EXPECT_EQ(tr[0].Fr1.ra_zyx[1], -3);
        EXPECT_EQ(tr[1].Fr1.t_0[0], -7) << "no second trailer: its element unchanged";
        EXPECT_EQ(v.nTrailer, c.count);
    }
    Trailer_List[0] = savedSlot;
    Vehicle_nTrailer = savedN;
    Trailer = saved;
}

// The master hands each light's mode, phase and time left; a slave takes them into its own
// lights of the same road, but only as many as it has and only codes a light can have.
TEST_F(SimNetHooksTest, TheLightsGoFromTheMastersRecordsIntoTheSlaves)
{
    const tTrfLight saved = TrfLight;
    tTrfLightObj lights[2]{};
    lights[0].Mode = TrfLightMode_Auto, lights[0].State = 1, lights[0].tRemain = 2.5;
    lights[1].Mode = TrfLightMode_Manual, lights[1].State = 3, lights[1].tRemain = 0.25;
    TrfLight.Obj = lights;
    TrfLight.nObj = 2;
    EXPECT_EQ(SimNet_Model.nLights(), 2);
    tSimNet_TLCtrlElm got[2]{};
    for (int i = 0; i < 2; i++)
        ASSERT_EQ(SimNet_Model.LightGet(i, &got[i]), 0);
    EXPECT_EQ(got[0].Mode, TrfLightMode_Auto);
    EXPECT_EQ(got[0].State, 1);
    EXPECT_EQ(got[0].tRemain, 2.5);
    EXPECT_EQ(got[1].Mode, TrfLightMode_Manual);
    EXPECT_EQ(got[1].State, 3);
    EXPECT_EQ(got[1].tRemain, 0.25);
    tSimNet_TLCtrlElm none{};
    EXPECT_EQ(SimNet_Model.LightGet(2, &none), -1);

    const struct {
        const char *what;
        tSimNet_TLCtrlElm in;
        bool taken;
    } cases[] = {{"a phase", {TrfLightMode_Manual, 4, 1.5}, true},
                 {"a phase beyond the last", {TrfLightMode_Auto, TrfLight_nPhases, 1.5}, false},
                 {"a negative phase", {TrfLightMode_Auto, -1, 1.5}, false},
                 {"an unknown mode", {2, 1, 1.5}, false},
                 {"no time", {TrfLightMode_Auto, 1, NAN}, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        lights[0].Mode = TrfLightMode_Auto, lights[0].State = 2, lights[0].tRemain = 9;
        // Three lights from the master, the slave has two: the third is left out.
        const tSimNet_TLCtrlElm in[3] = {c.in, {TrfLightMode_Auto, 0, 3}, {TrfLightMode_Manual, 1, 4}};
        SimNet_Obj.SetLights(3, in);
        EXPECT_EQ(lights[0].Mode, c.taken ? unsigned(c.in.Mode) : unsigned(TrfLightMode_Auto));
        EXPECT_EQ(lights[0].State, c.taken ? unsigned(c.in.State) : 2u);
        EXPECT_EQ(lights[0].tRemain, c.taken ? c.in.tRemain : 9);
        EXPECT_EQ(lights[1].Mode, unsigned(TrfLightMode_Auto));
        EXPECT_EQ(lights[1].State, 0u);
        EXPECT_EQ(lights[1].tRemain, 3);
    }
    EXPECT_EQ(TrfLight.nObj, 2);
    TrfLight = saved;
}

TEST_F(SimNetHooksTest, AnObjectPlacedIsReadBackAtItsPoseAndHandedWithItsMotion)
{
    EXPECT_EQ(SimNet_Model.nObjs(), 2);
    EXPECT_EQ(Traffic_DistSimCalc, &SimNet_Traffic_Calc);
    obj[1].Height = 1.5;
    obj[1].zOff = 0.25;
    tSimNetObj o{};
    ASSERT_EQ(SimNet_Obj.Read(1, &o), 0);
    EXPECT_EQ(o.h, 1.5);
    EXPECT_EQ(o.zOff, 0.25);
    // A quarter turn about z at (10, 20, 0), 1 m back and 0.5 m up in the object's own frame.
    tSimNet_MainPos p{};
    p.t_0[0] = 10, p.t_0[1] = 20;
    p.r_zyx[2] = M_PI / 2;
    SimNet_PlaceObj(&o, &p, -1, 0.5);
    o.State = 1;
    ASSERT_EQ(SimNet_Obj.Write(1, &o), 0);
    EXPECT_NEAR(obj[1].t_0[0], 10, 1e-12);
    EXPECT_NEAR(obj[1].t_0[1], 19, 1e-12);
    EXPECT_NEAR(obj[1].t_0[2], 0.5, 1e-12);
    EXPECT_NEAR(obj[1].r_zyx[2], M_PI / 2, 1e-12);
    EXPECT_NEAR(obj[1].RotMat[3], 1, 1e-12); // Rz(pi/2): x of the object along y of Fr0
    EXPECT_EQ(obj[1].State, 1);
    EXPECT_EQ(obj[0].t_0[1], 0) << "the other object untouched";

    for (int k = 0; k < 3; k++)
        obj[0].v_0[k] = 2 + k, obj[0].a_0[k] = 5 + k;
    obj[0].rxv = 8, obj[0].ryv = 9, obj[0].rzv = 10;
    tSimNet_MainPos h{};
    ASSERT_EQ(SimNet_Model.ObjGet(0, &h), 0);
    EXPECT_EQ(h.v_0[0], 2);
    EXPECT_EQ(h.v_0[2], 4);
    EXPECT_EQ(h.a_0[1], 6);
    EXPECT_EQ(h.rv_zyx[0], 8);
    EXPECT_EQ(h.rv_zyx[2], 10);

    // No such object: nothing read or written.
    EXPECT_EQ(SimNet_Obj.Read(2, &o), -1);
    EXPECT_EQ(SimNet_Obj.Write(-1, &o), -1);
    EXPECT_EQ(SimNet_Model.ObjGet(2, &h), -1);
    obj[1].TrfId = -1; // inactive
    EXPECT_EQ(SimNet_Obj.Read(1, &o), -1);
}

} // namespace
