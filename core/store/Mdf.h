// ASAM MDF 4.1 writer: one tMdfFile per result file, one tMdfStream per data group. The file is
// readable at every moment it is written: the header at open, each stream's data group,
// channel group and channels as they are configured, each data block linked as it is written,
// all under the standard's "unfinalized" marking until the close finalizes it. Used by the result
// storage's mdf4.1 format and the calibration layer's DAQ storage. Little-endian throughout.
#pragma once

#include <climits>
#include <cstdint>
#include <cstdio>

struct tQORMutex;
struct tDDictEntry;
struct tA2L;
struct tA2L_Measurement;
struct tA2L_Characteristic;
struct tA2L_CompuMethod;

// ---- results, ownership and threads ----
//
// Results: functions returning int give 0 (or a count) on success and -1 on failure; functions
// returning a file position give 0 on failure (no block ever starts at position 0); functions
// returning a pointer give NULL on failure. Every failure that has an outside cause (file
// system, allocation, compression) is logged as an error of class 0 before -1 is returned;
// refusals of wrong arguments (NULL objects, sizes that do not fit) return -1 without a log.
//
// Unfinalized while written: the ID block says "UnFinMF " from the open until mdf_Close2 writes
// "MDF     " with no flags, last; its flags say what the file's state needs (MdfUnfin_*). Until
// then every block a reader needs is linked once it is on the file: a stream's DG (chained in
// opening order) and CG at mdf_StreamOpen, its SI and CN blocks (through the CG, rewritten in
// place) with each data block, each data block (DT or DZ) listed in a DL block (under an HL block
// when zipped) right after it was written. A DL block is written with room for MDF_DL_MAX_LINKS
// blocks and grows in place. Only the channel group's cycle count and the last DL may lag behind a
// block, for the two in-place writes that follow it, and the flags tell a reader so while they do.
// A process killed while writing thus leaves every data block that was written whole. Data lists
// give each block's offset while the file is written; the stream's close rewrites them in place
// with one equal length where the blocks allow it.
//
// Write errors: the first failed write to a file is logged once ("MDF: Failed to write to
// file %s: %s" with the system's error text) and leaves the file in its error state: the file is
// cut back at once to what had reached it whole (so it ends with its last whole data block),
// every later block write fails at once, mdf_StreamWrite/Flush/Close return -1 and mdf_Close2
// returns -1. The close still finalizes the file in place (no block is added), so it holds
// every data block written before the failure. errno still holds the cause when the failing
// call returns.
//
// Ownership: a tMdfFile owns its open FILE, its file name copy, its block lists, caches and
// every tMdfStream opened on it; mdf_Delete frees all of it. A stream is freed by
// mdf_StreamClose (or by mdf_Close2/mdf_Delete, which close what is still open): the pointer is
// invalid afterwards. Texts handed in are copied or written at once; the caller keeps its own.
//
// Threads: every block write of a file runs under the file's FileLock (position, write, size
// update), and the text caches are searched and filled under the same lock, so several threads
// may write different streams of one file at once and configure them at once. Opening and
// closing streams runs under StreamLock. One stream is used by one thread at a time.
// mdf_Close2 and mdf_Delete must not run while another thread still uses a stream of the file.

// ---- constants ----

#define MDF_LIB_VERSION "mdf.o 0.4.5 2023-04-24"
extern const char _mdf_LibInfo[]; // the writer's version ident, MDF_LIB_VERSION

#define MDF_TOOL_VENDOR "Vantorix" // content of the "tool_vendor" element of the FH comment

enum {
    // block sizes written by this module [bytes]
    MDF_ID_SIZE = 64,
    MDF_HD_SIZE = 104,
    MDF_FH_SIZE = 56,
    MDF_CH_SIZE = 88,
    MDF_AT_SIZE = 96, // without the embedded data
    MDF_EV_SIZE = 112,
    MDF_DG_SIZE = 64,
    MDF_CG_SIZE = 104,
    MDF_SI_SIZE = 56,
    MDF_CN_SIZE = 160,
    MDF_DZ_HEAD_SIZE = 48, // DZ block before the compressed data
    MDF_HL_SIZE = 40,
    MDF_DL_MAX_LINKS = 10,        // data blocks listed by one DL block
    MDF_HEADER_SIZE = 168,        // ID + HD: the shortest file mdf_FileMap accepts
    MDF_STREAM_BUFSIZE = 1048576, // record buffer of a new stream [bytes]
    MDF_TEXT_CACHE_STEP = 256,    // growth of the TX and MD caches [entries]
    // room kept for one DL block: MDF_DL_MAX_LINKS data blocks given by offsets [bytes]
    MDF_DL_ROOM = 24 + 8 * (MDF_DL_MAX_LINKS + 1) + 8 + 8 * MDF_DL_MAX_LINKS
};

