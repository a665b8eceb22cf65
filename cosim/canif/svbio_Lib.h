/* The SVB library of an outside co-simulation environment as the SVB adapter reaches it: the
 * frame flags, the codes the adapter relies on and the types of the calls it resolves by name.
 * Declared here from the adapter's own call list (the library is loaded at run time,
 * svbio.cpp); the tests' stand-in (tests/cosim/canif) implements the same calls. A controller
 * is an opaque handle the library fills; a frame buffer is the library's, handed out by
 * SVB_Can_readFrame or SVB_Can_provideTxBuffer and given back with SVB_Can_releaseBuffer; a
 * received buffer begins with the frame's data bytes. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t tSVBIO_Status;  /* 0 success */
typedef void *tSVBIO_Handle;    /* a CAN controller */
typedef uint8_t *tSVBIO_Buffer; /* a frame buffer; a received one begins with its data */

/* Frame flags. */
enum {
    SVBIO_FlagExt = 1 << 0, /* extended identifier */
    SVBIO_FlagFD = 1 << 1,  /* FD format */
    SVBIO_FlagRTR = 1 << 2, /* remote frame */
    SVBIO_FlagBRS = 1 << 3, /* bit-rate switch */
    SVBIO_FlagESI = 1 << 4  /* error state indicator */
};

enum {
    SVBIO_Ok = 0,
    SVBIO_ModeStart = 1, /* SVB_Can_setMode */
    SVBIO_ModeStop = 2
};

typedef tSVBIO_Status (*tSVBIO_Init)(const char *config, const char *network,
                                     const char *controller, tSVBIO_Handle *handle);
typedef tSVBIO_Status (*tSVBIO_Deinit)(tSVBIO_Handle *handle);
typedef tSVBIO_Status (*tSVBIO_SetMode)(tSVBIO_Handle handle, uint8_t mode);
typedef tSVBIO_Status (*tSVBIO_GetMode)(tSVBIO_Handle handle, uint8_t *mode);
typedef tSVBIO_Status (*tSVBIO_SetTime)(tSVBIO_Handle handle, double seconds);
typedef tSVBIO_Status (*tSVBIO_IsPending)(tSVBIO_Handle handle); /* 0: a frame is pending */
typedef tSVBIO_Status (*tSVBIO_ReadFrame)(tSVBIO_Handle handle, uint16_t *length,
                                          tSVBIO_Buffer *buffer);
typedef tSVBIO_Status (*tSVBIO_GetId)(tSVBIO_Handle handle, tSVBIO_Buffer buffer, uint32_t *id);
typedef tSVBIO_Status (*tSVBIO_GetFlags)(tSVBIO_Handle handle, tSVBIO_Buffer buffer,
                                         uint16_t *flags);
typedef tSVBIO_Status (*tSVBIO_ProvideTxBuffer)(tSVBIO_Handle handle, uint16_t length,
                                                tSVBIO_Buffer *buffer);
typedef tSVBIO_Status (*tSVBIO_SetId)(tSVBIO_Handle handle, tSVBIO_Buffer buffer, uint32_t id);
typedef tSVBIO_Status (*tSVBIO_SetFlags)(tSVBIO_Handle handle, tSVBIO_Buffer buffer,
                                         uint16_t flags);
typedef tSVBIO_Status (*tSVBIO_SetData)(tSVBIO_Handle handle, tSVBIO_Buffer buffer, uint16_t length,
                                        const uint8_t *data);
typedef tSVBIO_Status (*tSVBIO_WriteFrame)(tSVBIO_Handle handle, tSVBIO_Buffer buffer);
typedef tSVBIO_Status (*tSVBIO_ReleaseBuffer)(tSVBIO_Handle handle, tSVBIO_Buffer *buffer);
typedef const char *(*tSVBIO_StatusToString)(tSVBIO_Status status);

#ifdef __cplusplus
}
#endif
