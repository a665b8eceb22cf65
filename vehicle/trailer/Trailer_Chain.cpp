// The chain of trailers: the two lists of public and internal records (slot 0 static, the others
// allocated on demand and kept between test runs), the set-up of one internal record, and the
// life cycle of the chain as the vehicle module calls it. Test-run start and end threads.
#include "vehicle/trailer/Trailer_Internal.h"

#include "core/num/ObjectId.h"
#include "core/num/Vec3.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/Vehicle.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

// Keeps each trailer slot as a pair of records, one public and one internal, and runs the
// chain-wide steps over these pairs. Trailer_Init ties slot 0 to the static pair and clears it,
// and Trailer_New then fills the slots from front to rear, because each trailer takes the mass of
// the one ahead as its towing mass. Trailer_Delete ends a test run but leaves the lists as they
// are, while Trailer_Cleanup frees the allocated pairs. Loops over Vehicle_nTrailer stop at
// Trailer_nMax too, so a longer chain never runs past the lists.
tTrailer Trailer;
tTrailer *Trailer_List[Trailer_nMax];
tTrailerData trailer;
tTrailerData *trailer_list[Trailer_nMax];
tTrailerSensors Trailer_Sensors;

namespace {

// The order must follow the TrailerSP values, since trailer_SimPhase_Str uses the phase as the
// index. A phase added to the enumeration without a text here would leave a null pointer at the
// end of the table.
const char *const SimPhaseName[TrailerSP_nPhase] = {
    "SP unknown",      "SP Init",           "SP PrepModel (KO)", "SP PrepModel",
    "SP PrepWhlPlane", "SP PrepOrientation", "SP PrepWhlRoad",   "SP Sim",
    "SP End",          "SP End IdleGet",    "SP End IdleSet",    "SP Idle"};

// The blocks of TrSusp_Ext_List, one per trailer slot.
double *SuspExtStore[Trailer_nMax][TrailerSuspExt_nGroup * TrailerSuspExt_nSlot];

// The body equations, as the program hands them over.
tTrailerMVSelect MVSelect;
tTrailerMVCarrierCheck MVCarrierCheck;

// Callers may use both records of a slot that passes. Trailer_Cleanup does not clear slot 0, so
// after Trailer_Init that slot can pass without a trailer in the test run.
bool slotInUse(int i)
{
    return Trailer_List[i] != nullptr && trailer_list[i] != nullptr;
}

tTrailerChainEnv chainEnv()
{
    tTrailerChainEnv e{};
    e.nTrailer = Vehicle_nTrailer;
    e.inf = SimCore.TrailerInf;
    e.testRun = SimCore.TestRunInf;
    e.simParam = SimCore.SimParam;
    e.towMass = Vehicle.Cfg.Mass;
    e.projectDir = SimCore.ProjectDir;
    e.dataDir = SimCore.DataDir;
    e.setFcns = MVSelect;
    e.carrierCheck = MVCarrierCheck;
    return e;
}

} // namespace

// chainEnv copies the pointer when Trailer_New runs, so a function set later first counts at the
// next Trailer_New.
void Trailer_SetMVSelect(tTrailerMVSelect select)
{
    MVSelect = select;
}

void Trailer_SetMVCarrierCheck(tTrailerMVCarrierCheck check)
{
    MVCarrierCheck = check;
}

const char *trailer_SimPhase_Str(int phase)
{
    return phase >= 0 && phase < TrailerSP_nPhase ? SimPhaseName[phase] : "";
}

void trailer_SimPhase_Set(tTrailer *tr, int phase)
{
    if (tr->SimPhase != phase) tr->SimPhase = phase;
}

