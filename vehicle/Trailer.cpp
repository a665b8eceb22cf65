// Trailers: their life cycle as the vehicle hooks call it, until the trailer model of
// vehicle/trailer is linked with its body equations: the calls succeed without attaching
// anything.
#include "vehicle/Trailer.h"

tTrailer Trailer;
tTrailer *Trailer_List[Trailer_nMax];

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
