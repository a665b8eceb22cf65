// Tire and wheel numbering: names by number and style, the conversions between global, wheel
// and flat tire numbers, the geometric order, the preceding and main wheels, the rear-axle
// remapping of the visualisation and the tire handle table.
#include "core/rt/SimCore.h"
#include "vehicle/records/TireNo.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TireNo, VehicleNamesInEveryStyle)
{
    struct {
        int tireNo;
        const char *names[7]; // styles 0..6
    } const cases[] = {
        {0, {"fl", "FL", "front left", "f", "F", "Susp Front", "SuspF"}},
        {1, {"fr", "FR", "front right", "f", "F", "Susp Front", "SuspF"}},
        {2, {"rl", "RL", "rear left", "r", "R", "Susp Rear", "SuspR"}},
        {3, {"rr", "RR", "rear right", "r", "R", "Susp Rear", "SuspR"}},
        {4, {"rl2", "RL2", "rear2 left", "r2", "R2", "Susp Rear2", "SuspR2"}},
        {5, {"rr2", "RR2", "rear2 right", "r2", "R2", "Susp Rear2", "SuspR2"}},
        {6, {"fl2", "FL2", "front2 left", "f2", "F2", "Susp Front2", "SuspF2"}},
        {7, {"fr2", "FR2", "front2 right", "f2", "F2", "Susp Front2", "SuspF2"}},
        {8, {"rl3", "RL3", "rear3 left", "r3", "R3", "Susp Rear3", "SuspR3"}},
        {9, {"rr3", "RR3", "rear3 right", "r3", "R3", "Susp Rear3", "SuspR3"}},
        {10, {"rl4", "RL4", "rear4 left", "r4", "R4", "Susp Rear4", "SuspR4"}},
        {11, {"rr4", "RR4", "rear4 right", "r4", "R4", "Susp Rear4", "SuspR4"}},
    };
    for (const auto &c : cases)
        for (int style = 0; style < 7; style++)
            EXPECT_STREQ(Vehicle_WheelPos_Vehicle(c.tireNo, style), c.names[style])
                << c.tireNo << " style " << style;
    for (int bad : {-1, 12}) EXPECT_STREQ(Vehicle_WheelPos_Vehicle(bad, 1), "");
    EXPECT_STREQ(Vehicle_WheelPos_Vehicle(0, 7), "");
    EXPECT_STREQ(Vehicle_WheelPos_Vehicle(0, -1), "");
}

TEST(TireNo, TrailerAndMotorcycleNames)
{
    const char *const trailer[6][7] = {
        {"fl", "FL", "front left", "f", "F", "Susp Front", "SuspF"},
        {"fr", "FR", "front right", "f", "F", "Susp Front", "SuspF"},
        {"rl", "RL", "rear left", "r", "R", "Susp Rear", "SuspR"},
        {"rr", "RR", "rear right", "r", "R", "Susp Rear", "SuspR"},
        {"ml", "ML", "middle left", "m", "M", "Susp Middle", "SuspM"},
        {"mr", "MR", "middle right", "m", "M", "Susp Middle", "SuspM"}};
    const char *const mc[2][7] = {{"f", "F", "front", "f", "F", "Susp Front", "SuspF"},
                                  {"r", "R", "rear", "r", "R", "Susp Rear", "SuspR"}};
    for (int w = 0; w < 6; w++)
        for (int s = 0; s < 7; s++) {
            EXPECT_STREQ(Vehicle_WheelPos_Trailer(w, s), trailer[w][s]) << w << " " << s;
            EXPECT_STREQ(Vehicle_TireNo_StrGen(VhclClass_Trailer, w, s), trailer[w][s]);
            EXPECT_STREQ(Vehicle_TireNo_StrGen(-1, w, s), trailer[w][s]); // unsigned above 3
        }
    for (int w = 0; w < 2; w++)
        for (int s = 0; s < 7; s++) {
            EXPECT_STREQ(Vehicle_WheelPos_MC(w, s), mc[w][s]);
            EXPECT_STREQ(Vehicle_TireNo_StrGen(VhclClass_MCycle, w, s), mc[w][s]);
        }
    EXPECT_STREQ(Vehicle_WheelPos_Trailer(6, 0), "");
    EXPECT_STREQ(Vehicle_WheelPos_MC(2, 0), "");
    EXPECT_STREQ(Vehicle_TireNo_StrC(VhclClass_MCycle, 2), "");
    EXPECT_STREQ(Vehicle_TireNo_StrC(VhclClass_Truck, 7), "FR2");
    EXPECT_STREQ(Trailer_TireNo_Str(4), "ML");
    EXPECT_STREQ(Vehicle_TireNoAbs_StrGen(VhclClass_Trailer, 2005, 2), "middle right");
    EXPECT_STREQ(Vehicle_TireNoAbs_StrGen(VhclClass_Car, -3, 1), "");
}

