// Trailers and their brakes: their life cycle as the vehicle hooks call it. No trailer model
// exists yet: the calls succeed without attaching anything. The brake list keeps its static
// first entry, reset to the brake defaults, so the main cycle can always feed it.
#include "vehicle/Trailer.h"

#include "vehicle/TrBrake.h"
#include "vehicle/trailer/TrailerData.h"

tTrailer Trailer;
tTrailer *Trailer_List[Trailer_nMax];
tTrailerData trailer;
tTrailerData *trailer_list[Trailer_nMax];
tSuspExtFrcs *TrSusp_Ext_List[Trailer_nMax];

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

int Trailer_Init(void)
{
    return 0;
}
int Trailer_DeclQuants(void)
{
    return 0;
}
int Trailer_New(void)
{
    return 0;
}
int Trailer_SoftNew(void)
{
    return 0;
}
int Trailer_Calc(double)
{
    return 0;
}
int Trailer_StaticCond_Calc(void)
{
    return 0;
}
int CarAndTrailer_StaticCond_Calc(void)
{
    return 0;
}
int Trailer_ModelCheck_BeforePre(tInfo *)
{
    return 0;
}
int Trailer_ModelCheck_AfterPre(tInfo *)
{
    return 0;
}
int Trailer_Delete(void)
{
    return 0;
}
int Trailer_SoftDelete(void)
{
    return 0;
}
int Trailer_Cleanup(void)
{
    return 0;
}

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
