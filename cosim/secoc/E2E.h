// CRCs of the AUTOSAR end-to-end profiles 1, 2, 4, 5, 6, 7, 8, 11, 22, 44 and 4m, 7m, 8m,
// 44m over a PDU's bytes, each from a small configuration record that the caller fills (the
// rest-bus simulation keeps one per protected signal). The CRC field itself is never covered;
// what a profile adds before or after the data (Data ID bytes) is fed in the same calculation.
// Reentrant, nothing allocated or logged. Bytes are read only within len: a CRC field or a
// counter byte that does not lie within the data is what E2E_FieldFits tells the caller, who
// refuses such data (the CRC is then computed over the bytes that are there).
#pragma once

#include <cstdint>

// Every record is a row of 32-bit signed integers; the first two fields belong to the caller
// (the rest-bus simulation keeps the role of the protected signal and one further value there)
// except in profile 1, whose first field is the Data ID mode.

typedef struct tE2EProfile1Cfg { // profiles 1 and 11
    int32_t Mode;       // Data ID mode: 1 both bytes, 2 alternating, 3 nibble; others as 1
    int32_t Aux;        // the caller's
    int32_t DataID;     // low 16 bits used
    int32_t CRCOffset;  // byte of the 1-byte CRC; -1: the data holds no CRC byte
    int32_t DataLength; // bytes covered; 0 or less: the length of the call
} tE2EProfile1Cfg;

typedef struct tE2EProfile2Cfg { // profiles 2 and 22
    int32_t Role;              // the caller's
    int32_t Aux;               // the caller's
    uint8_t DataIDList[16];    // indexed by the 4-bit counter
    int32_t CRCOffset;         // as in profile 1
    int32_t DataLength;
} tE2EProfile2Cfg;

typedef struct tE2EProfile4Cfg { // profiles 4, 4m, 7, 7m, 8, 8m, 44, 44m
    int32_t Role;
    int32_t Aux;
    int32_t CRCOffset; // byte of the 4-byte (7, 7m: 8-byte) CRC field
    int32_t DataLength;
} tE2EProfile4Cfg;

typedef struct tE2EProfile5Cfg { // profiles 5 and 6
    int32_t Role;
    int32_t Aux;
    int32_t DataID;    // 16 bits used
    int32_t CRCOffset; // byte of the 2-byte CRC field
    int32_t DataLength;
} tE2EProfile5Cfg;

// 8-bit CRCs (low byte of the result).
unsigned E2E_Profile1_GetCRC(const unsigned char *data, int len, const tE2EProfile1Cfg *cfg);
unsigned E2E_Profile11_GetCRC(const unsigned char *data, int len, const tE2EProfile1Cfg *cfg);
unsigned E2E_Profile2_GetCRC(const unsigned char *data, int len, const tE2EProfile2Cfg *cfg);
unsigned E2E_Profile22_GetCRC(const unsigned char *data, int len, const tE2EProfile2Cfg *cfg);
// 16-bit CRCs.
unsigned E2E_Profile5_GetCRC(const unsigned char *data, int len, const tE2EProfile5Cfg *cfg);
unsigned E2E_Profile6_GetCRC(const unsigned char *data, int len, const tE2EProfile5Cfg *cfg);
// 32-bit CRCs.
uint32_t E2E_Profile4_GetCRC(const unsigned char *data, int len, const tE2EProfile4Cfg *cfg);
uint32_t E2E_Profile8_GetCRC(const unsigned char *data, int len, const tE2EProfile4Cfg *cfg);
uint32_t E2E_Profile44_GetCRC(const unsigned char *data, int len, const tE2EProfile4Cfg *cfg);
uint32_t E2E_Profile4m_GetCRC(const unsigned char *data, int len, const tE2EProfile4Cfg *cfg);
uint32_t E2E_Profile8m_GetCRC(const unsigned char *data, int len, const tE2EProfile4Cfg *cfg);
uint32_t E2E_Profile44m_GetCRC(const unsigned char *data, int len, const tE2EProfile4Cfg *cfg);
// 64-bit CRCs.
uint64_t E2E_Profile7_GetCRC(const unsigned char *data, int len, const tE2EProfile4Cfg *cfg);
uint64_t E2E_Profile7m_GetCRC(const unsigned char *data, int len, const tE2EProfile4Cfg *cfg);

// Profile 1 over data that holds no CRC byte (the counter in byte 0), Data ID mode both,
// alternating and nibble; profile 2 likewise with the 16 Data ID bytes given.
unsigned GetCRC_E2E_P1A(const unsigned char *data, int len, int dataId);
unsigned GetCRC_E2E_P1B(const unsigned char *data, int len, int dataId);
unsigned GetCRC_E2E_P1C(const unsigned char *data, int len, int dataId);
unsigned GetCRC_E2E_P2(const unsigned char *data, int len, const unsigned char *dataIdList);

// 1 when a profile's CRC field at crcOffset (for profiles 1, 2, 11 and 22 also the counter
// byte behind it; crcOffset -1: the counter in byte 0) lies within len bytes, else 0. profile:
// 1, 2, 4, 5, 6, 7, 8, 11, 22, 44 (the m variants as their profile); any other 0.
int E2E_FieldFits(int profile, int crcOffset, int len);