// Wires the wheels of one record to each other and to the record's own tires, frames and axles. A
// trailer number out of range returns -1 before anything is touched.
int Trailer_Susp_Init(tTrailerData *tr)
{
    const int no = tr->TrailerNo;
    if (no < 0 || no >= Trailer_nMax) return -1;
    // A reference to the list entry, so the next assignment publishes this slot's block of
    // pointers.
    double **&ext = TrSusp_Ext_List[no];
    ext = SuspExtStore[no];
    for (double *&p : SuspExtStore[no]) p = nullptr;
    for (int i = 0; i < Trailer_nWheelMax; i++) {
        tSuspMod &s = tr->SuspMod[i];
        // The reset comes before the wiring, as it would wipe every pointer set below.
        s = tSuspMod{};
        // Flipping the lowest bit pairs the wheels of an axle: 0 with 1, 2 with 3, 4 with 5. The
        // axle loop below relies on the same numbering.
        s.Opp = &tr->SuspMod[i ^ 1];
        s.SuspNo = Susp_SuspId(4, no, i);
        // The force elements know a wheel by its suspension id.
        s.iTire = s.SuspNo;
        s.FrcEl.Wheel = &tr->FrcElWheel[i];
        s.BdyFrame = &tr->Fr1;
        vec3::identity(s.Tr2Fr1);
        vec3::identity(s.C.Tr2Fr0);
        s.Tire[0] = &tr->TireSlot[i];
        s.Tire[1] = &tr->TireSlotTwin[i];
        double *const group[TrailerSuspExt_nGroup] = {s.Kin_ext,    s.Vel_ext,    s.Frc2CExt_0,
                                                      s.Frc2CExt_1, s.Frc2CExt_2, s.Trq2CExt_1,
                                                      s.Trq2CExt_2};
        // Each group takes TrailerSuspExt_nSlot entries in a row, so wheel 3 of group 2 sits at 2
        // * TrailerSuspExt_nSlot + 3.
        for (int g = 0; g < TrailerSuspExt_nGroup; g++) ext[g * TrailerSuspExt_nSlot + i] = group[g];
    }
    for (int a = 0; a < Trailer_nAxleMax; a++) {
        tr->AxleKnC[a].Susp[0] = &tr->SuspMod[2 * a];
        tr->AxleKnC[a].Susp[1] = &tr->SuspMod[2 * a + 1];
    }
    trailer_Susp_KnCReset(tr);
    return 0;
}

// The pointers set here lead into the record itself, so a record copied afterwards would still
// point into the old one.
int Trailer_ArraysInit(tTrailerData *tr)
{
    for (int a = 0; a < Trailer_nAxleMax; a++) tr->Axle[a] = &tr->AxleKnC[a];
    for (int i = 0; i < Trailer_nWheelMax; i++) {
        tSuspMod &s = tr->SuspMod[i];
        tr->SuspIF[i] = &s;
        tr->SuspComp[i] = &s.q0;
        tr->SuspFrcEl[i] = &s.FrcEl;
        tr->WheelTire[i] = &s.TireCont[0];
        tr->WheelTireTwin[i] = &s.TireCont[1];
        tr->WheelAux[i] = &tr->WheelAuxRec[i];
        tr->Tire[i] = &tr->TireSlot[i];
        tr->TireTwin[i] = &tr->TireSlotTwin[i];
    }
    // This overwrites the contents of the wheel modules but not their addresses, so the pointers
    // stored above stay valid. A failure is returned only after the rest of the set-up has run.
    const int rc = Trailer_Susp_Init(tr);
    vec3::identity(tr->Fr1.Tr2Fr0);
    vec3::identity(tr->Pvt.Tr2Fr0);
    vec3::identity(tr->Drw.Tr2Fr0);
    tr->Fr1.g_1[0] = 0, tr->Fr1.g_1[1] = 0, tr->Fr1.g_1[2] = -BDY_GRAVITY;
    tr->ArraysInitialised = 1;
    return rc;
}

int Trailer_Init(void)
{
    Trailer_List[0] = &Trailer;
    trailer_list[0] = &trailer;
    // Both records are cleared before the arrays are set up, since clearing later would erase the
    // pointers.
    Trailer = tTrailer{};
    trailer = tTrailerData{};
    const int rc = Trailer_ArraysInit(&trailer);
    // The clearing left this at zero, which would cancel the hitch force and switch off the
    // articulation check.
    Trailer.HitchFrcFactor = 1.0;
    Trailer_Tire_SetJobFunc();
    Trailer_Susp_SetAxleKin();
    return rc;
}

int Trailer_New(void)
{
    const tTrailerChainEnv env = chainEnv();
    int rc = 0;
    for (int i = 0; i < env.nTrailer && i < Trailer_nMax; i++) {
        // A trailer hangs on the vehicle or on the trailer before it, failed or not.
        const double towMass = i == 0 ? env.towMass
                               : Trailer_List[i - 1] != nullptr ? Trailer_List[i - 1]->MassTotal
                                                                : 0.0;
        // A failed trailer does not stop the loop; the later ones are still set up and the call
        // returns -1 at the end.
        if (trailer_New(&env, &Trailer_List[i], &trailer_list[i], i, towMass) < 0) rc = -1;
    }
    return rc;
}