// Unfinalized flags (id_unfin_flags) of a file being written: what a reader must repair. The
// writer keeps them at what the file's state needs, so that a file cut at any moment tells a
// reader exactly what to recount; readers trust a file whose flags are clear, and some
// (asammdf 8.1) loop or fail on a flag that the file does not need. This writer sets:
enum {
    // A channel group's cycle count is behind its data: set before a data list names a new
    // block (together with MdfUnfin_LastDL for a list that grows in place) and cleared once the
    // channel group's count includes it.
    MdfUnfin_CycleCount = 0x01,
    // The length of the last DT block may be wrong: never set, a DT block is written with its
    // final length (a block cut by the kill is not listed, and readers do not see it).
    MdfUnfin_LastDTLength = 0x04,
    // The last DL block does not list the last data block yet: set once that block is whole on
    // the file and cleared once the list that grows in place names it. A block that opens a new
    // list needs no flag: the new list names it before it is linked.
    MdfUnfin_LastDL = 0x10
};

// Stream modes (tMdfStream.Mode). A transposed stream is always zipped as well.
enum {
    MdfStream_Zipped = 1,      // data blocks are DZ blocks (zlib deflate)
    MdfStream_Transposed = 2,  // DZ blocks with byte transposition (zip type 1)
    MdfStream_Closed = INT_MIN // bit 31: set once the stream is being closed
};

// Channel types (cn_type) and synchronisation types (cn_sync_type) used by the callers.
enum { MdfCN_Fixed = 0, MdfCN_Master = 2 };
enum { MdfSync_None = 0, MdfSync_Time = 1 };

// Channel data types (cn_data_type).
enum {
    MdfDT_UIntLE = 0,
    MdfDT_UIntBE = 1,
    MdfDT_IntLE = 2,
    MdfDT_IntBE = 3,
    MdfDT_FloatLE = 4,
    MdfDT_FloatBE = 5,
    MdfDT_ByteArray = 10
};

// Channel flags (cn_flags) the writer sets itself.
enum { MdfCNFlag_LimitValid = 0x10 }; // cn_limit_min/max hold the object's limits

// Source types (si_type) and bus types (si_bus_type) of the ASAM standard.
enum {
    MdfSI_Other = 0,
    MdfSI_ECU = 1,
    MdfSI_Bus = 2,
    MdfSI_IO = 3,
    MdfSI_Tool = 4,
    MdfSI_User = 5
};
enum { MdfBus_None = 0, MdfBus_Other = 1, MdfBus_CAN = 2 };

// ---- records ----

// A list of block images, each allocated by itself so that its address stays while the list
// grows (streams keep a pointer to their DG image).
typedef struct tMdfBlockList {
    uint8_t **Block; // the images (owned)
    int n;           // number of images
} tMdfBlockList;

// One text written to the file: the text (owned copy) and the position of its TX or MD block.
typedef struct tMdfTextRef {
    char *Text;   // the text (owned)
    uint64_t Pos; // file position of its block
} tMdfTextRef;

// Texts written to one file, sorted by text in byte order (strcmp), so every distinct text is
// written once. Grows by MDF_TEXT_CACHE_STEP entries.
typedef struct tMdfTextCache {
    tMdfTextRef *Item; // the entries (owned)
    int n;             // entries in use
    int nAlloc;        // entries allocated
} tMdfTextCache;

// A conversion written to the file: its identity and the position of its CC block.
typedef struct tMdfConvRef {
    const void *Conv; // identity of the conversion object (not owned, only compared)
    uint64_t Pos;     // file position of its CC block
} tMdfConvRef;

