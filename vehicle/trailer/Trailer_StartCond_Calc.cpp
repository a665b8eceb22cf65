// The program's calls of the trailers' static start: the operations the start runs on, gathered
// from the trailer module, its tires, the road and the test run, then each trailer's own start
// down the chain, and the combined start of the car and its trailers. Test-run start thread.
#include "vehicle/trailer/Trailer_StartCond.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/Car.h"
#include "vehicle/Trailer.h"
#include "vehicle/Vehicle.h"
#include "vehicle/generated/Vhcl_MV.h"
#include "vehicle/records/DriverRecords.h"
#include "vehicle/trailer/Trailer_Internal.h"

#include <cstring>
#include <string>

namespace {

// Route s and t behind each trailer where the placement of the one behind it starts [m].
double RoadPos[Trailer_nMax][2];
// Car solves of the last combined start's hitch-force ramp.
int nRampLast = 0;

int opCalc(tTrailer *tp, tTrailerData *td, double dt)
{
    return trailer_Calc(tp, td, dt);
}

// The start's tire calls are steps of size 0 in the trailer's phase.
void opTire(tTrailer *tp, tTrailerData *td, int k, int twin)
{
    Trailer_Tire_Calc(td, k, twin, tp->SimPhase, 0);
}

// The coupling block the chain pass filled, into the trailer's copy of its towing unit.
void opTowIn(tTrailer *tp, tTrailerData *td)
{
    trailer_Car2trailer(tp, td);
}

// With the virtual hitch at its pose, else on the start route behind the towing hitch.
int opPlace(tTrailer *, tTrailerData *td)
{
    if (td->HitchVirt.Active) return trailer_PlaceVirtual(td);
    const int no = td->TrailerNo >= 0 && td->TrailerNo < Trailer_nMax ? td->TrailerNo : 0;
    return trailer_PlaceOnRoute(td, DrivMan.Start.Velocity, Env.StartPos_Heading, RoadPos[no]);
}

// A trailer that found no road where its start put it: the keys that put it there, each with
// its value and file (the virtual hitch's pose, else the vehicle's start and the point the
// trailer is aligned with the road at).
void opPlaceFailed(tTrailer *, tTrailerData *td)
{
    const int no = td->TrailerNo;
    tInfo *run = SimCore.TestRunInf;
    if (td->HitchVirt.Active) {
        const std::string key =
            (no == 0 ? std::string("Trailer") : "Trailer" + std::to_string(no + 1)) + ".Hitch.Virtual.t_0";
        LogErrF(EC_Init, "Trailer %d cannot start where the test run's '%s' ('%s', file '%s') puts it",
                no + 1, key.c_str(), iValueText(run, key.c_str()), iGetFilename(run));
        return;
    }
    tInfo *own = no >= 0 && no < Trailer_nMax ? SimCore.TrailerInf[no] : nullptr;
    LogErrF(EC_Init,
            "Trailer %d cannot start where its start keys put it: behind its towing unit at the "
            "test run's 'Vehicle.StartPos' ('%s', file '%s'), aligned with the road at its "
            "'StartCond.POI_Orientation' (%g, file '%s')",
            no + 1, iValueText(run, "Vehicle.StartPos"), iGetFilename(run),
            td->StartCond.POI_Orientation, iGetFilename(own));
}

tTrailerStartOps gatherOps()
{
    tTrailerStartOps ops{};
    ops.calc = opCalc;
    ops.tireCalc = opTire;
    ops.settleHeight = trailer_SettleHeight;
    ops.towIn = opTowIn;
    ops.place = opPlace;
    ops.vStart = DrivMan.Start.Velocity;
    ops.placeFailed = opPlaceFailed;
    return ops;
}

// A trailer kept from the last test run stands where that run left it: its start begins
// again from the design pose at rest, or its yaw (never an unknown of the start) and the
// placement's turn would be added to the old heading.
void designPose(tTrailerData *td)
{
    for (double *v : {td->Fr1.t_0, td->Fr1.v_0, td->Fr1.r_zyx, td->Fr1.rv_zyx})
        memset(v, 0, 3 * sizeof(double));
    for (tSuspMod &m : td->SuspMod) m.q0 = m.q0p = 0;
    td->MV_Kin_Calc(td);
}

} // namespace

int Trailer_StaticCond_Calc(void)
{
    const int n = Vehicle_nTrailer < Trailer_nMax ? Vehicle_nTrailer : Trailer_nMax;
    if (!SimCore.VhclReload)
        for (int i = 0; i < n; i++)
            if (trailer_list[i] != nullptr && trailer_list[i]->MV_Kin_Calc != nullptr)
                designPose(trailer_list[i]);
    memset(RoadPos, 0, sizeof RoadPos);
    const tTrailerStartOps ops = gatherOps();
    return trailer_StaticCond_Chain(&ops, n) < 0 ? -1 : 0;
}

int CarAndTrailer_StaticCond_Calc(void)
{
    // Only the car body model has the start unknowns the trailers' loads are balanced on;
    // another vehicle model keeps the trailers as their own starts left them.
    if (Vehicle_nTrailer == 0 || Vehicle.ModelKind != VhclKind_Car) return 0;
    const tTrailerStartOps ops = gatherOps();
    tCarStartIF car;
    Car_StaticCond_TrailerIF(&car);
    const int rc = trailer_CombinedStart(&ops, &car, Vehicle_nTrailer, &nRampLast);
    if (rc == 0 && (SimCore.Verbose > 3 || AppStartInfo.PrintModel)) {
        Car_Print("Vehicle&Trailer after starting conditions calculation with trailer");
        Vhcl_Log_AnB("");
        for (int i = 0; i < Vehicle_nTrailer && i < Trailer_nMax; i++)
            if (trailer_list[i] != nullptr) Trailer_Print_AnB(trailer_list[i]);
        Log("\n");
    }
    return rc;
}

int trailer_CombinedStart_nRamp(void)
{
    return nRampLast;
}