// Stops at the first failure, so the tires of the trailers before it are already prepared when -1
// comes back.
int Trailer_SoftNew(void)
{
    for (int i = 0; i < Vehicle_nTrailer && i < Trailer_nMax; i++) {
        tTrailerData *tr = trailer_list[i];
        if (tr == nullptr) return -1;
        for (int k = 0; k < Trailer_nWheelMax; k++)
            for (tTire *t : {tr->Tire[k], tr->TireTwin[k]})
                if (t != nullptr && t->Model != nullptr &&
                    Tire_SoftNew_Head((tTireHead *)t->Model) < 0)
                    return -1;
        if (SimCore.SimParam != nullptr)
            Vehicle_GetIdle_GetParam(SimCore.SimParam, &tr->GetIdle);
    }
    return 0;
}

int Trailer_SoftDelete(void)
{
    // Runs over all slots and not just Vehicle_nTrailer, so a trailer kept from a run with a
    // longer chain is covered too.
    for (int i = 0; i < Trailer_nMax; i++) {
        if (!slotInUse(i)) continue;
        tTrailerData *tr = trailer_list[i];
        for (int k = 0; k < Trailer_nWheelMax; k++)
            for (tTire *t : {tr->Tire[k], tr->TireTwin[k]})
                if (t != nullptr && t->Model != nullptr) Tire_SoftDelete_Head((tTireHead *)t->Model);
    }
    return 0;
}

int Trailer_Delete(void)
{
    for (int i = 0; i < Trailer_nMax; i++)
        if (slotInUse(i)) trailer_Delete(Trailer_List[i], trailer_list[i]);
    // Without this the vehicle would keep the last load that trailer_CalcPost wrote, even in a
    // next run with no trailer.
    for (int j = 0; j < 3; j++) Vehicle.Hitch.Frc[j] = 0, Vehicle.Hitch.Trq[j] = 0;
    return 0;
}

int Trailer_Cleanup(void)
{
    for (int i = 0; i < Trailer_nMax; i++) {
        tTrailerData *tr = trailer_list[i];
        if (tr != nullptr) {
            SuspExtFrcs_Delete(&tr->SuspExtFrcs);
            Aero_Delete(&tr->Aero.Inst);
        }
        if (tr != nullptr) trailer_FramesUnregister(tr);
        // Slot 0 points at the static records and must not be deleted. The releases above need the
        // record, so they come first.
        if (i >= 1) {
            delete Trailer_List[i];
            delete trailer_list[i];
            Trailer_List[i] = nullptr;
            trailer_list[i] = nullptr;
        }
        // The block's entries point into the wheel modules of the record just deleted, so the list
        // must not offer them any longer.
        TrSusp_Ext_List[i] = nullptr;
        SuspControl_TrailerAy[i] = nullptr;
    }
    return 0;
}

double Trailer_MassSum(void)
{
    double m = 0.0;
    for (int i = 0; i < Vehicle_nTrailer && i < Trailer_nMax; i++)
        if (Trailer_List[i] != nullptr) m += Trailer_List[i]->MassTotal;
    return m;
}

// Adds the air drag and each tire's rolling torque divided by its lever. With Frc_1[0] = -300 and
// one tire of torque -20 at lever 0.4 the result is 300 + 50 = 350. Tires with no positive lever
// are left out, which also avoids a division by zero.
double Trailer_RoadLoad(int i)
{
    if (i < 0 || i >= Vehicle_nTrailer || i >= Trailer_nMax || trailer_list[i] == nullptr) return 0;
    const tTrailerData &td = *trailer_list[i];
    double f = -td.Aero.Frc_1[0];
    for (int k = 0; k < td.nWheel && k < Trailer_nWheelMax; k++)
        for (const tTrailerTireCont *tc : {td.WheelTire[k], td.WheelTireTwin[k]})
            if (tc != nullptr && tc->Lever > 0) f -= tc->Trq_W[1] / tc->Lever;
    return f;
}

int Trailer_DeclQuants(void)
{
    for (int i = 0; i < Vehicle_nTrailer && i < Trailer_nMax; i++) {
        if (!slotInUse(i)) continue;
        char pfx[16];
        // The size passed is one less than the buffer's, leaving room for the dot appended next.
        Gen_No2Prefix(pfx, sizeof pfx - 1, ObjIdType_Trailer, i, 1);
        strcat(pfx, ".");
        trailer_DeclQuants(Trailer_List[i], trailer_list[i], pfx);
    }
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
