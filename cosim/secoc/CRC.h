// CRC algorithms of automotive end-to-end protection: CRC-8 SAE J1850, CRC-8/AUTOSAR
// (polynomial 0x2F), CRC-16/CCITT-FALSE, CRC-32, CRC-32/AUTOSAR (P4), CRC-64/XZ. Table-driven,
// one look-up per byte; the tables are constant data, so every function is reentrant from
// any thread. Nothing here allocates or logs.
//
// Chaining: with first = 1 a calculation starts from the algorithm's initial value and start
// is ignored; with first = 0 start must be the previous call's result and the calculation goes
// on as if both pieces of data were one. A length of 0 or less gives the CRC of no data
// (first = 1) or start unchanged (first = 0). Results narrower than the returned integer are
// in its low bits.
#pragma once

#include <cstdint>

// ---- CRC-8 SAE J1850 (polynomial 0x1D) ----

unsigned GetCRC_J1850(const unsigned char *data, int len);      // init 0xFF, final XOR 0xFF
unsigned GetCRC_J1850_Zero(const unsigned char *data, int len); // init 0x00, final XOR 0x00
// Register starts at the low byte of init; the result is the register XOR all of finalXor.
unsigned GetCRC_J1850_User(const unsigned char *data, int len, unsigned init, unsigned finalXor);
// CRC-8/SAE-J1850 with chaining (profiles 1 and 11).
unsigned GetCRC_CRC8(const unsigned char *data, int len, unsigned start, unsigned char first);

// ---- CRC-8/AUTOSAR (polynomial 0x2F; profiles 2 and 22) ----

unsigned GetCRC_CRC8H2F(const unsigned char *data, int len, unsigned start, unsigned char first);

// ---- CRC-16/CCITT-FALSE (profiles 5 and 6) ----

unsigned GetCRC_CRC16(const unsigned char *data, int len, unsigned start, unsigned char first);
unsigned GetCRC_CCITT_FALSE(const unsigned char *data, int len, unsigned start,
                            unsigned char first); // = GetCRC_CRC16

// ---- 32 and 64 bits, reflected ----

uint32_t GetCRC_CRC32(const unsigned char *data, int len, uint32_t start, unsigned char first);
// CRC-32/AUTOSAR (polynomial 0xF4ACFB13; profiles 4, 8, 44 and their m variants).
uint32_t GetCRC_CRC32P4(const unsigned char *data, int len, uint32_t start, unsigned char first);
// CRC-64/XZ (ECMA-182 polynomial; profiles 7 and 7m).
uint64_t GetCRC_CRC64(const unsigned char *data, int len, uint64_t start, unsigned char first);
uint64_t GetCRC_ECMA64(const unsigned char *data, int len, uint64_t start,
                       unsigned char first); // = GetCRC_CRC64

// The CRC over the data without the 4-byte (8-byte) field at crcOffset, from the initial
// value; a negative offset means the data holds no such field. start is not used.
uint32_t GetCRC_E2E32P4(const unsigned char *data, int len, uint32_t start, int crcOffset);
uint64_t GetCRC_E2E64P7(const unsigned char *data, int len, uint64_t start, int crcOffset);
