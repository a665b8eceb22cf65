// The light logic: lamps from the control elements with and without ignition, the indicator's
// blinking (lit 0.65 s of each 1.3 s period, at least three periods after a touch of the
// lever, side changes and the hazard's phase), custom rhythms, the bitmask and the limits.
#include "driver/maneuver/Lights.h"

#include "core/rt/SimCore.h"
#include "infofile/Info.h"

#include "tests/driver/maneuver/Driver_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class LightsTest : public LogLinesFixture {
  protected:
    tLights *L = nullptr;
    double SavedTime = 0, SavedDt = 0;

    void SetUp() override
    {
        LogLinesFixture::SetUp();
        SavedTime = SimCore.Time;
        SavedDt = SimCore.DeltaT;
        SimCore.Time = 0;
        SimCore.DeltaT = 0.001;
        L = Lights_Create("Test");
        ASSERT_NE(L, nullptr);
        Lights_Set_CtrlElem_Ignition(L, 1);
    }
    void TearDown() override
    {
        Lights_Delete(L);
        SimCore.Time = SavedTime;
        SimCore.DeltaT = SavedDt;
        LogLinesFixture::TearDown();
    }
    // Evaluates at time t.
    void at(double t)
    {
        SimCore.Time = t;
        Lights_Eval(L);
    }
};

TEST_F(LightsTest, LampsFromTheControlElements)
{
    Lights_Set_CtrlElem_MainLight(L, 3);
    at(0);
    EXPECT_EQ(L->LowBeam, 1); // 3 is low beam like 2
    EXPECT_EQ(L->Daytime, 0);
    Lights_Set_CtrlElem_MainLight(L, 1);
    at(0);
    EXPECT_EQ(L->ParkL + L->ParkR, 2);
    EXPECT_EQ(L->LowBeam, 0);
    Lights_Set_CtrlElem_MainLight(L, 0);
    Lights_Set_CtrlElem_HighBeam(L, 1);
    Lights_Set_CtrlElem_FogFront(L, 1);
    Lights_Set_CtrlElem_FogRear(L, 1);
    at(0);
    EXPECT_EQ(L->Daytime, 1);
    EXPECT_EQ(L->HighBeam, 1);
    EXPECT_EQ(L->FogFrontL + L->FogFrontR + L->FogRear, 3);
    // Ignition off: no low beam, the lever gives the parking light of its side.
    Lights_Set_CtrlElem_MainLight(L, 2);
    Lights_Set_CtrlElem_Ignition(L, 0);
    Lights_Set_CtrlElem_Indicator(L, 1);
    at(0);
    EXPECT_EQ(L->LowBeam, 0);
    EXPECT_EQ(L->ParkL, 1);
    EXPECT_EQ(L->ParkR, 0);
    EXPECT_EQ(L->IndL, 0);
    // Brake and reverse are the owner's: the evaluation keeps them.
    Lights_Set_LightElem_Brake(L, 1);
    at(0);
    EXPECT_EQ(L->Brake, 1);
    // Limits.
    Lights_Set_LightElem_IndL(L, 5);
    EXPECT_EQ(L->IndL, 2);
    Lights_Set_CtrlElem_MainLight(L, -1);
    EXPECT_EQ(Lights_Get_CtrlElem_MainLight(L), 0);
    EXPECT_EQ(Lights_Get_CtrlElem_Indicator(nullptr), 0);
    Lights_Eval(nullptr);
}

