// Tire and wheel numbering: constant tables of names and numbers, and the table of tire model
// handles by flat tire index. Lookups run on any thread; the handles are set at creation and
// deletion of the tires, never during the cycle.
#include "vehicle/records/TireNo.h"

#include "core/rt/SimCore.h"

namespace {

// Matches the seven values of tTireNoStyle; every name lookup below checks its style against it
// before indexing.
constexpr int nStyles = 7;

// Wheel styles 0..2 by tire number, axle styles 3..6 by axle index (tire number / 2).
const char *const VhclWheel[TireNo_nVhcl][3] = {
    {"fl", "FL", "front left"},    {"fr", "FR", "front right"},    {"rl", "RL", "rear left"},
    {"rr", "RR", "rear right"},    {"rl2", "RL2", "rear2 left"},   {"rr2", "RR2", "rear2 right"},
    {"fl2", "FL2", "front2 left"}, {"fr2", "FR2", "front2 right"}, {"rl3", "RL3", "rear3 left"},
    {"rr3", "RR3", "rear3 right"}, {"rl4", "RL4", "rear4 left"},   {"rr4", "RR4", "rear4 right"}};
const char *const VhclAxle[TireNo_nVhcl / 2][4] = {
    {"f", "F", "Susp Front", "SuspF"},    {"r", "R", "Susp Rear", "SuspR"},
    {"r2", "R2", "Susp Rear2", "SuspR2"}, {"f2", "F2", "Susp Front2", "SuspF2"},
    {"r3", "R3", "Susp Rear3", "SuspR3"}, {"r4", "R4", "Susp Rear4", "SuspR4"}};

// The middle axle carries numbers 4 and 5 although it lies between front and rear, so ascending
// trailer wheel numbers are not the order along the vehicle; Tire_TireNoSorted gives that order.
const char *const TrWheel[TireNo_nTrailerWheel][3] = {
    {"fl", "FL", "front left"}, {"fr", "FR", "front right"}, {"rl", "RL", "rear left"},
    {"rr", "RR", "rear right"}, {"ml", "ML", "middle left"}, {"mr", "MR", "middle right"}};
const char *const TrAxle[TireNo_nTrailerWheel / 2][4] = {{"f", "F", "Susp Front", "SuspF"},
                                                         {"r", "R", "Susp Rear", "SuspR"},
                                                         {"m", "M", "Susp Middle", "SuspM"}};

// A motorcycle wheel is an axle of its own, so one row holds all seven styles. The halving in
// wheelName would put wheels 0 and 1 on the same axle.
const char *const MCWheel[2][nStyles] = {{"f", "F", "front", "f", "F", "Susp Front", "SuspF"},
                                         {"r", "R", "rear", "r", "R", "Susp Rear", "SuspR"}};

// Rear-axle display remapping: code and the tire number shown for each displayed tire number.
struct RearAxleMap {
    int code;
    int tireNo[TireNo_nVhcl];
};
// Each row is a permutation of 0..11 that leaves 0, 1, 6 and 7, the front axles' tires, in place.
// With code 24, tire 2 shows as 4 and tire 4 as 10, while 8 and 10 take the numbers 2 and 8.
const RearAxleMap RearAxleMaps[] = {{13, {0, 1, 2, 3, 8, 9, 6, 7, 4, 5, 10, 11}},
                                    {14, {0, 1, 2, 3, 10, 11, 6, 7, 4, 5, 8, 9}},
                                    {23, {0, 1, 4, 5, 8, 9, 6, 7, 2, 3, 10, 11}},
                                    {24, {0, 1, 4, 5, 10, 11, 6, 7, 2, 3, 8, 9}},
                                    {34, {0, 1, 8, 9, 10, 11, 6, 7, 2, 3, 4, 5}}};

// Static storage starts zeroed, so a slot reads as null until Tire_SetHandle fills it. The table
// stores bare pointers and deletes nothing.
void *Handles[2][TireNo_nFlat]; // main and twin tires by flat index

// N comes from the wheel table, and an axle table without exactly N / 2 rows does not compile.
// Left and right wheels of an axle are neighbouring numbers, so no / 2 is the axle row: number 5
// with style 6 reads axle[2][3], "SuspR2" for the vehicle.
template <int N>
const char *wheelName(const char *const (&wheel)[N][3], const char *const (&axle)[N / 2][4], int no,
                      int style)
{
    if (no < 0 || no >= N || style < 0 || style >= nStyles) return "";
    return style < 3 ? wheel[no][style] : axle[no / 2][style - 3];
}

} // namespace

