// The pointers to the body equations of the chosen variant. Set at the test-run start, read by
// the cycle; nothing here allocates.
#include "vehicle/generated/Vhcl_MV.h"

#include <cstring>

// Routes the vehicle body calculations through four function pointers that are switched together,
// so kinematics, dynamics, rotation and logging come from the same variant. They start out on Car
// and are therefore callable before any selection; a later choice looks the name up in a constant
// table and copies that row.
void (*Vhcl_MV_Kin_Calc)(void) = Vhcl_Car_MV_Kin_Calc;
void (*Vhcl_MV_Dyn_Calc)(void) = Vhcl_Car_MV_Dyn_Calc;
void (*Vhcl_MV_Fr1_Tr2Fr0_Calc)(void) = Vhcl_Car_MV_Fr1_Tr2Fr0_Calc;
void (*Vhcl_Log_AnB)(const char *label) = Vhcl_Car_Log_AnB;

void Vhcl_MV_SetFcns_Car(void)
{
    Vhcl_MV_Kin_Calc = Vhcl_Car_MV_Kin_Calc;
    Vhcl_MV_Dyn_Calc = Vhcl_Car_MV_Dyn_Calc;
    Vhcl_MV_Fr1_Tr2Fr0_Calc = Vhcl_Car_MV_Fr1_Tr2Fr0_Calc;
    Vhcl_Log_AnB = Vhcl_Car_Log_AnB;
}

namespace {

struct tVariant {
    const char *Name;
    void (*Kin)(void), (*Dyn)(void), (*Rot)(void);
    void (*Log)(const char *);
};
// Builds a row from one token: Car3Axle yields the string "Car3Axle" and functions such as
// Vhcl_Car3Axle_MV_Kin_Calc, so name and functions cannot disagree. The order must match
// tVariant's members.
#define MV_VARIANT(n)                                                                              \
    {                                                                                              \
#n, Vhcl_##n##_MV_Kin_Calc, Vhcl_##n##_MV_Dyn_Calc, Vhcl_##n##_MV_Fr1_Tr2Fr0_Calc,         \
            Vhcl_##n##_Log_AnB                                                                     \
    }
const tVariant Variants[] = {
    MV_VARIANT(Car),          MV_VARIANT(CarFrcCplf),   MV_VARIANT(CarFrcCplr),
    MV_VARIANT(CarFrcCpl),    MV_VARIANT(CarCab),       MV_VARIANT(CarEng),
    MV_VARIANT(CarFlex),      MV_VARIANT(CarFlexCab),   MV_VARIANT(CarFlexEng),
    MV_VARIANT(Car3Axle),     MV_VARIANT(Car3AxleFlex), MV_VARIANT(Car4Axle),
    MV_VARIANT(Car4AxleFlex), MV_VARIANT(Car5Axle),     MV_VARIANT(Car5AxleFlex),
    MV_VARIANT(Car6Axle),     MV_VARIANT(Car6AxleFlex)};
#undef MV_VARIANT

} // namespace

int Vhcl_MV_SetFcns(const char *name)
{
    for (const tVariant &v : Variants) {
        // The match is exact and case-sensitive: "car" finds nothing. The name must not be null,
        // since strcmp reads it.
        if (strcmp(v.Name, name) != 0) continue;
        Vhcl_MV_Kin_Calc = v.Kin;
        Vhcl_MV_Dyn_Calc = v.Dyn;
        Vhcl_MV_Fr1_Tr2Fr0_Calc = v.Rot;
        Vhcl_Log_AnB = v.Log;
        return 0;
    }
    return -1;
}
