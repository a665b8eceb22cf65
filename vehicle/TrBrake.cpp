// Trailer brakes: their life cycle as the vehicle hooks call it. No trailer brake exists yet: the
// brake list keeps its static first entry, reset to the brake defaults, so the main cycle can
// always feed it.
#include "vehicle/TrBrake.h"

tBrake *TrBrake_List[20];
int TrBrakeDisabled;

namespace {

tBrake TrBrake; // entry 0 of the list

void resetTrBrake()
{
    TrBrake = tBrake{};
    for (double &t : TrBrake.Trq_DriveSrc_trg) t = -99999.0;
    for (tBrake *&b : TrBrake_List) b = nullptr;
    TrBrake_List[0] = &TrBrake;
}

} // namespace

int TrBrake_Init(void)
{
    TrBrakeDisabled = 0;
    resetTrBrake();
    return 0;
}

int TrBrake_DeclQuants(void)
{
    return 0;
}
int TrBrake_New(void)
{
    return 0;
}
int TrBrake_Calc(double)
{
    return 0;
}

int TrBrake_Delete(void)
{
    resetTrBrake();
    return 0;
}

int TrBrake_Cleanup(void)
{
    return TrBrake_Delete();
}