// ---- names ----

const char *Vehicle_WheelPos_Vehicle(int tireNo, int style)
{
    return wheelName(VhclWheel, VhclAxle, tireNo, style);
}

const char *Vehicle_WheelPos_Trailer(int wheelNo, int style)
{
    return wheelName(TrWheel, TrAxle, wheelNo, style);
}

const char *Vehicle_WheelPos_MC(int wheelNo, int style)
{
    if (wheelNo < 0 || wheelNo > 1 || style < 0 || style >= nStyles) return "";
    return MCWheel[wheelNo][style];
}

const char *Vehicle_TireNo_StrGen(int vhclClass, int wheelNo, int style)
{
    // Tested first because the motorcycle's class lies within the range that the last return
    // treats as a vehicle. The unsigned cast in the next test turns a negative class into a large
    // number, which therefore gets trailer names.
    if (vhclClass == VhclClass_MCycle) return Vehicle_WheelPos_MC(wheelNo, style);
    if (unsigned(vhclClass) > VhclClass_Truck) return Vehicle_WheelPos_Trailer(wheelNo, style);
    return Vehicle_WheelPos_Vehicle(wheelNo, style);
}

const char *Vehicle_TireNoAbs_StrGen(int vhclClass, int tireNoAbs, int style)
{
    // Only the wheel part of the number counts here; the caller's class picks the table, even for
    // a number of 1000 or more.
    return Vehicle_TireNo_StrGen(vhclClass, Tire_TireNo(tireNoAbs), style);
}

const char *Tire_TireNo_StrGen(int tireNoAbs, int style)
{
    if (tireNoAbs < 0) return "";
    if (tireNoAbs >= 1000) return Vehicle_WheelPos_Trailer(tireNoAbs % 1000, style);
    return Vehicle_TireNo_StrGen(SimCore.VhclClass, tireNoAbs, style);
}

const char *Vehicle_TireNo_StrC(int vhclClass, int wheelNo)
{
    if (vhclClass == VhclClass_MCycle) return wheelNo == 0 ? "F" : wheelNo == 1 ? "R" : "";
    return Vehicle_TireNo_StrGen(vhclClass, wheelNo, TireNoStyle_WheelUC);
}

const char *Vehicle_TireNo_Str(int wheelNo)
{
    return Vehicle_TireNo_StrC(SimCore.VhclClass, wheelNo);
}

const char *Trailer_TireNo_Str(int wheelNo)
{
    return Vehicle_WheelPos_Trailer(wheelNo, TireNoStyle_WheelUC);
}

const char *Tire_TireNo_Str(int tireNoAbs)
{
    if (tireNoAbs < 0) return "";
    if (tireNoAbs >= 1000) return Trailer_TireNo_Str(tireNoAbs % 1000);
    return Vehicle_TireNo_StrC(SimCore.VhclClass, tireNoAbs);
}

// ---- number conversions ----

int Tire_TireNo(int tireNoAbs)
{
    // The sign is tested first because % keeps it in C++: -1003 % 1000 is -3, not the -1 that
    // stands for no tire.
    return tireNoAbs < 0 ? -1 : tireNoAbs % 1000;
}

int TireNo_VhclClass_Id(int tireNoAbs)
{
    return tireNoAbs < 0 ? -1 : tireNoAbs < 1000 ? 0 : VhclClass_Trailer;
}

int Tire_No2VhclNo(int tireNoAbs)
{
    // Trailer indices start at 0, so 1003 gives 0 just as vehicle tire 3 does. TireNo_VhclClass_Id
    // tells the two apart.
    return tireNoAbs < 0 ? -1 : tireNoAbs < 1000 ? 0 : tireNoAbs / 1000 - 1;
}

int Tire_No2WheelPos(int tireNoAbs)
{
    if (tireNoAbs < 0) return -1;
    // Numbers from 12 to 999 belong to no wheel.
    if (tireNoAbs < 1000) return tireNoAbs < TireNo_nVhcl ? tireNoAbs : -1;
    int w = tireNoAbs % 1000;
    return w < TireNo_nTrailerWheel ? w : -1;
}

// Inverse of the splitting functions above: trailer index 2 and wheel 3 give 3 + 2000 + 1000 =
// 3003. The wheel number is not checked here.
int Tire_TireId(int vhclClass, int vhclNo, int wheelNo)
{
    if (vhclNo < 0) return -1;
    if (vhclClass >= VhclClass_Generic && vhclClass <= VhclClass_Truck)
        return wheelNo + 1000 * vhclNo;
    if (vhclClass == VhclClass_Trailer) return wheelNo + 1000 * vhclNo + 1000;
    return -1;
}

