/* The Vector XL driver library as the Vector adapter reaches it: the driver configuration, the
 * event records, the bit-timing records, the codes the adapter relies on and the types of the
 * calls it resolves by name. Declared here from the adapter's own call list (the library is
 * loaded at run time, vectorio.cpp); the tests' stand-in (tests/cosim/canif) implements the
 * same calls on these records. A developer who points LIB_VXLAPI at the vendor's library checks
 * these layouts against it first. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef long tVECTORIO_Port;      /* port handle; VECTORIO_InvalidPort when none */
typedef int16_t tVECTORIO_Status; /* 0 success */
typedef uint64_t tVECTORIO_Mask;  /* channel mask: bit n for channel index n */

enum {
    VECTORIO_MaxChannels = 64, /* channel records of the driver configuration */
    VECTORIO_NameSize = 32,    /* channel and transceiver names */
    VECTORIO_UserNameSize = 100
};

/* One channel of the driver configuration. */
typedef struct tVECTORIO_ChannelConfig {
    char Name[VECTORIO_NameSize];
    uint8_t HwType;
    uint8_t HwIndex;
    uint8_t HwChannel;
    uint8_t ChannelIndex;
    uint16_t TransceiverType; /* 0: no transceiver */
    uint16_t Reserved;
    tVECTORIO_Mask ChannelMask;
    uint32_t BusCapabilities; /* VECTORIO_BusCapCAN for a CAN channel */
    uint32_t SerialNumber;
    uint32_t ArticleNumber;
    char TransceiverName[VECTORIO_NameSize];
} tVECTORIO_ChannelConfig;

typedef struct tVECTORIO_DriverConfig {
    uint32_t ChannelCount; /* as the library reports it: more than VECTORIO_MaxChannels is cut */
    tVECTORIO_ChannelConfig Channel[VECTORIO_MaxChannels];
} tVECTORIO_DriverConfig;

/* Classic event (transmitted with xlCanTransmit, received with xlReceive). */
typedef struct tVECTORIO_Event {
    uint8_t Tag;       /* VECTORIO_EvTransmit, VECTORIO_EvReceive, VECTORIO_EvChipState */
    uint8_t ChanIndex; /* channel index of the event */
    uint16_t Reserved;
    uint32_t Id;    /* identifier; VECTORIO_IdExt for a 29-bit identifier */
    uint16_t Flags; /* VECTORIO_MsgRemote */
    uint16_t Dlc;   /* data length */
    uint8_t Data[8];
} tVECTORIO_Event;

/* CAN FD events: the transmit record of xlCanTransmitEx, the receive record of xlCanReceive. */
typedef struct tVECTORIO_TxEventFD {
    uint16_t Tag; /* VECTORIO_EvTransmitFD */
    uint16_t Reserved;
    uint32_t Id;    /* VECTORIO_IdExt for a 29-bit identifier */
    uint32_t Flags; /* VECTORIO_FD* */
    uint8_t Dlc;    /* data length code 0-15 */
    uint8_t Reserved2[3];
    uint8_t Data[64];
} tVECTORIO_TxEventFD;

typedef struct tVECTORIO_RxEventFD {
    uint16_t Tag; /* VECTORIO_EvReceiveFD for a frame; other tags carry none */
    uint16_t ChanIndex;
    uint32_t Id;
    uint32_t Flags; /* VECTORIO_FD* */
    uint8_t Dlc;    /* data length code; above 15 the event is refused */
    uint8_t Reserved2[3];
    uint8_t Data[64];
} tVECTORIO_RxEventFD;

/* Bit timing records the interface layer builds: the chip parameters of a classic channel and
 * the CAN FD configuration. */
typedef struct tVECTORIO_ChipParams {
    uint32_t BitRate;
    uint8_t Sjw;
    uint8_t Tseg1;
    uint8_t Tseg2;
    uint8_t Sam; /* samples: 1 or 3 */
} tVECTORIO_ChipParams;

typedef struct tVECTORIO_FDConf {
    uint32_t ArbitrationBitRate;
    uint32_t SjwAbr;
    uint32_t Tseg1Abr;
    uint32_t Tseg2Abr;
    uint32_t DataBitRate;
    uint32_t SjwDbr;
    uint32_t Tseg1Dbr;
    uint32_t Tseg2Dbr;
    uint8_t Reserved;
    uint8_t Options; /* VECTORIO_FDNonIso */
    uint8_t Reserved1[6];
} tVECTORIO_FDConf;

#ifdef __cplusplus
static_assert(sizeof(tVECTORIO_ChipParams) == 8, "chip parameters");
static_assert(sizeof(tVECTORIO_FDConf) == 40, "CAN FD configuration");
#endif