TEST_F(LightsTest, IndicatorBlinksAtLeastThreePeriods)
{
    // The lever at left for one cycle at t = 10 s.
    Lights_Set_CtrlElem_Indicator(L, 1);
    at(10.0);
    EXPECT_EQ(L->IndL, 2);
    Lights_Set_CtrlElem_Indicator(L, 0);
    const struct {
        double t;
        int indL;
    } seq[] = {{10.649, 2}, {10.651, 1}, {11.299, 1}, {11.301, 2}, {13.249, 2},
               {13.251, 1}, {13.899, 1}, {13.901, 0}, {15.0, 0}};
    for (const auto &s : seq) {
        at(s.t);
        EXPECT_EQ(L->IndL, s.indL) << s.t;
        EXPECT_EQ(L->IndR, 0) << s.t;
    }
    // Left, then right: the right lamp starts lit at once, the left one goes dark.
    Lights_Set_CtrlElem_Indicator(L, 1);
    at(20.0);
    at(20.3);
    Lights_Set_CtrlElem_Indicator(L, -1);
    at(20.4);
    EXPECT_EQ(L->IndR, 2);
    EXPECT_EQ(L->IndL, 0);
    // Hazard: both lamps in one phase; its end with the lever at left keeps that phase.
    Lights_Set_CtrlElem_Hazard(L, 1);
    at(20.5);
    EXPECT_EQ(L->IndL, L->IndR);
    Lights_Set_CtrlElem_Hazard(L, 0);
    Lights_Set_CtrlElem_Indicator(L, 1);
    at(21.0); // 0.6 s into the phase begun at 20.4: still lit
    EXPECT_EQ(L->IndL, 2);
    at(21.1);
    EXPECT_EQ(L->IndL, 1);
    EXPECT_EQ(L->IndR, 0);
}

TEST_F(LightsTest, CustomRhythmsAndBitmask)
{
    tInfo *inf = InfoNew();
    InfoSetStr(inf, "Lights.Custom.0", "0 0.5 1.0");
    InfoSetStr(inf, "Lights.Custom.1", "0 0.5");
    InfoSetStr(inf, "Lights.Custom.2", "0.3");
    InfoSetStr(inf, "Lights.Custom.3", "0 1");
    Lights_Create_Custom(L, inf, "");
    InfoDelete(inf);
    EXPECT_EQ(Lights_Get_nCustom(L), 2); // the single stamp disables it and the one after
    EXPECT_EQ(Lines, std::vector<std::string>{
                         "W1: Error in custom light 2 flash rhythm: at least two time stamps for "
                         "rhythm necessary. Custom light 2 and subsequent custom lights will be "
                         "disabled"});
    Lights_Set_CtrlElem_Custom(L, 0, 1);
    Lights_Set_CtrlElem_Custom(L, 1, 1);
    const struct {
        double t;
        int out0;
    } seq[] = {{0.0, 1}, {0.498, 1}, {0.5, 0}, {0.998, 0}, {1.0, 1}, {1.5, 0}};
    int k = 0;
    for (int i = 0; i <= 1500; i++) {
        at(i * 0.001);
        if (k < 6 && std::fabs(i * 0.001 - seq[k].t) < 1e-9) {
            EXPECT_EQ(L->Custom[0].Out, seq[k].out0) << seq[k].t;
            EXPECT_EQ(L->Custom[1].Out, 1) << seq[k].t; // two stamps: lit for good
            k++;
        }
    }
    EXPECT_EQ(k, 6);
    // Bitmask: the elements' bits (the daytime light of the last evaluation among them) and the
    // custom lights from bit 31 down.
    Lights_Set_LightElem_LowBeam(L, 1);
    Lights_Set_LightElem_IndR(L, 2);
    Lights_Set_LightElem_Reverse(L, 1);
    Lights_Set_LightElem_IndL(L, 1); // dark half: no bit
    Lights_Eval_Lights2Bitmask(L);
    const unsigned custom = (L->Custom[0].Out ? 1u << 31 : 0) | (1u << 30);
    EXPECT_EQ(Lights_Get_Bitmask(L), (1u << 0) | (1u << 2) | (1u << 6) | (1u << 11) | custom);

    tLights *copy = Lights_Create("Copy");
    Lights_Create_Custom_CopyFromObj(L, copy);
    EXPECT_EQ(Lights_Get_nCustom(copy), 2);
    EXPECT_EQ(copy->Custom[0].nStamps, 3);
    Lights_CopyCtrlElemCustom(L, copy);
    EXPECT_EQ(Lights_Get_CtrlElem_Custom(copy, 1), 1);
    EXPECT_EQ(Lights_Get_CtrlElem_Custom(copy, 4), -1);
    Lights_Delete(copy);
}

} // namespace