int Tire_TireNoGlobal(int tireNoAbs)
{
    if (tireNoAbs < 0) return -1;
    if (tireNoAbs < 1000) return tireNoAbs < TireNo_nVhcl ? tireNoAbs : -1;
    int w = tireNoAbs % 1000;
    if (w >= TireNo_nTrailerWheel) return -1;
    // Trailer tires follow the twelve vehicle tires: 1000 gives 6 + 6 + 0 = 12 and 20005 gives 120
    // + 6 + 5 = 131, the last slot. The trailer number has no upper limit here, so a caller that
    // indexes a table must check the result.
    return TireNo_nTrailerWheel * (tireNoAbs / 1000) + TireNo_nTrailerWheel + w; // 6 (k+1) + 6 + w
}

int Tire_MainTireNo(int tireNo)
{
    static const int main[TireNo_nVhcl] = {0, 1, 2, 3, 2, 3, 0, 1, 2, 3, 2, 3};
    return tireNo >= 0 && tireNo < TireNo_nVhcl ? main[tireNo] : tireNo;
}

int Tire_TireNoSorted(int vhclClass, int nWheels, int pos)
{
    if (vhclClass == VhclClass_Trailer) {
        static const int order[4] = {4, 5, 2, 3}; // the middle axle lies ahead of the rear one
        return nWheels > 4 && pos >= 2 && pos <= 5 ? order[pos - 2] : pos;
    }
    // Applies only beyond six wheels, when the second front axle exists: with eight, positions
    // 0..7 give 0, 1, 6, 7, 2, 3, 4, 5. Later positions map to themselves.
    static const int order[6] = {6, 7, 2, 3, 4, 5}; // the second front axle ahead of the rear
    return nWheels > 6 && pos >= 2 && pos <= 7 ? order[pos - 2] : pos;
}

// Gives the tire ahead on the same side, or -1 for the first axle and unknown numbers. The axle
// limits must agree with the wheel limits in Tire_TireNoSorted: on four axles, 4 leads to 2, then
// 6, then 0.
int Tire_PrecTireNo(int vhclClass, int nAxles, int tireNo)
{
    if (vhclClass == VhclClass_MCycle) return -1;
    if (vhclClass == VhclClass_Trailer) {
        switch (tireNo) {
        case 2:
            return nAxles >= 3 ? 4 : 0;
        case 3:
            return nAxles >= 3 ? 5 : 1;
        case 4:
            return 0;
        case 5:
            return 1;
        default:
            return -1;
        }
    }
    switch (tireNo) {
    case 2:
        return nAxles >= 4 ? 6 : 0;
    case 3:
        return nAxles >= 4 ? 7 : 1;
    case 4:
        return 2;
    case 5:
        return 3;
    case 6:
        return 0;
    case 7:
        return 1;
    case 8:
        return 4;
    case 9:
        return 5;
    case 10:
        return 8;
    case 11:
        return 9;
    default:
        return -1;
    }
}

int Hack_RearAxles4Movie(int tireNo, int code)
{
    if (tireNo < 0 || tireNo >= TireNo_nVhcl) return tireNo;
    for (const RearAxleMap &m : RearAxleMaps)
        if (m.code == code) return m.tireNo[tireNo];
    return tireNo;
}

// ---- tire model handles ----

void Tire_SetHandle(int tireNoAbs, int twin, void *handle)
{
    int i = Tire_TireNoGlobal(tireNoAbs);
    // The upper check is needed because 21000 yields index 132, one past the table. Any nonzero
    // twin selects the second row.
    if (i >= 0 && i < TireNo_nFlat) Handles[twin != 0][i] = handle;
}

void *Tire_GetHandle(int tireNoAbs, int twin)
{
    int i = Tire_TireNoGlobal(tireNoAbs);
    return i >= 0 && i < TireNo_nFlat ? Handles[twin != 0][i] : nullptr;
}

void Tire_ClearHandle(const void *handle)
{
    if (handle == nullptr) return;
    // The scan goes on after a match, since the same handle may sit in several slots.
    for (auto &table : Handles)
        for (void *&h : table)
            if (h == handle) h = nullptr;
}

void Tire_ClearHandles(void)
{
    for (auto &table : Handles)
        for (void *&h : table) h = nullptr;
}