TEST(TireNo, GlobalNumberNamesFollowTheCoreClass)
{
    const int saved = SimCore.VhclClass;
    struct {
        int vhclClass, tireNoAbs;
        const char *str, *gen2; // Tire_TireNo_Str, Tire_TireNo_StrGen style 2
    } const cases[] = {
        {VhclClass_Car, 6, "FL2", "front2 left"},
        {VhclClass_MCycle, 1, "R", "rear"},
        {VhclClass_MCycle, 2, "", ""},
        {VhclClass_Trailer, 4, "ML", "middle left"},
        {VhclClass_Car, 1005, "MR", "middle right"},
        {VhclClass_Car, -1, "", ""},
    };
    for (const auto &c : cases) {
        SimCore.VhclClass = c.vhclClass;
        EXPECT_STREQ(Tire_TireNo_Str(c.tireNoAbs), c.str) << c.tireNoAbs;
        EXPECT_STREQ(Tire_TireNo_StrGen(c.tireNoAbs, 2), c.gen2) << c.tireNoAbs;
    }
    SimCore.VhclClass = VhclClass_MCycle;
    EXPECT_STREQ(Vehicle_TireNo_Str(0), "F");
    SimCore.VhclClass = saved;
}

TEST(TireNo, NumberConversions)
{
    struct {
        int abs, wheel, cls, vhclNo, pos, flat;
    } const cases[] = {
        {-1, -1, -1, -1, -1, -1}, {0, 0, 0, 0, 0, 0},        {3, 3, 0, 0, 3, 3},
        {11, 11, 0, 0, 11, 11},   {12, 12, 0, 0, -1, -1},    {999, 999, 0, 0, -1, -1},
        {1000, 0, 4, 0, 0, 12},   {1003, 3, 4, 0, 3, 15},    {1006, 6, 4, 0, -1, -1},
        {3003, 3, 4, 2, 3, 27},   {20005, 5, 4, 19, 5, 131}, {21000, 0, 4, 20, 0, 132},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Tire_TireNo(c.abs), c.wheel) << c.abs;
        EXPECT_EQ(TireNo_VhclClass_Id(c.abs), c.cls) << c.abs;
        EXPECT_EQ(Tire_No2VhclNo(c.abs), c.vhclNo) << c.abs;
        EXPECT_EQ(Tire_No2WheelPos(c.abs), c.pos) << c.abs;
        EXPECT_EQ(Tire_TireNoGlobal(c.abs), c.flat) << c.abs;
    }
    EXPECT_EQ(Tire_TireId(VhclClass_Trailer, 2, 3), 3003);
    EXPECT_EQ(Tire_TireId(VhclClass_Car, 0, 11), 11);
    EXPECT_EQ(Tire_TireId(VhclClass_Generic, 1, 2), 1002);
    EXPECT_EQ(Tire_TireId(5, 0, 1), -1);
    EXPECT_EQ(Tire_TireId(VhclClass_Car, -1, 1), -1);
}

