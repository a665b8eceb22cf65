// Distributed simulation: the own data set of a publishing cycle, with the first-order smoothing
// of the sent accelerations, and the master's list and elements of the traffic objects it
// drives for all. Main thread; nothing here allocates.

#include "cosim/simnet/SimNet_Internal.h"

#include "core/rt/Log.h"
#include "cosim/simnet/VKCJob_SimNet.h"

tSimNetModelHooks SimNet_Model;

namespace {

// y = y + K (x - y) per component; x becomes the smoothed value.
void smooth(double *x, double *y, double k)
{
    for (int i = 0; i < 3; i++) {
        y[i] += k * (x[i] - y[i]);
        x[i] = y[i];
    }
}

void smoothPos(tSimNet_MainPos *p, tSimNetFilt *f, double k)
{
    smooth(p->a_0, f->a, k);
    smooth(p->ra_zyx, f->ra, k);
}

bool mapped(const tSimNetRec *r, int idx)
{
    for (int k = 0; k < r->nEgoVhcls; k++) {
        const tSimNet_VhclElm &v = r->Vhcl[k];
        if (v.TrfIdx == idx)
            return true;
        for (int j = 0; j < v.nTrailer && j < SIMNET_MAX_TRAILERS; j++)
            if (r->Tr[k][j].TrfIdx == idx)
                return true;
    }
    return false;
}

void buildTrfList(tSimNetRec *r)
{
    const int nObj = SimNet_Model.nObjs ? SimNet_Model.nObjs() : 0;
    int n = 0;
    for (int idx = 0; idx < nObj && n < SIMNET_MAX_TRF; idx++)
        if (!mapped(r, idx))
            r->TrfList[n++] = idx;
    r->TrfList[n] = -1;
    r->TrfListLen = n;
    if (n != r->SimParams.nTrf)
        LogWarnF(EC_Sim,
                 "%s: Inconsistency between SimNet mapping and traffic configuration detected. Unexpected simulation "
                 "behavior may occur!",
                 r->AppStr);
}

} // namespace

void SimNet_OwnDataSet(tSimNetRec *r, int simulating, int buildList)
{
    const int own = static_cast<int>(r->AppID);
    tSimNet_VhclElm &v = r->Vhcl[own];
    if (SimNet_Model.VhclGet)
        SimNet_Model.VhclGet(&v, r->Tr[own]);
    const double k = r->SimParams.K_Filter;
    const bool smoothing = r->SimParams.dt > 1;
    if (smoothing) {
        smoothPos(&v.Fr1, &r->FiltVhcl, k);
        const int nTr = v.nTrailer == 1 ? 1 : SIMNET_MAX_TRAILERS;
        for (int j = 0; j < nTr; j++)
            smoothPos(&r->Tr[own][j].Fr1, &r->FiltTr[j], k);
    }
    const int64_t next = simulating ? VKCJob_SimNet_DoJob_GetNext(r->SimIn) : 0;
    v.CycleUse = next < 0 ? 0 : next;
    if (r->AppType != SimNet_AppType_Master)
        return;

    if (buildList && r->TrfListLen < 0)
        buildTrfList(r);
    int nTrf = r->SimParams.nTrf;
    if (nTrf > r->TrfListLen)
        nTrf = r->TrfListLen < 0 ? 0 : r->TrfListLen; // the list holds no more objects
    // The elements published beyond them (all before the list is built in the start's last
    // cycle) name no object: a slave places nothing for them, where a stale or zeroed index would
    // move some object of its traffic.
    const int nSent = r->SimParams.nTrf < SIMNET_MAX_TRF ? r->SimParams.nTrf : SIMNET_MAX_TRF;
    for (int e = nTrf < 0 ? 0 : nTrf; e < nSent; e++) r->Trf[e].TrfIdx = -1;
    for (int e = 0; e < nTrf; e++) {
        tSimNet_TrfElm &t = r->Trf[e];
        t.TrfIdx = r->TrfList[e];
        tSimNet_MainPos pos{};
        if (SimNet_Model.ObjGet && SimNet_Model.ObjGet(t.TrfIdx, &pos) == 0) {
            t.Fr1 = pos;
            t.Fr1.ra_zyx[0] = t.Fr1.ra_zyx[1] = t.Fr1.ra_zyx[2] = 0; // not a quantity of the objects
        }
        if (smoothing)
            smoothPos(&t.Fr1, &r->FiltTrf[e], k);
    }
    if (nTrf > 0)
        r->Trf[0].CycleUse = v.CycleUse;
    const int nTL = r->SimParams.nTL < SIMNET_MAX_TL ? r->SimParams.nTL : SIMNET_MAX_TL;
    for (int i = 0; i < nTL; i++)
        if (SimNet_Model.LightGet)
            SimNet_Model.LightGet(i, &r->TL[i]);
}
