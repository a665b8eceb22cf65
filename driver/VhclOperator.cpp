// Vehicle operator (least form): the key steps the power train up to the target operation
// state (key 1 power off, 2 accessory, 3 on, 4 start) and holds it there, or down; with the
// start-button operation the button is held until the target is reached. Simulation thread;
// nothing allocates.
#include "driver/VhclOperator.h"

#include "driver/records/DriverRecords.h"
#include "vehicle/Vehicle.h"

int VhclOperator_New(void)
{
    const tDrivManStart &s = DrivMan.Start;
    DrivMan.OperatorActive = s.OperatorActive;
    if (s.OperatorState >= 0) DrivMan.OperationState_trg = static_cast<unsigned>(s.OperatorState);
    return 0;
}

int VhclOperator_Key(int cur, int trg)
{
    if (cur < 0 || cur > 4 || trg < 0 || trg > 4) return -1;
    if (cur < trg) return cur + 1; // the next state up; 4 starts the engine
    if (cur == trg) return trg == 4 ? 3 : trg;
    return trg >= 3 ? 2 : trg; // down: through accessory when a state with power is wanted
}

void VhclOperator_Calc(double)
{
    if (!DrivMan.OperatorActive) return;
    const int trg = static_cast<int>(DrivMan.OperationState_trg);
    const int cur = Vehicle.OperationState;
    if (cur < 0 || cur > 4 || trg < 0 || trg > 4) return;
    if (Vehicle.Cfg.StartEngineWithSST) {
        // The key comes out only once the power is off; until then the button is held, which
        // also switches a powered state off on the way down.
        const bool out = trg == 0 && cur <= 1;
        DrivMan.Key = out ? 0 : 1;
        DrivMan.SST = cur != trg && !out ? 1 : 0;
        return;
    }
    DrivMan.Key = static_cast<unsigned>(VhclOperator_Key(cur, trg));
    DrivMan.SST = 0;
}