// One MDF file being written.
typedef struct tMdfFile {
    uint8_t ID[MDF_ID_SIZE];      // ID block image at offset 0: unfinalized while open
    uint8_t HD[MDF_HD_SIZE];      // HD block image at offset 64, its links updated in place
    tMdfBlockList DG;             // one DG image per stream opened, in opening order
    tMdfBlockList FH;             // FH images (one, written at open)
    tMdfBlockList CH;             // CH images (only through mdf_AddCH; never written)
    tMdfBlockList EV;             // EV images (only through mdf_AddEV; never written)
    tMdfBlockList AT;             // AT images (without data) of the attachments written
    char *FName;                  // file name (owned), NULL while no file is open
    FILE *Fp;                     // the open file, NULL while none is open
    uint64_t Size;                // bytes written so far = position of the next block [bytes]
    uint64_t Flushed;             // bytes known to be on the file (stdio buffer flushed) [bytes]
    uint64_t LastDG;              // position of the last DG block of the chain, 0 while none
    int WriteError;               // errno of the first failed write, 0 while none failed
    struct tMdfStream **Streams;  // the open streams, in opening order (owned)
    int nStreams;                 // number of open streams
    int nStreamsAlloc;            // capacity of Streams
    struct tQORMutex *FileLock;   // held for every block write and text-cache access
    struct tQORMutex *StreamLock; // held while opening and closing streams
    tMdfConvRef *Conv;            // conversions written (each CC block once per file)
    int nConv;                    // number of entries in Conv
    int nConvAlloc;               // capacity of Conv
    tMdfTextCache MDCache;        // MD blocks written
    tMdfTextCache TXCache;        // TX blocks written
} tMdfFile;

// One data block of a stream: where it is and how much record data it holds.
typedef struct tMdfDataRef {
    uint64_t Pos;    // file position of the DT or DZ block
    uint64_t Len;    // record bytes in it (uncompressed) [bytes]
    uint64_t Offset; // record bytes of the stream's blocks before it [bytes]
} tMdfDataRef;

// One data stream: a data group with one channel group of fixed-size records.
typedef struct tMdfStream {
    tMdfFile *File;          // the file it belongs to
    uint8_t *DG;             // its DG image, in File->DG (owned by the file)
    int Mode;                // MdfStream_Zipped | MdfStream_Transposed | MdfStream_Closed
    uint8_t *Buf;            // record buffer (owned)
    int BufSize;             // size of Buf [bytes]
    int BufLen;              // bytes of records in Buf [bytes]
    uint64_t nRecords;       // records handed to mdf_StreamWrite
    int BlockLen;            // BufSize rounded down to whole records, at least 1 [bytes]
    uint8_t *ZipBuf;         // compressed data of one block (zipped only, owned)
    uint64_t ZipBufSize;     // capacity of ZipBuf: compressBound(BufSize) [bytes]
    uint8_t *TransBuf;       // one block in column order (transposed only, owned)
    tMdfDataRef *Data;       // the data blocks written and listed, in writing order (owned)
    int nData;               // number of data blocks written and listed
    int nDataAlloc;          // capacity of Data
    uint64_t *DLPos;         // position of the room of each DL block, one per 10 data blocks
    uint64_t DGPos;          // file position of the DG block
    uint64_t CGPos;          // file position of the CG block
    uint64_t HLPos;          // file position of the HL block (zipped, once data came), else 0
    int DataBytes;           // record data bytes = cg_data_bytes [bytes]
    int InvalBytes;          // invalidation bytes per record = cg_inval_bytes [bytes]
    uint8_t CG[MDF_CG_SIZE]; // CG block image, written at open and updated in place
    uint64_t TimeCC;         // position of the master time channel's CC block, 0 when none
    double TimeOffset;       // time offset applied to that CC block at close [s]
} tMdfStream;

// ---- file life cycle ----

// A new writer with the ID and HD images set and both locks made; NULL when memory runs out.
tMdfFile *mdf_New(void);
// Creates the file (truncating one that exists) and writes ID (unfinalized), HD, the FH comment
// (MD) and the FH block. toolId and toolVersion go into the FH comment (NULL: ""). 0, -1 after
// logging "MDF: Failed to open file %s: %s" or "MDF: Failed to write header" (file closed again).
int mdf_Open(tMdfFile *mdf, const char *path, const char *toolId, const char *toolVersion);
// Closes the streams still open (warning "MDF: Closing data file while %d streams still open",
// the last opened first), rewrites the HD with startTime [s since 1970] as start time, marks the
// file finalized (last), closes it and frees lists and caches. 0; -1 when no file is open or the
// file could not be written completely (logged; it is finalized with what it holds).
int mdf_Close2(tMdfFile *mdf, double startTime);
// As mdf_Close2 with t given on the monotonic clock of SysGetTime [s].
int mdf_Close(tMdfFile *mdf, double t);
// Closes an open file (start time: now), destroys the locks and frees the writer. -1 for NULL.
int mdf_Delete(tMdfFile *mdf);
// Frees block lists and caches (not the streams, not the file). -1 for NULL.
int mdf_Free(tMdfFile *mdf);
// ".mf4" for NULL or a version "4.*", ".mf3" for "3.*", else ".mdf".
const char *mdf_GetFileExt(const tMdfFile *mdf);
// Bytes written to the file so far.
uint64_t mdf_GetFileSize(tMdfFile *mdf);