TEST(TireNo, MainPrecedingAndSortedWheels)
{
    const int main[12] = {0, 1, 2, 3, 2, 3, 0, 1, 2, 3, 2, 3};
    for (int i = 0; i < 12; i++) EXPECT_EQ(Tire_MainTireNo(i), main[i]) << i;
    EXPECT_EQ(Tire_MainTireNo(13), 13);
    EXPECT_EQ(Tire_MainTireNo(-2), -2);

    // Vehicle, 3 and 4 axles; trailer 2 and 3 axles.
    const int prec3[12] = {-1, -1, 0, 1, 2, 3, 0, 1, 4, 5, 8, 9};
    const int prec4[12] = {-1, -1, 6, 7, 2, 3, 0, 1, 4, 5, 8, 9};
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(Tire_PrecTireNo(VhclClass_Truck, 3, i), prec3[i]) << i;
        EXPECT_EQ(Tire_PrecTireNo(VhclClass_Truck, 4, i), prec4[i]) << i;
        EXPECT_EQ(Tire_PrecTireNo(VhclClass_MCycle, 2, i), -1);
    }
    const int trPrec2[6] = {-1, -1, 0, 1, 0, 1}, trPrec3[6] = {-1, -1, 4, 5, 0, 1};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(Tire_PrecTireNo(VhclClass_Trailer, 2, i), trPrec2[i]) << i;
        EXPECT_EQ(Tire_PrecTireNo(VhclClass_Trailer, 3, i), trPrec3[i]) << i;
    }

    auto order = [](int cls, int n) {
        std::string s;
        for (int p = 0; p < n; p++)
            s += std::string(Vehicle_TireNo_StrGen(cls, Tire_TireNoSorted(cls, n, p), 1)) + " ";
        return s;
    };
    EXPECT_EQ(order(VhclClass_Trailer, 4), "FL FR RL RR ");
    EXPECT_EQ(order(VhclClass_Trailer, 6), "FL FR ML MR RL RR ");
    EXPECT_EQ(order(VhclClass_Truck, 6), "FL FR RL RR RL2 RR2 ");
    EXPECT_EQ(order(VhclClass_Truck, 12), "FL FR FL2 FR2 RL RR RL2 RR2 RL3 RR3 RL4 RR4 ");
}

TEST(TireNo, RearAxleDisplayRemapping)
{
    struct {
        int code;
        int shown[12];
    } const cases[] = {
        {13, {0, 1, 2, 3, 8, 9, 6, 7, 4, 5, 10, 11}}, {14, {0, 1, 2, 3, 10, 11, 6, 7, 4, 5, 8, 9}},
        {23, {0, 1, 4, 5, 8, 9, 6, 7, 2, 3, 10, 11}}, {24, {0, 1, 4, 5, 10, 11, 6, 7, 2, 3, 8, 9}},
        {34, {0, 1, 8, 9, 10, 11, 6, 7, 2, 3, 4, 5}}, {0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    };
    for (const auto &c : cases)
        for (int i = 0; i < 12; i++)
            EXPECT_EQ(Hack_RearAxles4Movie(i, c.code), c.shown[i]) << c.code;
}

TEST(TireNo, HandlesByFlatIndexMainAndTwin)
{
    int a, b, c;
    Tire_SetHandle(3, 0, &a);
    Tire_SetHandle(3, 1, &b);
    Tire_SetHandle(20005, 0, &c);
    Tire_SetHandle(21000, 0, &c); // no slot
    Tire_SetHandle(12, 0, &c);    // no slot
    EXPECT_EQ(Tire_GetHandle(3, 0), &a);
    EXPECT_EQ(Tire_GetHandle(3, 1), &b);
    EXPECT_EQ(Tire_GetHandle(20005, 0), &c);
    EXPECT_EQ(Tire_GetHandle(20005, 1), nullptr);
    EXPECT_EQ(Tire_GetHandle(21000, 0), nullptr);
    EXPECT_EQ(Tire_GetHandle(12, 0), nullptr);
    EXPECT_EQ(Tire_GetHandle(2, 0), nullptr);
    Tire_ClearHandles();
    EXPECT_EQ(Tire_GetHandle(3, 0), nullptr);
    EXPECT_EQ(Tire_GetHandle(20005, 0), nullptr);
}

} // namespace
