// CRCs of the end-to-end profiles: which bytes of a PDU a profile covers (everything up to the
// covered length but its own CRC field) and what it adds around them, fed piece by piece to the
// chained CRCs of CRC.cpp.
#include "cosim/secoc/E2E.h"

#include "cosim/secoc/CRC.h"

#include <cstring>

namespace {

// The bytes a profile covers: [0, Head) and [TailFrom, TailTo), all within the data.
struct tCovered {
    int Head;
    int TailFrom, TailTo;
};

int clampTo(int v, int len)
{
    return v < 0 ? 0 : (v > len ? len : v);
}

// Covered bytes of a profile whose CRC field is w bytes at offset n; L the configured length.
// Profiles 1, 2, 11 and 22 (short) take the call's length for L <= 0 and cut L to it; the
// others take at least the field's width.
tCovered covered(int n, int w, int L, int len, bool shortProfile)
{
    int e;
    if (shortProfile) {
        e = L > 0 ? (L <= len ? L : len) : (len > 0 ? len : 1);
    } else {
        const int r = L > 0 ? L : len;
        e = r < w ? w : (L > 0 && L <= len ? L : len);
    }
    tCovered c;
    c.Head = n > 0 ? clampTo(n, len) : 0;
    c.TailFrom = clampTo(n + w, len);
    c.TailTo = clampTo(e, len);
    if (c.TailTo < c.TailFrom) c.TailTo = c.TailFrom;
    return c;
}

// The counter byte behind the CRC byte (byte 0 without CRC byte); 0 when the data lacks it.
unsigned counterByte(const unsigned char *data, int len, int n)
{
    const int at = n + 1 > 0 ? n + 1 : 0;
    return at < len ? data[at] : 0u;
}

unsigned profile1(const unsigned char *data, int len, const tE2EProfile1Cfg *cfg)
{
    const unsigned id = static_cast<unsigned>(cfg->DataID) & 0xFFFFu;
    unsigned char pre[2] = {static_cast<unsigned char>(id & 0xFF),
                            static_cast<unsigned char>(id >> 8)};
    int nPre = 2;
    if (cfg->Mode == 2) {
        if (counterByte(data, len, cfg->CRCOffset) & 1u) pre[0] = pre[1];
        nPre = 1;
    } else if (cfg->Mode == 3) {
        pre[1] = 0;
    }
    const tCovered c = covered(cfg->CRCOffset, 1, cfg->DataLength, len, true);
    // Register from 0x00, no final inversion: the J1850 step with both set to zero.
    unsigned r = GetCRC_J1850_User(pre, nPre, 0x00, 0x00);
    r = GetCRC_J1850_User(data, c.Head, r, 0x00);
    r = GetCRC_J1850_User(data + c.TailFrom, c.TailTo - c.TailFrom, r, 0x00);
    return r & 0xFFu;
}

unsigned profile2(const unsigned char *data, int len, const tE2EProfile2Cfg *cfg)
{
    const tCovered c = covered(cfg->CRCOffset, 1, cfg->DataLength, len, true);
    const unsigned char id = cfg->DataIDList[counterByte(data, len, cfg->CRCOffset) & 0x0Fu];
    unsigned r = GetCRC_CRC8H2F(data, c.Head, 0, 1);
    r = GetCRC_CRC8H2F(data + c.TailFrom, c.TailTo - c.TailFrom, r, 0);
    return GetCRC_CRC8H2F(&id, 1, r, 0);
}

unsigned profile5(const unsigned char *data, int len, const tE2EProfile5Cfg *cfg, bool highFirst)
{
    const tCovered c = covered(cfg->CRCOffset, 2, cfg->DataLength, len, false);
    const unsigned id = static_cast<unsigned>(cfg->DataID) & 0xFFFFu;
    const unsigned char lo = id & 0xFF, hi = id >> 8;
    const unsigned char post[2] = {highFirst ? hi : lo, highFirst ? lo : hi};
    unsigned r = GetCRC_CRC16(data, c.Head, 0, 1);
    r = GetCRC_CRC16(data + c.TailFrom, c.TailTo - c.TailFrom, r, 0);
    return GetCRC_CRC16(post, 2, r, 0);
}

uint32_t profile4(const unsigned char *data, int len, const tE2EProfile4Cfg *cfg)
{
    const tCovered c = covered(cfg->CRCOffset, 4, cfg->DataLength, len, false);
    const uint32_t r = GetCRC_CRC32P4(data, c.Head, 0, 1);
    return GetCRC_CRC32P4(data + c.TailFrom, c.TailTo - c.TailFrom, r, 0);
}

uint64_t profile7(const unsigned char *data, int len, const tE2EProfile4Cfg *cfg)
{
    const tCovered c = covered(cfg->CRCOffset, 8, cfg->DataLength, len, false);
    const uint64_t r = GetCRC_CRC64(data, c.Head, 0, 1);
    return GetCRC_CRC64(data + c.TailFrom, c.TailTo - c.TailFrom, r, 0);
}

} // namespace

