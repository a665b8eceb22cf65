// Dynamic sub-step rate: reading at the owner's creation (the only allocation), the detection of
// growing oscillations after the sub-steps and the adaptation once per cycle, which allocate
// nothing. Main thread of the owning model.
#include "core/num/DynOSRate.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

int readInt(tInfo *inf, const char *prefix, const char *name, int def)
{
    char key[256];
    snprintf(key, sizeof key, "%sDynOSRate.%s", prefix, name);
    return iGetIntOpt(inf, key, def);
}

void clearStates(tDynOSRate *r)
{
    for (int k = 0; k < r->nStates; k++) {
        r->OscCount[k] = 0;
        r->Last[k] = 0;
    }
}

} // namespace

int DynOSRate_New(tInfo *inf, const char *prefix, tDynOSRate *r, int defActive, int nStates,
                  int initRate)
{
    // Arrays of an earlier call are freed first, so on entry the record must hold null or owned
    // pointers, as a zeroed one does.
    DynOSRate_Delete(r);
    if (prefix == nullptr) prefix = "";
    r->Active = readInt(inf, prefix, "Active", defActive);
    r->OSRate = initRate;
    r->nStates = 0;
    if (!r->Active) return 0;
    r->OSRate = readInt(inf, prefix, "OSRateInit", initRate);
    r->OSRateMin = readInt(inf, prefix, "OSRateMin", 1);
    if (r->OSRateMin <= 0) r->OSRateMin = 1;
    r->OSRateMax = readInt(inf, prefix, "OSRateMax", 100);
    r->StabCountReq = readInt(inf, prefix, "StabCountReq", 5);
    if (nStates > 0) {
        r->OscCount = static_cast<int *>(std::calloc(nStates, sizeof(int)));
        r->Last = static_cast<double *>(std::calloc(nStates, sizeof(double)));
        if (r->OscCount == nullptr || r->Last == nullptr) {
            LogErrF(EC_Init, "%sDynOSRate: Out of memory.", prefix);
            DynOSRate_Delete(r);
            return -1;
        }
        // Set only once both arrays exist, so no loop over nStates meets a null array.
        r->nStates = nStates;
    }
    return 0;
}

void DynOSRate_Reset(tDynOSRate *r)
{
    clearStates(r);
    r->CalmCount = 0;
    r->OscSeen = 0;
}

// Works on the ratio of the new value to the last one: below -1 means a changed sign and a larger
// magnitude. The values 2, -3, 4, -5, 6 bring the count to 1, 2, 3, 4, and the last of them
// reports.
int DynOSRate_DetectOsc(tDynOSRate *r, const double *x)
{
    if (!r->Active || r->nStates <= 0) return 0;
    int osc = 0;
    for (int k = 0; k < r->nStates; k++) {
        const double last = r->Last[k];
        if (last != 0 && x[k] / last < -1 && std::fabs(x[k]) > 1)
            r->OscCount[k]++;
        else
            r->OscCount[k] = 0;
        r->Last[k] = x[k];
        if (r->OscCount[k] > 3) osc = 1;
    }
    // Kept until the next adaptation, so that a hit in one sub-step is not lost when later ones
    // are calm.
    if (osc) r->OscSeen = 1;
    return osc;
}

void DynOSRate_AdaptOSRate(tDynOSRate *r)
{
    if (!r->Active) return;
    if (r->OscSeen) {
        const int old = r->OSRate;
        r->OSRate = std::min(r->OSRateMax, old + 2);
        // The raised minimum keeps calm cycles from going back to the rate that oscillated: with a
        // maximum of 100, a rate of 4 becomes 6 and the minimum 5.
        r->OSRateMin = std::min(r->OSRateMax, old + 1);
        clearStates(r);
        r->OscSeen = 0;
        r->CalmCount = 0;
    } else if (++r->CalmCount > r->StabCountReq) {
        // With a StabCountReq of 5, the sixth calm call in a row gets here.
        r->OSRate = std::max(r->OSRateMin, r->OSRate - 1);
        clearStates(r);
        r->CalmCount = 0;
    }
}

void DynOSRate_Delete(tDynOSRate *r)
{
    std::free(r->OscCount);
    std::free(r->Last);
    r->OscCount = nullptr;
    r->Last = nullptr;
    r->nStates = 0;
}
