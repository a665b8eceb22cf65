// Suspension: the axle container of kinematics and compliance models (kind selection, the
// ordered model lists, the per-cycle calling convention, steering axis, roll and pitch centres)
// and the suspension numbering. Creation on the test-run start thread; the _Calc functions run
// in the cycle thread and allocate nothing (messages only on failure).
#include "vehicle/susp/Susp.h"

#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/susp/Susp_Internal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int susp_RegisterQOR(int modelClass, const char *kind, const tModelClassDesc *desc)
{
    const tModelClassDesc *known = Model_Lookup(modelClass, kind);
    if (known != nullptr && known->New == desc->New && known->Calc == desc->Calc) return 0;
    return Model_RegisterQOR(modelClass, kind, desc);
}

// ---- suspension numbering ----

int Susp_No2Class(int n)
{
    return n < 0 ? -1 : n < 1000 ? 0 : 4;
}

int Susp_No2VhclNo(int n)
{
    return n < 0 ? -1 : n < 1000 ? 0 : n / 1000 - 1;
}

int Susp_No2WheelPos(int n)
{
    if (n >= 0 && n < 12) return n;
    if (n >= 1000 && n % 1000 < 6) return n % 1000;
    return -1;
}

int Susp_SuspId(int vhclClass, int vhclNo, int pos)
{
    if (vhclNo < 0) return -1;
    if (vhclClass >= 0 && vhclClass <= 3) return pos + 1000 * vhclNo;
    if (vhclClass == 4) return pos + 1000 * (vhclNo + 1);
    return -1;
}

int Susp_SuspNoGlobal(int n)
{
    if (n >= 0 && n < 12) return n;
    if (n >= 1000 && n % 1000 < 6) return 12 + 6 * (n / 1000 - 1) + n % 1000;
    return -1;
}

int SuspId2FileId(int suspNo)
{
    const int pos = Susp_No2WheelPos(suspNo);
    switch (Susp_No2Class(suspNo)) {
    case 0:
        if (pos < 0 || pos > 11) return -1;
        return InfoParam_GetFileId(InfoParam_FileType_Vhcl, Susp_No2VhclNo(suspNo),
                                   1007 + pos / 2);
    case 4:
        if (pos < 0 || pos > 5) return -1;
        return InfoParam_GetFileId(InfoParam_FileType_Trailer, Susp_No2VhclNo(suspNo),
                                   2005 + pos / 2);
    default:
        return -1;
    }
}
