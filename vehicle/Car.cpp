// Car body model: its life cycle as the vehicle hooks call it. No body is built yet: the calls
// succeed and the vehicle record stays at rest. The default vehicle data set names the vehicle
// kind so that the core classifies it as a plain vehicle data set.
#include "Car.h"

#include "Info.h"
#include "SimCore.h"
#include "Vehicle.h"

int Car_Init(void)
{
    return 0;
}

int Car_New(tInfo *)
{
    VehicleStruct_DeclQuants(); // the wheel quantities follow the configuration of the new body
    return 0;
}

int Car_SoftNew(tInfo *)
{
    return 0;
}
int Car_Calc(double)
{
    return 0;
}
int Car_Delete(void)
{
    return 0;
}
int Car_SoftDelete(void)
{
    return 0;
}
int Car_Cleanup(void)
{
    return 0;
}
int Car_DeclQuants(void)
{
    return 0;
}
int Car_StaticCond_Calc(void)
{
    return 0;
}
int Car_ModelCheck_BeforePre(tInfo *)
{
    return 0;
}
int Car_ModelCheck_AfterPre(tInfo *)
{
    return 0;
}
int Car_Snapshot_Take(void)
{
    return 0;
}
int Car_Snapshot_Export2Inf(void)
{
    return 0;
}

int Car_Param_SetDummy(tInfo *inf)
{
    // The body, suspension and force-element keys of the default set arrive with the body model
    // that reads them; the ident alone makes the handle a vehicle data set.
    return SimCore.VhclClass == VhclClass_Car
               ? InfoSetStrF(inf, "FileIdent", "Vantorix-Car %d", 14)
               : InfoSetStrF(inf, "FileIdent", "Vantorix-Truck %d", 14);
}
