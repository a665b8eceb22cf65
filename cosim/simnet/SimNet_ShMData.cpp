// Distributed simulation: where its data lie in the shared-memory area of a PC, and the read and
// write steps of the master, the gateway and the slaves. What another application wrote is
// outside input: every count taken from the area is checked before it sizes a copy. Main
// thread; nothing here allocates.

#include "cosim/simnet/SimNet_Internal.h"

#include "core/rt/Log.h"
#include "core/rt/SimCore.h" // the state names
#include "cosim/simnet/SimNet.h"
#include "cosim/simnet/SimNetShM.h"
#include "cosim/simnet/VKCJob_SimNet.h"

#include <cstring>

namespace {

// Primary block of n applications.
constexpr int offState = 0, offTime = 4, offOpaque = 12, offRoles = 140;
int offParams(int n)
{
    return 140 + n;
}
int offTL(int n)
{
    return 3372 + n;
}
int offTrf(int n)
{
    return 4972 + n;
}
// Element of one application.
constexpr int offName = 0, offInfo = 16, offTr = 1080, offVhcl = 1400;

static_assert(offVhcl + sizeof(tSimNet_VhclElm) == SIMNET_SM_ELM, "element layout");
static_assert(offTr + SIMNET_MAX_TRAILERS * sizeof(tSimNet_TrElm) == offVhcl, "element layout");
static_assert(4972 + SIMNET_MAX_TRF * sizeof(tSimNet_TrfElm) <= SIMNET_SM_PRIM_BASE, "primary layout");
static_assert(3372 + SIMNET_MAX_TL * sizeof(tSimNet_TLCtrlElm) == 4972, "primary layout");

bool startLastCycle(const tSimNetCoreView *c)
{
    return c->NextState == SCState_StartLastCycle || c->State == SCState_StartLastCycle;
}

// An application of the own PC (a gateway reads and writes only those through the area).
bool local(const tSimNetRec *r, int k)
{
    return r->Mode != SimNet_Mode_ShMEth || strcmp(r->App[k].IP, r->App[r->AppID].IP) == 0;
}

int clampCount(int v, int hi)
{
    return v < 0 ? 0 : (v > hi ? hi : v);
}

void writeVhcl(tSimNetRec *r, int k)
{
    const int nTr = clampCount(r->Vhcl[k].nTrailer, SIMNET_MAX_TRAILERS);
    if (nTr > 0)
        SM_SimNet_SecSetElmByID(r->ShM, r->Tr[k], k, nTr * static_cast<int>(sizeof(tSimNet_TrElm)), offTr, 1);
    SM_SimNet_SecSetElmByID(r->ShM, &r->Vhcl[k], k, sizeof(tSimNet_VhclElm), offVhcl, 1);
}

} // namespace

void SimNetSM_WriteSync(tSimNetRec *r, int stateChanged)
{
    if (!r->ShM)
        return;
    const int n = r->nEgoVhcls;
    if (r->State == SimNet_State_Simulate || r->State == SimNet_State_Pause)
        SM_SimNet_PrimarySet(r->ShM, &r->Time, sizeof r->Time, offTime, 1);
    if (!r->OpaqueWritten) {
        SM_SimNet_PrimarySet(r->ShM, r->Opaque, sizeof r->Opaque, offOpaque, 1);
        r->OpaqueWritten = 1;
    }
    if (r->StartHandshake == 2) {
        SM_SimNet_PrimarySet(r->ShM, r->Roles, n, offRoles, 1);
        SM_SimNet_PrimarySet(r->ShM, &r->SimParams, sizeof r->SimParams, offParams(n), 1);
        r->StartHandshake = 0;
    }
    if (stateChanged) {
        const int32_t st = r->State;
        SM_SimNet_PrimarySet(r->ShM, &st, sizeof st, offState, 1);
    }
}

void SimNetSM_WriteSim(tSimNetRec *r, const tSimNetCoreView *c)
{
    if (!r->ShM)
        return;
    if (r->Debug == 8) {
        auto name = [](int st) { return SimNet_Core.StateStr ? SimNet_Core.StateStr(st) : ""; };
        Log("SM_SecSetElmByID, AppStr = %s, SCState = %s, SimNet State = %s, NextSCState = %s, SimCore Time = %f, "
            "SimNet Time = %f\n",
            r->AppStr, name(c->State), SimNet_State_Str(r->State), name(c->NextState), c->Time, r->Time);
    }
    const int own = static_cast<int>(r->AppID), n = r->nEgoVhcls;
    if (startLastCycle(c) || c->State == SCState_Simulate) {
        writeVhcl(r, own);
        if (r->Mode == SimNet_Mode_ShMEth)
            for (int k = 0; k < n; k++)
                if (k != own && !local(r, k))
                    writeVhcl(r, k);
    }
    if (r->AppType == SimNet_AppType_Master || r->Mode == SimNet_Mode_ShMEth) {
        const int nTL = clampCount(r->SimParams.nTL, SIMNET_MAX_TL), nTrf = clampCount(r->SimParams.nTrf, SIMNET_MAX_TRF);
        if (nTL > 0)
            SM_SimNet_PrimarySet(r->ShM, r->TL, nTL * static_cast<int>(sizeof(tSimNet_TLCtrlElm)), offTL(n), 1);
        if (nTrf > 0)
            SM_SimNet_PrimarySet(r->ShM, r->Trf, nTrf * static_cast<int>(sizeof(tSimNet_TrfElm)), offTrf(n), 1);
    } else if (r->Mode == SimNet_Mode_ShM) {
        tSimNetApp &a = r->App[own];
        if (!r->NameWritten) {
            SM_SimNet_SecSetElmByID(r->ShM, a.Name, own, sizeof a.Name, offName, 1);
            r->NameWritten = 1;
        }
        a.Info.AppID = own;
        SM_SimNet_SecSetElmByID(r->ShM, &a.Info, own, sizeof a.Info, offInfo, 1);
    }
}

