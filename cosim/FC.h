// FlexRay bus. Used only with the I/O configuration "flexray". So far no bus is configured.
#pragma once

struct tInfo;

int FC_Init_First(void);
int FC_Param_Get(tInfo *ecuParam, const char *prefix); // non-zero fails the start-up
int FC_Init(void);                                     // negative fails the start-up
int FC_Start(void);                                    // negative fails the start-up
int FC_In(unsigned cycle);
int FC_Cleanup(void);
