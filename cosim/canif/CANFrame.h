/* CAN and CAN FD frame records as the CAN interface layer, its module functions, the receive
 * callbacks and user CAN driver libraries hand them to each other: binary layouts fixed byte by
 * byte (a driver library may be written in C and includes this header as it is), the data
 * length table, and the types of the module functions a driver library exports. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct tInfo;

/* Classic CAN frame, 16 bytes. */
typedef struct tCAN_Msg {
    uint32_t Id;         /* identifier in bits 0-28 (11-bit identifiers in bits 0-10) */
    uint8_t IDE : 1;     /* 1: 29-bit extended identifier */
    uint8_t RTR : 1;     /* remote frame */
    uint8_t DLC : 4;     /* data length code 0-15 */
    uint8_t : 2;         /* reserved */
    uint8_t Data[8];     /* data bytes */
    uint8_t Reserved[3]; /* not interpreted */
} tCAN_Msg;

/* CAN FD frame (or a classic frame with FDF clear), 76 bytes. */
typedef struct tCANFD_Msg {
    uint32_t Id : 29;    /* identifier */
    uint32_t IDE : 1;    /* 1: 29-bit extended identifier */
    uint32_t RTR : 1;    /* remote frame */
    uint32_t : 1;        /* reserved */
    uint8_t DLC : 4;     /* data length code 0-15 */
    uint8_t FDF : 1;     /* FD format; clear for a classic frame carried in this record */
    uint8_t BRS : 1;     /* bit-rate switch: the data phase at the data bit rate */
    uint8_t ESI : 1;     /* error state indicator */
    uint8_t : 1;         /* reserved */
    uint8_t Reserved[3]; /* bytes 5-7, not interpreted */
    uint32_t Reserved2;  /* bytes 8-11, not interpreted; a frame built here has its low 26
                            bits clear */
    uint8_t Data[64];    /* data bytes */
} tCANFD_Msg;

#ifdef __cplusplus
static_assert(sizeof(tCAN_Msg) == 16 && offsetof(tCAN_Msg, Data) == 5, "tCAN_Msg layout");
static_assert(sizeof(tCANFD_Msg) == 76 && offsetof(tCANFD_Msg, Data) == 12, "tCANFD_Msg layout");
#else
_Static_assert(sizeof(tCAN_Msg) == 16 && offsetof(tCAN_Msg, Data) == 5, "tCAN_Msg layout");
_Static_assert(sizeof(tCANFD_Msg) == 76 && offsetof(tCANFD_Msg, Data) == 12, "tCANFD_Msg layout");
#endif

/* Data bytes of a data length code (0-15) of a CAN FD frame: 0 to 8, 12, 16, 20, 24, 32, 48,
 * 64. A classic frame carries at most 8 bytes whatever its code says (CAN_ClassicLen). */
static inline unsigned CAN_DLC2Len(unsigned dlc)
{
    static const uint8_t len[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
    return len[dlc & 15];
}
/* The smallest data length code whose frame holds len bytes (15 beyond 48). */
static inline unsigned CAN_Len2DLC(unsigned len)
{
    unsigned dlc = 0;
    while (dlc < 15 && CAN_DLC2Len(dlc) < len) ++dlc;
    return dlc;
}
static inline unsigned CAN_ClassicLen(unsigned dlc)
{
    return dlc > 8 ? 8 : dlc;
}

/* The module functions of an interface; each slot is also the suffix of a driver library's
 * export CANIf_<alias>_<slot>. Results the layer uses are said beside each. */
typedef void *(*tCANIf_NewFunc)(int ifNum, struct tInfo *inf, const char *prefix); /* Data */
typedef int (*tCANIf_IfFunc)(int ifNum, void *data); /* result not used */
typedef int (*tCANIf_EnableIdsFunc)(int ifNum, unsigned matchcode, int id, int numIds);
typedef int (*tCANIf_SendFunc)(int slot, int channel, tCAN_Msg *msg); /* negative: failure */
/* 0 or more: a frame was stored in msg; negative: no more frames now */
typedef int (*tCANIf_RecvFunc)(int slot, int channel, tCAN_Msg *msg);
typedef int (*tCANIf_SendFDFunc)(int slot, int channel, tCANFD_Msg *msg);
typedef int (*tCANIf_RecvFDFunc)(int slot, int channel, tCANFD_Msg *msg);

/* A driver library may also export CANIf_<alias>_SetLog(tCANIf_DriverLogFunc): the layer calls
 * it before the driver's New with its way into the program's log, which takes a line of kind
 * 0 information, 1 a warning, 2 an error (the text without a line end). */
typedef void (*tCANIf_DriverLogFunc)(int kind, const char *text);

/* Identifier filter flags (Matchcode): which frames a filter lets through. */
enum {
    CANIf_Match_Std = 1,  /* standard (11-bit) identifiers */
    CANIf_Match_Ext = 2,  /* extended (29-bit) identifiers */
    CANIf_Match_CAN = 4,  /* classic CAN frames */
    CANIf_Match_CANFD = 8 /* CAN FD frames */
};

#ifdef __cplusplus
}
#endif
