// libFuzzer target of the kinematics-and-compliance mapping-file reader: any bytes must read
// without crash, leak or undefined behaviour, and a refused file must leave the axle's model
// lists as they were; a file read must give both wheels a kinematics model that computes.
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "infofile/Info.h"
#include "tests/common/FuzzLog_TestUtil.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/susp/Susp_KnC_MapNL.h"

#include <cstdint>
#include <cstdlib>

namespace {

struct tSetup {
    tSetup()
    {
        fuzzLogQuietly();
        Model_Init();
        Susp_KnC_Register();
        inf = InfoNew();
    }
    tInfo *inf;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static tSetup setup;
    if (size > 1 << 16) return 0;
    static tSuspMod rec[2];
    tSuspKnC axle{};
    for (int a : {0, 1}) {
        for (int sd = 0; sd < 2; sd++) {
            rec[sd] = tSuspMod{};
            rec[sd].SuspNo = 2 * a + sd;
            rec[sd].KnCCfgIF.SuspNo = 2 * a + sd;
            rec[sd].KnCIF.CfgIF = &rec[sd].KnCCfgIF;
            rec[sd].Opp = &rec[1 - sd];
            axle.Susp[sd] = &rec[sd];
        }
        const int rc = Read_SuspMapping_Mem(setup.inf, &axle, reinterpret_cast<const char *>(data),
                                            size, "fuzz");
        if (rc != 0 && (axle.KinList.Count != 0 || axle.ComList.Count != 0)) abort();
        if (rc == 0) {
            if (axle.KinList.Count != 1 || axle.KinList.Entry[0].HandleR == nullptr) abort();
            for (double q : {-0.2, 0.0, 0.03, 0.5}) {
                rec[0].q0 = rec[1].q0 = q;
                rec[0].qSteer = rec[1].qSteer = -q;
                Susp_KnC_CalcPre(&axle, 0.0);
                if (Susp_KnC_CalcKinCom(&axle, 0.0, 0) != 0) abort();
                Susp_KnC_CalcKinCom(&axle, 0.001, 1);
            }
        }
        Susp_Delete(&axle);
    }
    LogEmpty();
    return 0;
}
