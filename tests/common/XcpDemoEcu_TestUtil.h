// The application of the stand-in slave as the example ECU "DemoECU" (examples/Project/Data/Misc/
// DemoECU.*): its variables at fixed addresses and what it does at its event channels. Shared by
// the slave program and the tests that run the example against it.
#pragma once

#include "tests/common/XcpSlave_TestUtil.h"

#include <cmath>

namespace DemoEcu {

enum : uint32_t {
    Counter = 0x1000,  // UWORD, +1 at every 10 ms event
    Twice = 0x1004,    // ULONG, not measured: the quantity the mapping of Counter writes
    VehSpeed = 0x1008, // FLOAT32, written by the STIM list
    Echo = 0x100C,     // FLOAT32, VehSpeed copied at every 10 ms event
    Sine = 0x1010,     // SWORD, 1000 sin(2 pi t / 1 s) at every 100 ms event
    Status = 0x1012    // UBYTE, bits 4-5 the counter's tens modulo 4
};

// The slave's settings as the example's XCPParameters describe them.
inline XcpSlaveConfig config(bool tcp, int port)
{
    XcpSlaveConfig c;
    c.Tcp = tcp;
    c.Port = port;
    return c;
}

// Sets the slave's application: the counter, the echo of the stimulated speed, the sine.
inline void install(XcpSlave &s)
{
    s.OnEvent = [n = 0](XcpSlave &e, int channel) mutable {
        if (channel == 0) {
            const uint16_t c = (uint16_t)(e.U16(Counter) + 1);
            e.SetU16(Counter, c);
            e.SetF32(Echo, e.F32(VehSpeed));
            const uint8_t st = (uint8_t)(((c / 10) % 4) << 4);
            e.Write(Status, &st, 1);
        } else if (channel == 1) {
            const double t = 0.1 * ++n;
            e.SetU16(Sine, (uint16_t)(int16_t)std::lround(1000 * std::sin(2 * M_PI * t)));
        }
    };
}

} // namespace DemoEcu