unsigned E2E_Profile1_GetCRC(const unsigned char *data, int len, const tE2EProfile1Cfg *cfg)
{
    return profile1(data, len, cfg);
}
unsigned E2E_Profile11_GetCRC(const unsigned char *data, int len, const tE2EProfile1Cfg *cfg)
{
    return profile1(data, len, cfg);
}
unsigned E2E_Profile2_GetCRC(const unsigned char *data, int len, const tE2EProfile2Cfg *cfg)
{
    return profile2(data, len, cfg);
}
unsigned E2E_Profile22_GetCRC(const unsigned char *data, int len, const tE2EProfile2Cfg *cfg)
{
    return profile2(data, len, cfg);
}
unsigned E2E_Profile5_GetCRC(const unsigned char *data, int len, const tE2EProfile5Cfg *cfg)
{
    return profile5(data, len, cfg, false);
}
unsigned E2E_Profile6_GetCRC(const unsigned char *data, int len, const tE2EProfile5Cfg *cfg)
{
    return profile5(data, len, cfg, true);
}
uint32_t E2E_Profile4_GetCRC(const unsigned char *data, int len, const tE2EProfile4Cfg *cfg)
{
    return profile4(data, len, cfg);
}
uint32_t E2E_Profile8_GetCRC(const unsigned char *data, int len, const tE2EProfile4Cfg *cfg)
{
    return profile4(data, len, cfg);
}
uint32_t E2E_Profile44_GetCRC(const unsigned char *data, int len, const tE2EProfile4Cfg *cfg)
{
    return profile4(data, len, cfg);
}
uint32_t E2E_Profile4m_GetCRC(const unsigned char *data, int len, const tE2EProfile4Cfg *cfg)
{
    return profile4(data, len, cfg);
}
uint32_t E2E_Profile8m_GetCRC(const unsigned char *data, int len, const tE2EProfile4Cfg *cfg)
{
    return profile4(data, len, cfg);
}
uint32_t E2E_Profile44m_GetCRC(const unsigned char *data, int len, const tE2EProfile4Cfg *cfg)
{
    return profile4(data, len, cfg);
}
uint64_t E2E_Profile7_GetCRC(const unsigned char *data, int len, const tE2EProfile4Cfg *cfg)
{
    return profile7(data, len, cfg);
}
uint64_t E2E_Profile7m_GetCRC(const unsigned char *data, int len, const tE2EProfile4Cfg *cfg)
{
    return profile7(data, len, cfg);
}

namespace {

unsigned profile1NoCRC(const unsigned char *data, int len, int dataId, int mode)
{
    const tE2EProfile1Cfg cfg = {mode, 0, dataId & 0xFFFF, -1, 0};
    return profile1(data, len, &cfg);
}

} // namespace

unsigned GetCRC_E2E_P1A(const unsigned char *data, int len, int dataId)
{
    return profile1NoCRC(data, len, dataId, 1);
}
unsigned GetCRC_E2E_P1B(const unsigned char *data, int len, int dataId)
{
    return profile1NoCRC(data, len, dataId, 2);
}
unsigned GetCRC_E2E_P1C(const unsigned char *data, int len, int dataId)
{
    return profile1NoCRC(data, len, dataId, 3);
}

unsigned GetCRC_E2E_P2(const unsigned char *data, int len, const unsigned char *dataIdList)
{
    tE2EProfile2Cfg cfg{};
    memcpy(cfg.DataIDList, dataIdList, sizeof cfg.DataIDList);
    cfg.CRCOffset = -1;
    return profile2(data, len, &cfg);
}

int E2E_FieldFits(int profile, int crcOffset, int len)
{
    int w;
    bool counter = false;
    switch (profile) {
    case 1:
    case 2:
    case 11:
    case 22:
        w = 1;
        counter = true;
        break;
    case 5:
    case 6:
        w = 2;
        break;
    case 4:
    case 8:
    case 44:
        w = 4;
        break;
    case 7:
        w = 8;
        break;
    default:
        return 0;
    }
    if (counter && crcOffset == -1) return len >= 1; // no CRC byte: the counter in byte 0
    if (crcOffset < 0 || crcOffset > len - w) return 0;
    return !counter || crcOffset + 1 < len;
}