// ---- texts and attachments ----

// Position of the TX (MD) block holding text, written at the end of the file unless this file
// already holds the text; 0 when no file is open, text is NULL or empty, or the write failed.
uint64_t mdf_WriteTX(tMdfFile *mdf, const char *text);
uint64_t mdf_WriteMD(tMdfFile *mdf, const char *text);
// Embeds length bytes of data as an AT block with TX blocks for fileName and mimeType and links
// it from the HD (hd_at_first). Attachments made earlier stay reachable through at_at_next of
// the newer one. 0; -1 when an argument is missing, length is 0 or the write failed.
int mdf_AttachData(tMdfFile *mdf, const void *data, uint64_t length, const char *fileName,
                   const char *mimeType);

// ---- block helpers for users that assemble blocks themselves ----

// Append a zeroed image with id, length and link count set to list; the image, NULL when
// memory runs out. DG 64 bytes / 4 links, FH 56 / 2, CH 88 / 7, AT 96 / 4, EV 112 / 7.
uint8_t *mdf_AddDG(tMdfBlockList *list);
uint8_t *mdf_AddFH(tMdfBlockList *list);
uint8_t *mdf_AddCH(tMdfBlockList *list);
uint8_t *mdf_AddAT(tMdfBlockList *list);
uint8_t *mdf_AddEV(tMdfBlockList *list);
int mdf_AddMD(tMdfBlockList *list); // does nothing, 0

// ---- byte order, host to MDF and back (identities on little-endian hosts) ----

uint16_t mdf_htoms(uint16_t v);
uint16_t mdf_mtohs(uint16_t v);
uint32_t mdf_htoml(uint32_t v);
uint32_t mdf_mtohl(uint32_t v);
uint64_t mdf_htomq(uint64_t v);
uint64_t mdf_mtohq(uint64_t v);
void mdf_htomr(double *v); // in place
void mdf_mtohr(double *v); // in place

// ---- reading helpers ----

// Reads the whole file into memory: its first byte, and in *last the address of its last
// byte. NULL after logging "MDF: Failed to open file %s: %s", "MDF: Failed to get file size:
// %s", "MDF: File too short!", "MDF: Failed to allocate memory for mapping" or "MDF: Failed to
// copy file data: %s". Release with mdf_FileUnmap.
uint8_t *mdf_FileMap(const char *path, uint8_t **last);
void mdf_FileUnmap(uint8_t *map); // frees what mdf_FileMap returned; NULL is ignored
uint8_t *mdf_Map_LINK2Ptr(uint64_t link, uint8_t *base);          // base + link
uint64_t mdf_Map_Ptr2LINK(const uint8_t *base, const uint8_t *p); // p - base, 0 unless p > base
// Data groups of a mapped file: link 0 gives the first DG (hd_dg_first), a link to a DG the one
// after it (dg_dg_next). NULL at the end of the chain, for a block that is not "##DG" or that
// does not lie within the mapped file.
uint8_t *mdf_Map_GetDG(uint8_t *map, uint64_t link);
// Inflates the data of a DZ block into out (size bytes) and undoes a byte transposition (zip
// type 1) in place. The original data length; 0 when inflation fails or out is too small.
uint64_t mdf_UncompressDZ(const uint8_t *dz, uint8_t *out, uint64_t size);

// ---- data streams ----

