// libFuzzer target of the external-input file reader: any bytes must read without crash, leak
// or undefined behaviour under several channel settings (first byte). A refused file leaves
// nothing loaded; a loaded one has at least two samples a channel, each finite and within the
// channel's limits (the reference after its shift to 0 aside), and its replay at any time gives
// such values.
#include "core/rt/SimCore.h"
#include "driver/env/ExtInp.h"
#include "driver/env/ExtInp_Internal.h"
#include "infofile/Info.h"
#include "tests/common/FuzzLog_TestUtil.h"

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

const char *const Settings[] = {
    "DrivMan.OW.Quantities = Gas Brake StWhlAngle\n",
    "DrivMan.OW.Quantities = Gas User1 User2\nDrivMan.OW.Gas.Filter = Average 3\n"
    "DrivMan.OW.User1.Filter = Average 40\nDrivMan.OW.User2.Factor = -2\n",
    "DrivMan.OW.Quantities = Gas Velocity\nDrivMan.OW.Time.LimitLow = 0.5\n"
    "DrivMan.OW.Time.LimitHigh = 3\nDrivMan.OW.Velocity.Offset = 1\n",
    "DrivMan.OW.Quantities = Brake pMC\nDrivMan.OW.Brake.Name = func(BrakePressure)\n"
    "DrivMan.OW.Time.Name = 0\nDrivMan.OW.pMC.Name = 1\n",
    "DrivMan.OW.Quantities = Gas\nDrivMan.OW.RefCh = Distance\n",
};
constexpr int nSettings = int(sizeof Settings / sizeof Settings[0]);

struct tSetup {
    tSetup()
    {
        fuzzLogQuietly();
        ExtInp_Init();
        for (int i = 0; i < nSettings; i++) {
            inf[i] = InfoNew();
            const std::string keys = std::string("DrivMan.OW.Active = 1\n") + Settings[i];
            InfoReadMem(nullptr, inf[i], keys.c_str(), int(keys.size()));
        }
        SimCore.State = SCState_Simulate;
    }
    tInfo *inf[nSettings];
};

// A broken invariant: the line in the log's stead (the log prints nothing here), then abort.
void fail(int line)
{
    fprintf(stderr, "ExtInp_fuzz: check in line %d failed\n", line);
    abort();
}
#define check(ok) ((ok) ? (void)0 : fail(__LINE__))

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static tSetup setup;
    if (size < 1 || size > 1 << 16) return 0;
    const int which = data[0] % nSettings;
    const int rc = extInp_File_NewFromText(
        setup.inf[which], reinterpret_cast<const char *>(data + 1), size - 1, "fuzz");
    const tExtInpFile &f = extInp_File();
    if (rc != 0) {
        check(ExtInp_File_Enabled == 0);
        for (int k = 0; k < ExtInpCh_n; k++) check(!f.Ch[k].Loaded && f.Ch[k].Samples.empty());
        LogEmpty();
        return 0;
    }
    check(f.nSample >= 2);
    for (int k = 0; k < ExtInpCh_n; k++) {
        const tExtInpFileCh &c = f.Ch[k];
        if (!c.Loaded) continue;
        check(int(c.Samples.size()) >= f.nSample + 1);
        // The time is shifted to start at 0 after the clamps.
        const bool shifted = k == ExtInpCh_Time || k == ExtInpCh_Distance;
        for (double v : c.Samples)
            check(std::isfinite(v) && (shifted || (v >= c.LimitLow && v <= c.LimitHigh)));
    }
    for (int i = 1; i < f.nSample && f.Ch[ExtInpCh_Time].Loaded; i++)
        check(f.Ch[ExtInpCh_Time].Samples[size_t(i)] >= f.Ch[ExtInpCh_Time].Samples[size_t(i - 1)]);
    ExtInp_File_Calc(0, ExtInpMode_Prepare);
    for (double t : {0.0, 0.0015, 0.7, 2.5, 1e6}) {
        ExtInp_File_Calc(t, ExtInpMode_Replay);
        for (int j = 0; j < f.nReplay; j++) {
            const tExtInpFileCh &c = f.Ch[f.ReplayCh[j]];
            check(std::isfinite(c.Slot->Value) && c.Slot->Value >= c.LimitLow &&
                  c.Slot->Value <= c.LimitHigh);
        }
        double v, slope;
        const int q = ExtInp_File_CalcQuant(t, ExtInpCh_Gas, &v, &slope);
        check(q >= 0 && std::isfinite(v) && std::isfinite(slope));
    }
    ExtInp_File_Delete();
    LogEmpty();
    return 0;
}
