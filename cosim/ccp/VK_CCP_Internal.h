// CCP master, what its files share: the GUI message senders, the per-cycle steps, the ECU
// helpers. Cycle thread.
#pragma once

#include "cosim/ccp/VK_CCP.h"

// GUI error codes (message 0x0400).
enum {
    CCPGuiErr_NotConnected = 1,
    CCPGuiErr_NoA2l = 2,
    CCPGuiErr_A2lDiffers = 3,
    CCPGuiErr_Busy = 4,
    CCPGuiErr_Running = 5
};

// Command-status codes of commands with tag 1 (from the GUI).
enum {
    CCPGui_CmdAck = 0x1100,
    CCPGui_CmdNotSent = 0x1300,
    CCPGui_CmdRepeated = 0x1400,
    CCPGui_CmdTimedOut = 0x1500,
    CCPGui_CmdWarning = 0x2100,
    CCPGui_CmdBusy = 0x2200,
    CCPGui_CmdRequest = 0x2300,
    CCPGui_CmdError = 0x2400
};

enum { CCPTag_Internal = 0, CCPTag_Gui = 1 };

// Where the messages to the GUI go: ZidsSendAppMsg (a test puts its own recorder here).
extern void (*VK_CCP_AppMsgSend)(int channel, const void *data, int len);

extern int VK_CCP_ConfigUpdInf; // 1 configuration due to the GUI, 2 sent
extern int VK_CCP_SStart_SM_Id; // ECU asked to wait for DAQ before the ECUs existed, -1

double vkCcp_Now(void);
bool vkCcp_ValidEcu(int ecu);
// Where the ECU is reached, for messages: "CAN interface 'CAN_B', CRO 0x700, DTO 0x701".
void vkCcp_Peer(const tVK_CCP_Ecu &e, char *buf, int size);
// What the ECU answered wrong or left unanswered: warned once per ECU and kind, then counted.
void vkCcp_PeerFault(tVK_CCP_Ecu &e, const char *kind, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
const char *vkCcp_CmdName(int cmd); // "GET_DAQ_SIZE"; "command 0x55" for a code CCP 2.1 lacks
void vkCcp_ClearDaq(tVK_CCP_Ecu &e); // lists, ODT records, retry counts, nDaqList, CurDaqList

// Cycle steps (VK_CCP_SM.cpp).
void VK_CCP_InCRO(int ecu);
void VK_CCP_SendStep(int ecu);
int VK_CCP_InDAQ(int ecu);
// A test run starts (the cycle calls it at the first cycle of the run's simulation start): the
// ECU's measurements and Time.DAQ back at their start value 0, the data objects received before
// forgotten (a measurement still running goes on from here), so that the run stores what a fresh
// program stores whatever ran before it.
void vkCcp_RunStart(tVK_CCP_Ecu &e);

// What the GUI asked wrong (VK_CCP_Zid.cpp): reported at the test-run end and counted anew;
// forgotten at start-up and clean-up.
void vkCcp_GuiFaults_Report(void);
void vkCcp_GuiFaults_Reset(void);

// GUI senders (VK_CCP_Zid.cpp).
void vkCcp_SendState(int ecu);
void vkCcp_SendError(int ecu, int code);
void vkCcp_SendConfig(void);
void vkCcp_SendA2lUpdate(int ecu);
void vkCcp_SendVarInfo(int ecu);
void vkCcp_SendDaqSizes(int ecu);
void vkCcp_SendSimple(int code, int ecu, int value, bool withValue); // 0x4100, 0x4400 ... 0x4600
void vkCcp_SendCmdStatus(int code, int ecu, int cmd, int ctr, int rc, const uint8_t *data, int nData);
