// The CCP 2.1 slave of the tests (CcpSlave_TestUtil.h).
#include "tests/cosim/ccp/CcpSlave_TestUtil.h"

#include <cstring>

// Plays the ECU's side of a CCP session. onFrame() takes one command frame, applies the faults a
// test has set, then changes the session or the DAQ lists and replies through answer(). The lists
// filled that way are sampled from Mem by event(), which the test calls itself; no clock runs
// here. A list sends once entries are written through the DAQ pointer and a start command has set
// Running.
uint32_t CcpSlave::num(const uint8_t *p, int n) const
{
    uint32_t v = 0;
    // With n = 2 the bytes 12 34 give 0x1234 when MsbFirst is set and 0x3412 when not.
    for (int i = 0; i < n; i++) v |= (uint32_t)p[MsbFirst ? i : n - 1 - i] << (8 * (n - 1 - i));
    return v;
}

uint32_t CcpSlave::read32(uint32_t a) const
{
    return (uint32_t)Mem[a & 0xFFFF] | (uint32_t)Mem[(a + 1) & 0xFFFF] << 8 | (uint32_t)Mem[(a + 2) & 0xFFFF] << 16 |
           (uint32_t)Mem[(a + 3) & 0xFFFF] << 24;
}

void CcpSlave::write32(uint32_t a, uint32_t v)
{
    for (int i = 0; i < 4; i++) Mem[(a + i) & 0xFFFF] = (uint8_t)(v >> (8 * i));
}

int CcpSlave::runningLists() const
{
    int n = 0;
    for (const tDaq &d : Daq) n += d.Running;
    return n;
}

void CcpSlave::answer(uint8_t crc, uint8_t ctr, std::initializer_list<uint8_t> data)
{
    tCAN_Msg m{};
    m.Id = DtoId & 0x1FFFFFFF;
    m.IDE = (DtoId >> 31) & 1;
    m.DLC = 8;
    m.Data[0] = 0xFF;
    m.Data[1] = crc;
    m.Data[2] = ctr;
    int i = 3;
    // Data starts at byte 3, so at most five bytes fit; those not given stay 0.
    for (uint8_t b : data) m.Data[i++] = b;
    if (Send) Send(m);
}