// Opens a stream (data group) on an open file with records of dataBytes + invalBytes bytes and
// a MDF_STREAM_BUFSIZE buffer, and writes its DG and CG blocks, linked behind the data groups
// opened before. mode: MdfStream_Zipped, MdfStream_Transposed (implies zipped). NULL when no
// file is open, a size is negative, memory runs out or the blocks could not be written.
tMdfStream *mdf_StreamOpen(tMdfFile *mdf, int dataBytes, int invalBytes, int mode);
// Sets the buffer size, which fixes the size of the data blocks: records already buffered are
// written as one data block first; the new buffer is zeroed. 0; -1 for size <= 0 or a failure.
int mdf_StreamCfgBufSize(tMdfStream *stream, int size);
// Sets the record sizes (and the CG's). 0; -1 for negative sizes or once records were written.
int mdf_StreamCfgRecSize(tMdfStream *stream, int dataBytes, int invalBytes);
// Time offset [s] written into the master channel's linear conversion at close. 0 or -1.
int mdf_StreamCfgTimeOffset(tMdfStream *stream, double t);
// Writes the SI block (name, path and comment as TX blocks; NULL or "": none) and makes it the
// stream's acquisition source. type: MdfSI_*, busType: MdfBus_*. 0 or -1.
int mdf_StreamCfgSource(tMdfStream *stream, const char *name, const char *path, const char *comment,
                        int type, int busType);
// Writes one CN block for a dictionary quantity at byteOffset of the record: its full name,
// its unit (none when empty), data type and size from its type. cnType/syncType: MdfCN_*,
// MdfSync_* (MdfCN_Master with MdfSync_Time for "Time"); flags: cn_flags. 0 or -1.
int mdf_StreamCfgFromDDE(tMdfStream *stream, const tDDictEntry *entry, int byteOffset, int cnType,
                         int syncType, int flags);
// Channels of A2L objects (the calibration layer's records). Each writes one CN block for the
// object at (address - base) of the record, named by the object and commented by its long
// identifier, with data type, size, bit position and limits from the object, and a CC block for
// conv unless the file holds one for that conversion already (conv NULL or a table kind: no
// conversion). A master time channel (MdfCN_Master, MdfSync_Time) keeps its CC block for the
// time offset at close. 0; -1 for a missing stream or object, an object without name, one that
// lies before base, or a failed write.
int mdf_StreamCfgFromA2L_MS(tMdfStream *stream, const tA2L_Measurement *measurement,
                            const tA2L_CompuMethod *conv, uint32_t base, int cnType, int syncType,
                            int flags);
int mdf_StreamCfgFromA2L_CH(tMdfStream *stream, const tA2L_Characteristic *characteristic,
                            const tA2L_CompuMethod *conv, uint32_t base, int cnType, int syncType,
                            int flags);
// The same from the fields of an A2L object: byteOrder A2LOrder_*, dataType A2LType_*, size a
// size override [bytes] (0: the data type's), bitMask 0 or all ones for the whole value,
// limits both 0.0 for none.
int mdf_AddCN(tMdfStream *stream, const char *name, const char *longId, uint32_t address,
              int byteOrder, int dataType, int size, uint32_t bitMask, double lowerLimit,
              double upperLimit, const tA2L_CompuMethod *conv, uint32_t base, int cnType,
              int syncType, int flags);
// Channels (MdfCN_Fixed, MdfSync_None, no flags) for every measurement and then every
// characteristic of each module of project whose address is at least minAddress and below
// maxAddress, in ascending address order, each with its module's conversion; the Ext form takes
// only objects of that address extension when extension >= 0. A module without dictionary is
// looked up through a temporary one. 0; -1 for a missing stream, project or module list, when
// memory runs out, or when a channel could not be written (the channels before it stay).
int mdf_StreamCfgFromA2L(tMdfStream *stream, const tA2L *project, uint32_t minAddress,
                         uint32_t maxAddress, uint32_t base);
int mdf_StreamCfgFromA2LExt(tMdfStream *stream, const tA2L *project, uint32_t minAddress,
                            uint32_t maxAddress, uint32_t base, int extension);
// Appends count records of length bytes (length must be the stream's record length and
// length * count at most the buffer size); a full buffer is written as a data block first.
// count; -1 for wrong arguments or a failed write.
int mdf_StreamWrite(tMdfStream *stream, const void *records, int length, int count);
// Writes the buffered records as a data block when there are any. 0 or -1. A block shorter than
// the others that is not the last makes the data lists give each block's offset instead of
// one equal length.
int mdf_StreamFlush(tMdfStream *stream);
// Writes the buffered records, settles the data lists (one equal length where the blocks allow
// it), the channel group's cycle count and the master channel's time offset in place, and frees
// the stream. 0 (also when another thread is closing it already); -1 for NULL or a stream not
// open in its file (left alone), or when the file is in its error state (the stream is freed).
int mdf_StreamClose(tMdfStream *stream);
