// CAN interface layer: CAN and CAN FD buses through hardware libraries or the virtual bus.
// Used only with the I/O configuration "can". So far no bus is configured.
#pragma once

struct tInfo;

int CANIf_Init_First(void);
int CANIf_Param_Get(tInfo *ecuParam, const char *prefix); // non-zero fails the start-up
int CANIf_Init(void);                                     // negative fails the start-up
int CANIf_Init_Finalize(void);                            // negative fails the start-up
int CANIf_In(unsigned cycle);
int CANIf_Out(unsigned cycle);
int CANIf_Cleanup(void);