void CcpSlave::onFrame(const tCAN_Msg &m)
{
    // Bit 31 carries the frame format as in CroId, so an extended 0x700 compares as 0x80000700 and
    // does not match a standard one.
    const uint32_t id = (m.Id & 0x1FFFFFFF) | (m.IDE ? 0x80000000u : 0u);
    if (id != CroId || m.DLC != 8) return; // a CRO has eight bytes, always
    const uint8_t *d = m.Data;
    const uint8_t cmd = d[0], ctr = d[1];
    Cros.emplace_back(d, d + 8);
    nCommands++;
    // The faults come before the session check, so they also hit CONNECT. Silent is used up first,
    // then BusyFor, then CodeFor, and a command caught here has no other effect, though it is
    // already in Cros.
    if (auto s = Silent.find(cmd); s != Silent.end() && s->second > 0) {
        s->second--;
        return;
    }
    if (auto b = BusyFor.find(cmd); b != BusyFor.end() && b->second > 0) {
        b->second--;
        answer(0x10, ctr);
        return;
    }
    if (auto c = CodeFor.find(cmd); c != CodeFor.end()) {
        const int code = c->second;
        CodeFor.erase(c);
        if (code == 0x20) Connected = false; // a cold start: the session is gone
        answer((uint8_t)code, ctr);
        return;
    }
    const uint16_t station = (uint16_t)(d[2] | d[3] << 8); // station addresses travel Intel
    if (cmd == 0x01) { // CONNECT
        if (station != StationAddr) return; // another ECU's: silence
        Connected = true;
        answer(0, ctr);
        return;
    }
    if (!Connected) return;
    switch (cmd) {
    case 0x07: // DISCONNECT: mode, reserved, station address
        if ((uint16_t)(d[4] | d[5] << 8) != StationAddr) return;
        // Any other mode is acknowledged but keeps the session and the lists.
        if (d[2] == 1) {
            Connected = false;
            for (tDaq &q : Daq) q = tDaq();
        }
        answer(0, ctr);
        return;
    case 0x14: { // GET_DAQ_SIZE: the list stops and is cleared
        const int list = d[2];
        if (list >= (int)Lists.size() || Lists[list].Size == 0) {
            answer(0, ctr, {0, 0});
            return;
        }
        Daq[list] = tDaq();
        answer(0, ctr, {Lists[list].Size, Lists[list].FirstPid});
        return;
    }
    case 0x15: // SET_DAQ_PTR
        if (d[2] >= Lists.size() || d[3] >= Lists[d[2]].Size || d[4] > 6) {
            answer(0x32, ctr);
            return;
        }
        PtrList = d[2];
        PtrOdt = d[3];
        PtrElem = d[4];
        answer(0, ctr);
        return;
    case 0x16: { // WRITE_DAQ: size 1, 2 or 4
        const uint8_t size = d[2];
        // An entry may not pass the seven data bytes: at element 3 a size of 4 just fits, at
        // element 4 it is refused.
        if ((size != 1 && size != 2 && size != 4) || PtrElem + size > 7) {
            answer(0x32, ctr);
            return;
        }
        // The index is the entry's byte offset in the data object, not a running number; event()
        // relies on this.
        Daq[PtrList].Odt[PtrOdt][PtrElem] = {size, d[3], num(d + 4, 4)};
        PtrElem += size; // the next entry follows in the data object
        answer(0, ctr);
        return;
    }
    case 0x06: { // START_STOP: mode, list, last ODT, event channel, prescaler
        const int list = d[3];
        if (list >= (int)Lists.size()) {
            answer(0x32, ctr);
            return;
        }
        tDaq &q = Daq[list];
        q.LastOdt = d[4];
        q.Event = d[5];
        q.Prescaler = (int)num(d + 6, 2);
        // event() takes the count modulo the prescaler, so 0 must not get through.
        if (q.Prescaler < 1) q.Prescaler = 1;
        // Once prepared, a list stays so through later starts and stops, until it is cleared.
        q.Prepared = d[2] == 2 || q.Prepared;
        q.Running = d[2] == 1;
        answer(0, ctr);
        return;
    }
    case 0x08: // START_STOP_ALL
        for (tDaq &q : Daq)
            if (q.Prepared) q.Running = d[2] == 1;
        answer(0, ctr);
        return;
    default:
        answer(0x30, ctr); // unknown command
    }
}

void CcpSlave::event(int channel)
{
    for (size_t l = 0; l < Daq.size() && l < Lists.size(); l++) {
        tDaq &q = Daq[l];
        // Count rises only for a running list on this channel; with a prescaler of 3 the third and
        // sixth events send.
        if (!q.Running || q.Event != channel || ++q.Count % q.Prescaler != 0) continue;
        for (int o = 0; o <= q.LastOdt; o++) {
            tCAN_Msg m{};
            m.Id = DtoId & 0x1FFFFFFF;
            m.IDE = (DtoId >> 31) & 1;
            m.DLC = 8;
            m.Data[0] = (uint8_t)(Lists[l].FirstPid + o);
            // Sizes 2 and 4 sit at offsets 0 and 2 and fill Data[1] to Data[6]; the empty slot at
            // 6 is stepped over, leaving Data[7] at 0.
            for (int e = 0; e < 7;) {
                const tEntry &x = q.Odt[o][e];
                if (x.Size == 0) {
                    e++;
                    continue;
                }
                for (int b = 0; b < x.Size && e + b < 7; b++) m.Data[1 + e + b] = Mem[(x.Addr + b) & 0xFFFF];
                e += x.Size;
            }
            // The count runs on across lists and events, so with LoseEvery = 3 the third, sixth
            // and ninth objects are dropped, whichever list they belong to.
            if (LoseEvery > 0 && ++nDto % LoseEvery == 0) continue;
            if (Send) Send(m);
        }
    }
}
