/* The PCAN-Basic library as the PCAN adapter reaches it: the two message records, the bits and
 * codes the adapter relies on, and the types of the calls it resolves by name. Written from the
 * library's published call list; the library itself is loaded at run time (pcanio.cpp), and the
 * tests' stand-in (tests/cosim/canif) implements the same calls on these records. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Classic message: identifier, message type, length, 8 data bytes. */
typedef struct tPCANIO_Msg {
    uint32_t Id;     /* identifier */
    uint8_t MsgType; /* PCANIO_Type* bits */
    uint8_t Len;     /* data length code */
    uint8_t Data[8]; /* data bytes */
} tPCANIO_Msg;

/* CAN FD message: identifier, message type, data length code, 64 data bytes. */
typedef struct tPCANIO_MsgFD {
    uint32_t Id;      /* identifier */
    uint8_t MsgType;  /* PCANIO_Type* bits */
    uint8_t DLC;      /* data length code 0-15 */
    uint8_t Data[64]; /* data bytes */
} tPCANIO_MsgFD;

#ifdef __cplusplus
static_assert(sizeof(tPCANIO_Msg) == 16 && offsetof(tPCANIO_Msg, Data) == 6, "PCAN message");
static_assert(sizeof(tPCANIO_MsgFD) == 72 && offsetof(tPCANIO_MsgFD, Data) == 6, "PCAN FD message");
#endif

/* Message type bits. */
enum {
    PCANIO_TypeRTR = 0x01,   /* remote frame */
    PCANIO_TypeExt = 0x02,   /* extended identifier */
    PCANIO_TypeFD = 0x04,    /* CAN FD format */
    PCANIO_TypeBRS = 0x08,   /* bit-rate switch */
    PCANIO_TypeESI = 0x10,   /* error state indicator */
    PCANIO_TypeStatus = 0x80 /* a status message of the device, no frame */
};

/* Results and parameters the adapter relies on. */
enum {
    PCANIO_StatusOk = 0,
    PCANIO_StatusRxEmpty = 0x20, /* bit of a read result: the receive queue is empty */
    PCANIO_ParamFilter = 4,      /* CAN_SetValue: message filter, 1 open, 0 closed */
    PCANIO_FilterStd = 0,        /* CAN_FilterMessages mode: standard identifiers */
    PCANIO_FilterExt = 2,        /* extended identifiers */
    PCANIO_LanguageEnglish = 9,  /* CAN_GetErrorText */
    PCANIO_ErrorTextSize = 256   /* a text buffer of CAN_GetErrorText */
};

typedef uint32_t (*tPCANIO_Initialize)(uint16_t handle, uint16_t btr0btr1, uint8_t hwType,
                                       uint32_t ioPort, uint16_t irq);
typedef uint32_t (*tPCANIO_InitializeFD)(uint16_t handle, char *bitrate);
typedef uint32_t (*tPCANIO_Uninitialize)(uint16_t handle);
typedef uint32_t (*tPCANIO_Reset)(uint16_t handle);
typedef uint32_t (*tPCANIO_GetStatus)(uint16_t handle);
typedef uint32_t (*tPCANIO_Read)(uint16_t handle, tPCANIO_Msg *msg, void *timestamp);
typedef uint32_t (*tPCANIO_ReadFD)(uint16_t handle, tPCANIO_MsgFD *msg, uint64_t *timestamp);
typedef uint32_t (*tPCANIO_Write)(uint16_t handle, tPCANIO_Msg *msg);
typedef uint32_t (*tPCANIO_WriteFD)(uint16_t handle, tPCANIO_MsgFD *msg);
typedef uint32_t (*tPCANIO_FilterMessages)(uint16_t handle, uint32_t from, uint32_t to,
                                           uint8_t mode);
typedef uint32_t (*tPCANIO_GetValue)(uint16_t handle, uint8_t param, void *buffer, uint32_t len);
typedef uint32_t (*tPCANIO_SetValue)(uint16_t handle, uint8_t param, void *buffer, uint32_t len);
typedef uint32_t (*tPCANIO_GetErrorText)(uint32_t status, uint16_t language, char *buffer);

#ifdef __cplusplus
}
#endif
