// Secured PDUs of the rest-bus simulation: each PDU's SecOC settings read with the bus
// description against its instance's SecOC configuration (cosim/secoc/SecOC.h), the freshness
// kinds given once all PDUs are known, and the authentication of a PDU before it is sent and
// the verification of one received before its signals are decoded. The cycle's functions
// allocate nothing and take no lock; they run in the instance's cycle or job.
#pragma once

#include "cosim/secoc/SecOC.h"

#include <cstdint>

struct tInfo;
struct tRBS;
struct tRBS_PDU;

// The secured-PDU record of rbsPDU (keys under prefix + PDU name, "PDU." + name without a
// prefix), appended to secoc and marking the PDU secured; the record of that name when read
// before; NULL when the PDU has no SecOC keys or they are malformed (logged).
tSecOCPDU *iRead_SecOCPDU(tSecOC *secoc, tInfo *inf, tRBS_PDU *rbsPDU, const char *prefix);
// Once all secured PDUs are read: the freshness kind of each.
void SecOC_Init(tSecOC *secoc);
tSecOCPDU *SecOC_FindPDU(tSecOC *secoc, const char *name);
// The record of a gateway copy of a secured PDU: the original's settings, buffers and freshness
// state of its own, its signals those of the copy; kept in the instance's list (freed with it).
// NULL without SecOC or memory.
tSecOCPDU *SecOC_CopyPDU(tSecOC *secoc, tSecOCPDU *orig, tRBS_PDU *copy);
int SecOC_GetDataId(tRBS_PDU *rbsPDU); // -1: no secured-PDU record
void *SecOC_GetFVMData(tRBS *rbs);
void *SecOC_GetCSMData(tRBS *rbs, const char *name); // NULL name: the first manager's

// Authenticates the PDU into buffer (its payload): truncated FV, truncated MAC, message link.
// 0; negative when it could not be secured (no MAC made, an FVM's failure, NULL arguments).
int SecOC_UpdatePDU(tSecOC *secoc, tSecOCPDU *pdu, uint8_t *buffer);
// Verifies the received copies RxPDU / AuthPDU: 0 verified (or verification suppressed), 1 not
// performed (not both parts new), -1 refused (freshness, replay, message link or MAC).
int SecOC_VerifyPDU(tSecOC *secoc, tSecOCPDU *pdu, const uint8_t *data);
// Composes the data to authenticate, makes the MAC and writes the fields into buffer. 0, -1
// when no MAC could be made (the fields but the truncated FV are then left as they are).
int createSecurityMessage(tSecOCPDU *pdu, uint8_t *buffer);
// Msg holds at least authBytes + ceil(fvBits / 8) + 2 bytes, zeroed. 0, -1 when it cannot grow.
int initInputData(tSecOCPDU *pdu, int fvBits, int authBytes);
// The managers' main functions of the instance, in its receive step.
void SecOC_MainFunctions(tRBS *rbs);
