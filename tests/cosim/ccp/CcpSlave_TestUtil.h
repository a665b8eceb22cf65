// A CCP 2.1 slave for the tests, written from the protocol standard: station address, CONNECT
// and DISCONNECT, DAQ list sizes, the DAQ pointer and WRITE_DAQ, START_STOP (prepare, start,
// stop) and START_STOP_ALL, an ECU memory of 64 KiB the DAQ lists sample, and what a test makes
// it do wrong: busy and cold-start answers, answers held back, data objects lost. It answers
// through a send function, so it stands on any CAN path: called directly, on the loopback CAN
// driver library or on the virtual bus.
#pragma once

#include "cosim/canif/CANFrame.h"

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class CcpSlave {
  public:
    struct tList {
        uint8_t Size = 0;     // ODTs of the list (0: no such list)
        uint8_t FirstPid = 0; //
    };

    uint32_t CroId = 0x700, DtoId = 0x701; // bit 31: extended
    uint16_t StationAddr = 0x39;
    bool MsbFirst = true; // byte order of the numbers in the commands
    std::vector<tList> Lists{{4, 0}, {2, 4}, {0, 0}};
    uint8_t Mem[65536] = {};

    // Misbehaviour a test asks for.
    std::map<int, int> BusyFor;      // command -> answers 0x10 still to give
    std::map<int, int> CodeFor;      // command -> return code of its next answer (once)
    std::map<int, int> Silent;       // command -> answers still to leave out
    int LoseEvery = 0;               // every n-th data object is lost (0: none)

    std::function<void(const tCAN_Msg &)> Send; // where frames go

    bool Connected = false;
    int nCommands = 0;
    std::vector<std::vector<uint8_t>> Cros; // every CRO received, 8 bytes

    void onFrame(const tCAN_Msg &m);
    // One occurrence of the event channel: every running list on it whose prescaler is due
    // sends its ODTs.
    void event(int channel);

    uint32_t read32(uint32_t addr) const;
    void write32(uint32_t addr, uint32_t v); // Intel order in memory
    int runningLists() const;

  private:
    struct tEntry {
        uint8_t Size = 0, Ext = 0;
        uint32_t Addr = 0;
    };
    struct tDaq {
        tEntry Odt[256][7];
        int LastOdt = -1, Event = 0, Prescaler = 1, Count = 0;
        bool Prepared = false, Running = false;
    };
    std::vector<tDaq> Daq = std::vector<tDaq>(3);
    int PtrList = 0, PtrOdt = 0, PtrElem = 0;
    int nDto = 0;

    uint32_t num(const uint8_t *p, int n) const;
    void answer(uint8_t crc, uint8_t ctr, std::initializer_list<uint8_t> data = {});
};
