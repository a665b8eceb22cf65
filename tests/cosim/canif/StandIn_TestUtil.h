// What the adapters' tests share on the stand-in bus: the journal's calls by prefix and what
// the receive callbacks saw.
#pragma once

#include "cosim/canif/CANFrame.h"
#include "tests/cosim/canif/StandInBus.h"

#include <cstdint>
#include <string>
#include <vector>

// The journal's calls whose text begins with prefix (all with "").
inline std::vector<std::string> standInCalls(const std::string &prefix = "")
{
    std::vector<std::string> v;
    for (int i = 0; i < StandInBus_nCallsMade(); ++i)
        if (std::string c = StandInBus_Call(i); c.rfind(prefix, 0) == 0) v.push_back(c);
    return v;
}

// One frame a receive callback saw.
struct tStandInGot {
    int IfNum;
    char Kind; // 'c' classic, 'f' FD callback
    unsigned Id, IDE, RTR, DLC, FDF, BRS, ESI;
    std::vector<uint8_t> Data;
    bool operator==(const tStandInGot &) const = default;
};
inline std::vector<tStandInGot> StandInGot;

inline int standInGotClassic(int ifNum, unsigned, tCAN_Msg *m, void *)
{
    StandInGot.push_back({ifNum, 'c', m->Id, m->IDE, m->RTR, m->DLC, 0, 0, 0,
                          std::vector<uint8_t>(m->Data, m->Data + CAN_ClassicLen(m->DLC))});
    return 0;
}

inline int standInGotFD(int ifNum, unsigned, tCANFD_Msg *m, void *)
{
    StandInGot.push_back({ifNum, 'f', m->Id, m->IDE, m->RTR, m->DLC, m->FDF, m->BRS, m->ESI,
                          std::vector<uint8_t>(m->Data, m->Data + CAN_DLC2Len(m->DLC))});
    return 0;
}

// A frame of the stand-in bus with the bytes first, first + 1, ...
inline tStandInFrame standInFrame(unsigned id, unsigned len, uint8_t first = 1)
{
    tStandInFrame f{};
    f.Id = id;
    f.Len = static_cast<uint16_t>(len);
    for (unsigned i = 0; i < len && i < 64; ++i) f.Data[i] = static_cast<uint8_t>(first + i);
    return f;
}