enum {
    VECTORIO_Ok = 0,
    VECTORIO_QueueEmpty = 10, /* receive: nothing; transmit: the queue takes nothing now */
    VECTORIO_BusCapCAN = 1 << 16,
    VECTORIO_BusTypeCAN = 1,
    VECTORIO_ActivateResetClock = 8,
    VECTORIO_RxQueueSize = 16384,
    VECTORIO_IfVersion = 3,   /* classic port */
    VECTORIO_IfVersionFD = 4, /* CAN FD port */
    VECTORIO_RangeStd = 1,    /* acceptance of standard identifiers */
    VECTORIO_RangeExt = 2,    /* acceptance of extended identifiers */
    VECTORIO_EvReceive = 1,   /* classic event tags */
    VECTORIO_EvChipState = 4,
    VECTORIO_EvTransmit = 10,
    VECTORIO_EvReceiveFD = 0x400, /* CAN FD event tags */
    VECTORIO_EvChipStateFD = 0x405,
    VECTORIO_EvTransmitFD = 0x440,
    VECTORIO_MsgRemote = 0x10, /* classic message flag */
    VECTORIO_FDEdl = 0x1,      /* CAN FD flags: FD format, bit-rate switch, error state, */
    VECTORIO_FDBrs = 0x2,      /* remote frame */
    VECTORIO_FDEsi = 0x4,
    VECTORIO_FDRemote = 0x10,
    VECTORIO_FDNonIso = 8
};
#define VECTORIO_IdExt       0x80000000u
#define VECTORIO_InvalidPort (-1L)

typedef tVECTORIO_Status (*tVECTORIO_GetDriverConfig)(tVECTORIO_DriverConfig *config);
typedef tVECTORIO_Status (*tVECTORIO_OpenPort)(tVECTORIO_Port *port, char *userName,
                                               tVECTORIO_Mask accessMask,
                                               tVECTORIO_Mask *permissionMask, uint32_t rxQueueSize,
                                               uint32_t ifVersion, uint32_t busType);
typedef tVECTORIO_Status (*tVECTORIO_ClosePort)(tVECTORIO_Port port);
typedef tVECTORIO_Status (*tVECTORIO_SetBitrate)(tVECTORIO_Port port, tVECTORIO_Mask mask,
                                                 uint32_t bitRate);
typedef tVECTORIO_Status (*tVECTORIO_SetParams)(tVECTORIO_Port port, tVECTORIO_Mask mask,
                                                tVECTORIO_ChipParams *chip);
typedef tVECTORIO_Status (*tVECTORIO_FdSetConfiguration)(tVECTORIO_Port port, tVECTORIO_Mask mask,
                                                         tVECTORIO_FDConf *conf);
typedef tVECTORIO_Status (*tVECTORIO_SetAcceptance)(tVECTORIO_Port port, tVECTORIO_Mask mask,
                                                    uint32_t code, uint32_t idMask,
                                                    uint32_t idRange);
typedef tVECTORIO_Status (*tVECTORIO_Activate)(tVECTORIO_Port port, tVECTORIO_Mask mask,
                                               uint32_t busType, uint32_t flags);
typedef tVECTORIO_Status (*tVECTORIO_PortMask)(tVECTORIO_Port port, tVECTORIO_Mask mask);
typedef tVECTORIO_Status (*tVECTORIO_Transmit)(tVECTORIO_Port port, tVECTORIO_Mask mask,
                                               uint32_t *count, tVECTORIO_Event *events);
typedef tVECTORIO_Status (*tVECTORIO_TransmitEx)(tVECTORIO_Port port, tVECTORIO_Mask mask,
                                                 uint32_t count, uint32_t *sent,
                                                 tVECTORIO_TxEventFD *events);
typedef tVECTORIO_Status (*tVECTORIO_Receive)(tVECTORIO_Port port, uint32_t *count,
                                              tVECTORIO_Event *events);
typedef tVECTORIO_Status (*tVECTORIO_ReceiveFD)(tVECTORIO_Port port, tVECTORIO_RxEventFD *event);
typedef tVECTORIO_Status (*tVECTORIO_FlushRx)(tVECTORIO_Port port);
typedef tVECTORIO_Status (*tVECTORIO_AddRange)(tVECTORIO_Port port, tVECTORIO_Mask mask,
                                               uint32_t first, uint32_t last);
typedef tVECTORIO_Status (*tVECTORIO_ResetAcceptance)(tVECTORIO_Port port, tVECTORIO_Mask mask,
                                                      uint32_t idRange);
typedef const char *(*tVECTORIO_ErrorString)(tVECTORIO_Status status);

#ifdef __cplusplus
}
#endif