void SimNetSM_ReadStateTime(tSimNetRec *r)
{
    if (!r->ShM)
        return;
    const int n = r->nEgoVhcls, own = static_cast<int>(r->AppID);
    int32_t st = 0;
    SM_SimNet_PrimaryGet(r->ShM, &st, sizeof st, offState, 1);
    r->State = st;
    if (st == SimNet_State_Simulate || st == SimNet_State_Pause)
        SM_SimNet_PrimaryGet(r->ShM, &r->Time, sizeof r->Time, offTime, 1);
    if (st != SimNet_State_StartSim || r->StartDataRead)
        return;
    r->StartDataRead = 1;
    SM_SimNet_PrimaryGet(r->ShM, r->Roles, n, offRoles, 1);
    for (int k = 0; k < n; k++)
        r->Roles[k] = r->Roles[k] != 0;
    if (!r->Roles[own]) {
        if (r->Debug > 0)
            Log("%s: Application has no role in current Test Run and will stay in state 'Idle'.\n", r->AppStr);
        return;
    }
    tSimNet_SimParams p;
    SM_SimNet_PrimaryGet(r->ShM, &p, sizeof p, offParams(n), 1);
    if (SimNetMsg_CheckSimParams(&p, n, r->AppStr, &r->Msgs) != 0) {
        r->Roles[own] = 0; // start data that do not hold start nothing
        return;
    }
    r->SimParams = p;
}

int SimNetSM_ReadAppData(tSimNetRec *r)
{
    if (!r->ShM)
        return 0;
    const int own = static_cast<int>(r->AppID);
    int advanced = 0;
    for (int k = 0; k < r->nEgoVhcls; k++) {
        if (k == own || !local(r, k))
            continue;
        tSimNetApp &a = r->App[k];
        if (r->State != SimNet_State_Init && !a.Name[0]) {
            char name[sizeof a.Name];
            SM_SimNet_SecGetElmByID(r->ShM, name, k, sizeof name, offName, 1);
            name[sizeof name - 1] = '\0';
            memcpy(a.Name, name, sizeof name);
        }
        tSimNet_AppInfo in;
        if (SM_SimNet_SecGetElmByID(r->ShM, &in, k, sizeof in, offInfo, 1) != 0)
            continue;
        advanced |= in.CycleNo > a.Info.CycleNo;
        a.Info = in;
    }
    return advanced;
}

void SimNetSM_ReadVhclData(tSimNetRec *r)
{
    if (!r->ShM)
        return;
    const int own = static_cast<int>(r->AppID), n = r->nEgoVhcls;
    for (int k = 0; k < n; k++) {
        if (k == own || !local(r, k))
            continue;
        tSimNet_VhclElm &held = r->Vhcl[k];
        if (r->CycleCtr >= 1 && held.CycleUse >= r->CycleCtr)
            continue; // current already
        tSimNet_VhclElm v;
        if (SM_SimNet_SecGetElmByID(r->ShM, &v, k, sizeof v, offVhcl, 1) != 0)
            continue;
        if (v.nTrailer < 0 || v.nTrailer > SIMNET_MAX_TRAILERS) {
            SimNetMsgs_AddPeer(&r->Msgs, r->App[k].Name[0] ? r->App[k].Name : nullptr, "trailer count",
                               "%s: Invalid shared memory record of application %d: trailer count (%d)!", r->AppStr, k,
                               v.nTrailer);
            continue; // the record keeps its last content
        }
        held = v;
        if (v.nTrailer > 0)
            SM_SimNet_SecGetElmByID(r->ShM, r->Tr[k], k, v.nTrailer * static_cast<int>(sizeof(tSimNet_TrElm)), offTr, 1);
    }
    if (r->AppType != SimNet_AppType_Slave || r->Mode != SimNet_Mode_ShM)
        return;
    const int nTL = clampCount(r->SimParams.nTL, SIMNET_MAX_TL);
    if (nTL > 0)
        SM_SimNet_PrimaryGet(r->ShM, r->TL, nTL * static_cast<int>(sizeof(tSimNet_TLCtrlElm)), offTL(n), 1);
    // Only the objects the master drives in this run: the rest of the 300 are not used. Before
    // the first synchronisation (the start's last cycle) they are not current yet either.
    const int nTrf = clampCount(r->SimParams.nTrf, SIMNET_MAX_TRF);
    if (nTrf > 0 && (r->CycleCtr < 1 || r->Trf[0].CycleUse < r->CycleCtr))
        SM_SimNet_PrimaryGet(r->ShM, r->Trf, nTrf * static_cast<int>(sizeof(tSimNet_TrfElm)), offTrf(n), 1);
}

void SimNetSM_In(tSimNetRec *r, const tSimNetCoreView *c)
{
    if (!r->ShM || r->Mode != SimNet_Mode_ShM)
        return;
    bool due = false;
    if (c->State == SCState_Simulate || c->State == SCState_Pause)
        due = VKCJob_SimNet_DoJob(r->SimIn, static_cast<uint32_t>(r->CycleCtr), 0, nullptr, nullptr) ==
              VKCJob_DoSomething;
    // Every application over an area takes the others' start data sets in the start's last
    // cycle, and none of its PC writes its next data set before all of them have: the area's
    // owner (the master of the PC, or the gateway of a PC behind it) paces the first simulated
    // cycle (SimNet_SyncStep). A read in that first cycle itself would meet either a start data
    // set or one a cycle of motion later, as the processes happen to run.
    if (startLastCycle(c) || due) SimNetSM_ReadVhclData(r);
}
