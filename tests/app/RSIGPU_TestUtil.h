// What the raw-signal sensors' runs against the stand-in GPU-sensor programs share: the core's
// publish hook sending at once on channel 1, the main loop's evaluation of the messages that
// reached the core's server, and the little-endian fields of the answers a test builds.
#pragma once
#include "tests/sensors/GPUSensorStandIn.h"

#include "core/sim/SimCore_Zid.h"
#include "sensors/RSISensor.h"
#include "zid/Zids.h"

namespace rsigpu {

// The core's animation table sends at once on channel 1 what the sensors publish.
inline int publishNow(int, const void *data, int len)
{
    ZidsSafelySendAppMsg(1, data, len);
    return 0;
}

// Messages that reached the core's server, evaluated as the main loop does.
inline void pumpMessages()
{
    char buf[1 << 12];
    int ch = 0, len = 0, from = 0;
    while (ZidsGetAppMsgFrom(&ch, buf, int(sizeof buf), &len, &from) != 0)
        SimCore_ZidMsg_Eval(ch, buf, len, from);
}

inline void putInt(GPUSensorStandIn::Bytes &b, int v)
{
    unsigned char w[4];
    RSI_PutInt(w, v);
    b.insert(b.end(), w, w + 4);
}
inline void putFloat(GPUSensorStandIn::Bytes &b, float v)
{
    unsigned char w[4];
    RSI_PutFloat(w, v);
    b.insert(b.end(), w, w + 4);
}

} // namespace rsigpu
