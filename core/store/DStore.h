// Result storage: samples selected dictionary quantities into per-channel ring buffers in the
// cycle; saves turn part of that history plus the following records into result files (erg with
// its ".info" file, fortran, ASCII table, MDF 4.1), written by the writer thread (thread kind 2
// "DStore") or inline when that kind is disabled. Owns every tDStoreFile.
#pragma once

#include <cstdint>
#include <cstdio>

struct tQORMutex;
struct tDDictEntry;
struct tInfo;
struct tTxt;
struct tMdfFile;
struct tDStorePrefault;
struct tMdfStream;
struct tA2L;
struct tA2L_Measurement;
struct tA2L_Characteristic;
struct tA2L_CompuMethod;

// ---- constants ----

// File formats (tDStoreFile.Format).
enum {
    DStoreFmt_Erg = 0,     // "erg": 16-byte header and binary records
    DStoreFmt_Fortran = 1, // "fortran": sequential unformatted records of floats
    DStoreFmt_Ascii = 2,   // "ascii": tab-separated text table
    DStoreFmt_Mdf41 = 3    // "mdf4.1": ASAM MDF 4.1
};

// Save states (tDStoreFile.SaveStatus).
enum {
    DStoreSave_None = 0,  // no valid selection: nothing is sampled or saved
    DStoreSave_Ready = 1, // sampling into the ring buffers
    DStoreSave_Open = 2,  // a save was begun, the file is to be opened
    DStoreSave_Write = 3, // file open and being written
    DStoreSave_Close = 4  // file to be closed
};

// What kept the file of the last save from being complete (tDStoreFile.Fault); its close says
// it: a file that is not complete is never told as stored.
enum {
    DStoreFault_None = 0,     // complete: every record due is in it
    DStoreFault_Write = 1,    // a write failed: it holds the records up to the failure
    DStoreFault_Ended = 2,    // the program ended before the records due (DStoreMarkIncomplete)
    DStoreFault_Gone = 3,     // removed or replaced from outside before its close: nothing kept
    DStoreFault_Truncated = 4 // cut from outside before its close
};

// Channel kinds (tDStoreChannel.Kind) and compression bits (CompressFlags, mdf4.1 only).
enum { DStoreCh_Tool = 0, DStoreCh_Meas = 1 };
enum { DStoreCompr_Zipped = 1, DStoreCompr_Transposed = 2 };

// Kinds of tDStoreMeasurement and tDStoreMSConfig items.
enum { DStoreMeas_DDict = 1, DStoreMeas_A2LMeasurement = 2, DStoreMeas_A2LCharacteristic = 3 };
enum {
    DStoreMSCfg_A2LRange = 0,
    DStoreMSCfg_A2LMeasurement = 1,
    DStoreMSCfg_A2LCharacteristic = 2
};

enum {
    DSTORE_MAX_FILES = 16,             // tDStoreFile objects at once
    DSTORE_MAX_CHANNELS = 8,           // tool channels of one file
    DSTORE_MAX_MSCHANNELS = 8,         // measurement channels of one file
    DSTORE_FNAME_SIZE = 1024,          // FName including its terminating zero [characters]
    DSTORE_NGROUPS = 6,                // column groups of binary records
    DSTORE_TOOLID_SIZE = 256,          // ToolID including its terminating zero [characters]
    DSTORE_TOOLVER_SIZE = 32,          // ToolVersion including its terminating zero [characters]
    DSTORE_DEFAULT_BUFSIZE = 33554432, // results buffer and measurement rings [bytes]
    DSTORE_DEFAULT_WRITESIZE = 65536,  // largest chunk written at once [bytes]
    DSTORE_DEFAULT_WRITEDELAY = 4000,  // pause of the writer thread after each pass [us]
    DSTORE_MDF_CHUNK_MAX = 1048576,    // largest chunk handed to an MDF stream [bytes]
    DSTORE_ERG_WRITESIZE_MAX = 65536,  // largest WriteSize_B for erg files [bytes]
    DSTORE_ERG_HEADER_SIZE = 16,       // erg file header [bytes]
    DSTORE_SOURCE_TOOL = 4             // MDF source type "tool", the default
};
#define DSTORE_DEFAULT_MAXFILESIZE 5368709120LL // size limit of one result file [bytes]

// ---- records ----

// One item of a measurement channel's record description, given by the module feeding it.
typedef struct tDStoreMeasurement {
    int Kind;    // DStoreMeas_*: dictionary quantity, A2L measurement or characteristic
    int Offset;  // byte offset of a dictionary quantity in the record, or the base address
                 // subtracted from an A2L object's address
    int Size;    // bytes of the value
    int Master;  // 1: master channel
    int Time;    // 1: time synchronisation
    int CNFlags; // MDF cn_flags
    // The object: the dictionary entry (kind 1) or the A2L measurement (kind 2).
    union {
        const void *Obj;
        const tDDictEntry *Entry;
        const tA2L_Measurement *Measurement;
    };
    const tA2L_Characteristic *Characteristic; // kind 3: the A2L characteristic
    const tA2L_CompuMethod *Conversion;        // kinds 2 and 3: its conversion, NULL for none
} tDStoreMeasurement;

// One configuration item of a measurement channel, made by DStoreMSChannelConfig*.
typedef struct tDStoreMSConfig {
    int Kind;                                  // DStoreMSCfg_*
    uint32_t Base;                             // base address subtracted from the addresses
    const tA2L *Project;                       // kind 0: the A2L project
    const tA2L_Measurement *Measurement;       // kind 1: the measurement
    uint32_t LowAddress;                       // kind 0: lowest address taken
    uint32_t HighAddress;                      // kind 0: addresses below this one are taken
    const tA2L_Characteristic *Characteristic; // kind 2: the characteristic
    int Extension;                             // kind 0: address extension filter (< 0: any)
    const tA2L_CompuMethod *Conversion;        // kinds 1 and 2: the conversion, NULL for none
    int ChannelType;                           // MDF cn_type
    int SyncType;                              // MDF cn_sync_type
    int Flags;                                 // MDF cn_flags
} tDStoreMSConfig;

// One storage channel: a tool channel samples the selected quantities itself, a measurement
// channel is filled with finished records by another module. Ring positions are handed over
// between one producer and the writer as described at DStorePutVec.
typedef struct tDStoreChannel {
    int Kind; // DStoreCh_Tool or DStoreCh_Meas
    union {
        int AutoPut;    // tool: 1 when added with a non-zero rate (sampled by DStorePutVec)
        int SaveStatus; // measurement: 0 while being configured, 1 once complete
    };
    int nth; // decimation: a record every nth call of DStorePutVec
    union {
        int CountDown;          // tool: calls left until the next record
        double StartTimeOffset; // measurement: time offset of its MDF stream at close [s]
    };
    double SamplingRate;               // [Hz]
    int nWriteList;                    // number of selected quantities
    tDDictEntry **WriteList;           // the selected entries in column order (owned array)
    void **GroupLists[DSTORE_NGROUPS]; // per column group a NULL-terminated list of variable
                                       // addresses (slices of one owned array)
    int VecSize;                       // one record [bytes], a multiple of 8 for binary formats
    int VecSizeNetto;                  // bytes of a record that carry values
    char *Buf;                         // the ring: a slice of ResBuf (tool) or owned (measurement)
    int BufSize;                       // ring size, a whole number of records [bytes]
    int BufVecs;                       // the same in records
    tQORMutex *BufLock;                // guards BufStart and BufStartVec
    int64_t SavedSize;                 // bytes of this channel written in the current save
    int64_t nBytesToSave;              // bytes of this channel to write in the current save
    int BufStart;                      // byte position of the oldest record held
    int BufEnd;                        // byte position of the next record
    int64_t BufStartVec;               // number of the record at BufStart
    int64_t BufEndVec;                 // records put so far
    int64_t SaveStartVecNo;            // number of the first record of the current save
    tMdfStream *MdfStream;             // the MDF data stream while an mdf4.1 file is open
    int SourceType;                    // MDF source type (DSTORE_SOURCE_TOOL by default)
    char *SourceName;                  // MDF source texts (owned)
    char *SourcePath;                  //
    char *SourceComment;               //
    int CompressFlags;                 // DStoreCompr_Zipped | DStoreCompr_Transposed
    // measurement channels only
    tDStoreMeasurement *Meas; // the record description (owned)
    int nMeas;                // items in Meas
    tDStoreMSConfig *Cfg;     // configuration items (owned)
    int nCfg;                 // items in Cfg
    int BufAlloc;             // allocated size of the own ring [bytes]
    int64_t nLost;            // records dropped from a full ring before they were saved
    // tool channels: where a record holds the quantity "Time" (set at each save's begin)
    int TimeAt;      // byte offset of its column, -1: none
    int TimeKind;    // 0 double, 1 float, 2 text (ascii)
    double SavedTime; // its value in the last record written in the current save; NaN none
} tDStoreChannel;

typedef struct tDStoreFile tDStoreFile;

// Name function: (file, saves begun before this one, save start [s since 1970], extension)
// => file name with or without the extension; the text is copied at once.
typedef const char *(*tDStoreFNameFunc)(tDStoreFile *file, int nFile, int64_t time,
                                        const char *ext);
// Called after every close; its result is the result of the close.
typedef int (*tDStoreEndHook)(tDStoreFile *file, int aborted, int64_t nBytesWritten, int nFile,
                              const char *fname);
// Called when the final result info is built, to add keys.
typedef void (*tDStoreInfoEndHook)(tDStoreFile *file, tInfo *info);
// Called for mdf4.1 files with 1 before the measurement streams are closed; result ignored.
typedef int (*tDStoreToolCloseHook)(tDStoreFile *file, int wait);
typedef int64_t (*tDStoreTimeFunc)(void);

// One result-file object.
struct tDStoreFile {
    int Format;                    // DStoreFmt_*
    char FName[DSTORE_FNAME_SIZE]; // current result file (path, name, extension)
    int FNameLen;                  // its length
    tDStoreFNameFunc FNameFunc;    // own name function, NULL: the global one applies
    char *Path;                    // copy of the text given to DStoreSetPath (owned)
    int nFile;                     // saves begun since the selection was completed
    int64_t nBytesWritten;         // bytes written to the current result file
    int64_t nBytesToSaveTotal;     // sum of the tool channels' nBytesToSave
    int ResBufSize;                // size of ResBuf [bytes]
    int ResBufSizeReq;             // requested size [bytes]
    char *ResBuf;                  // results buffer shared by the tool channels (owned)
    size_t ResBufMapped;           // length of ResBuf's mapping (munmap's) [bytes]
    tDStorePrefault *Prefault;     // helper mapping ResBuf's pages, NULL: none (owned)
    tDStoreChannel Channels[DSTORE_MAX_CHANNELS];      // tool channels
    int nChannel;                                      // tool channels in use
    tDStoreChannel *MSChannels[DSTORE_MAX_MSCHANNELS]; // measurement channels, NULL: free slot
    int nMSChannel;                                    // slots used (free ones included)
    tMdfFile *Mdf;                                     // MDF writer while an mdf4.1 file is open
    int SaveStatus;                                    // DStoreSave_*
    int AbortWriting;                                  // set when a save is aborted
    FILE *File;                                        // open erg, fortran or ascii result file
    int64_t SaveStartTime; // GetTime1970() at the start of the current save
    tTxt *InfoLines;       // lines added by DStoreAppendInfo (owned)
    tInfo *Info;           // keys that end up in the result info file (owned)
    tDStoreEndHook StoreEndHook;
    tDStoreInfoEndHook StoreInfoEndHook;
    tDStoreToolCloseHook ToolCloseHook;
    char *OpenInfo;  // info file of the save being opened, made by the caller of DStoreSaveBegin
    int OpenInfoLen; // (the parameter-file library is single-threaded) [bytes]
    int Fault;       // DStoreFault_*: of the current or last save
    uint64_t FileDev, FileIno; // the result file as opened, to see at its close that it is still there
    tQORMutex *SaveLock; // inline saves: one thread at a time writes and closes the file
};

extern int _DStoreDebug; // non-zero: every operation writes a debug line to the log

// ---- set-up and objects ----

int DStoreInit(void); // module state, FilesLock; reads the "DStore" thread kind's flag; 0
void DStoreUninit(void); // FilesLock freed, every setting at its start value (no writer left)
// New object registered in the file list; NULL with "DStoreCreate(): Too many files" when 16
// exist already.
tDStoreFile *DStoreCreate(void);
// Unregisters and frees the object with all it owns; nothing while a save runs (SaveStatus >= 2).
void DStoreDelete(tDStoreFile *file);

// Last of the tokens "erg", "fortran", "ascii", "mdf4.1" (blanks and commas between); erg when
// none. -1 when the result is not mdf4.1 while measurement channels exist, else 0.
int DStoreSetFormat(tDStoreFile *file, const char *text);
int DStoreSetPath(tDStoreFile *file, const char *path); // length of FName, or -1 for NULL
const char *DStoreGetPath(tDStoreFile *file);
void DStoreSetFileFunc(tDStoreFile *file, tDStoreFNameFunc fn); // file NULL: the global one
tDStoreFNameFunc DStoreGetFileFunc(tDStoreFile *file);
void DStoreSetBufSize(tDStoreFile *file, int kB); // results buffer; <= 0: 32 MiB
int DStoreGetBufSize(tDStoreFile *file);          // [kB]
void DStoreSetDeltaT(double dt);                  // simulation step [s]
void DStoreSetStartTime(double t);                // absolute start [s since 1970]
double DStoreGetStartTime(void);
tDStoreTimeFunc DStore_SetFct_GetTime1970(tDStoreTimeFunc fn); // previous function
int DStoreSetToolID(const char *text);                         // 1..255 characters; 0 or -1
int DStoreSetToolVersion(const char *text);                    // 1..31 characters; 0 or -1
void DStoreSetWriteSize(int bytes);                            // largest chunk; < 0: no limit
void DStoreSetWriteTaskDelay(int us);  // pause of the writer after each pass
void DStoreSetMaxFileSize(int64_t MB); // size limit of one result file [MiB]

tDStoreEndHook DStoreSetStoreEndHook(tDStoreFile *file, tDStoreEndHook fn);
tDStoreInfoEndHook DStoreSetStoreInfoEndHook(tDStoreFile *file, tDStoreInfoEndHook fn);
tDStoreToolCloseHook DStoreSetToolCloseHook(tDStoreFile *file, tDStoreToolCloseHook fn);

tInfo *DStoreGetInfo(tDStoreFile *file);
tInfo *DStoreClearInfo(tDStoreFile *file); // empties InfoLines, new empty Info (returned)
void DStoreAppendInfo(tDStoreFile *file, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));

// ---- channels and selection ----

// New tool channel sampling at |rate| Hz (0: 100 Hz, not sampled by DStorePutVec); flags:
// DStoreCompr_* bits. Its index, or -1.
int DStoreAddChannel(tDStoreFile *file, double rate, int flags);
void DStoreRemoveChannels(tDStoreFile *file);
int DStoreChannelSetSourceInfo(tDStoreFile *file, int channel, int type, const char *name,
                               const char *path, const char *comment);
// Takes the dictionary's selection into the last channel added, sizes its records and shares
// the results buffer among the channels. 0; 1 nothing selected; -1 save running; -3 buffer
// refused; -4 no channel; -5 write size does not fit (the file is Ready all the same).
int DStoreSelectionComplete(tDStoreFile *file);
int DStoreGetChannelCount(tDStoreFile *file);
int DStoreGetVecItems(tDStoreFile *file);
double DStoreGetSamplingRate(tDStoreFile *file, int channel); // -1.0 for a bad index

// ---- sampling (cycle) ----
//
// Per channel the producer alone moves BufEnd/BufEndVec, the writer alone moves SavedSize;
// BufStart/BufStartVec move under BufLock (writer after a chunk, producer when it drops the
// oldest record of a full ring). Sampling allocates nothing and locks only a full ring.

// One record into every due tool channel. 0; -1 when a full ring aborted the running save
// (the caller reports "DataStorage: SaveBuffer overflow. Storage is stopped.").
int DStorePutVec(tDStoreFile *file);
int DStorePutVecNow(tDStoreFile *file, int channel); // one record now; 0 or -1
// count finished records of length bytes into a tool channel; the number taken.
int DStoreWrite(tDStoreFile *file, int channel, const void *data, int length, int count);
void DStoreFlush(tDStoreFile *file); // empties every ring

// ---- status ----

int DStoreActive(tDStoreFile *file); // 1 while a save runs; NULL: any file
void DStoreExtSaveStatus(tDStoreFile *file, int64_t *bufSize, int64_t *buffered, int64_t *written,
                         int *rate, int *active);
int DStoreGetFileCount(tDStoreFile *file);
void DStoreInfoPrint(tDStoreFile *file);

// ---- saves ----

// Begins a save of msHistory ms of history (< 0: all held) and msFollow ms to come (< 0: until
// DStoreSaveEnd). 0 (also when there is nothing to do), or -1.
int DStoreSaveBegin(tDStoreFile *file, int msHistory, int msFollow);
// Ends the save after the records put so far (abort 0) or discards its file (abort != 0).
void DStoreSaveEnd(tDStoreFile *file, int abort);
// The running save will not get the records it was to hold: the program ends early (a signal, a
// fatal error). Its close says what it kept, up to which time, instead of telling it stored.
void DStoreMarkIncomplete(tDStoreFile *file);
// The rows a closed save kept in its file, and the time of the last (NaN when unknown).
int64_t DStoreRowsKept(const tDStoreFile *file, double *lastTime);
int DStoreRemoveResultFile(tDStoreFile *file); // FName and (not mdf4.1) its info file
// Creates the missing directories of a file path (thread-safe). 0, or -1 with errno set.
int DStoreCreateDirsOf(const char *path);

// ---- measurement channels (mdf4.1 only) ----

tDStoreChannel *DStoreOpenMSChannel(tDStoreFile *file, int flags);
int DStoreMSChannelSetSourceInfo(tDStoreChannel *channel, int type, const char *name,
                                 const char *path, const char *comment);
int DStoreMSChannelSetBufSize(tDStoreFile *file, tDStoreChannel *channel, int bytes);
int DStoreMSChannelSetVecSize(tDStoreFile *file, tDStoreChannel *channel, int bytes);
int DStoreMSChannelAddMeasurement(tDStoreFile *file, tDStoreChannel *channel,
                                  const tDStoreMeasurement *item);
// Takes over items (malloc'ed, freed by the storage) as the record description.
int DStoreMSChannelAddMeasurements(tDStoreFile *file, tDStoreChannel *channel,
                                   tDStoreMeasurement *items, int count);
// Configuration items, used when the channel's stream is described at the file's open: every
// A2L measurement and characteristic of project at addresses from lowAddress to below
// highAddress (of that address extension, or any when extension < 0), or one measurement or
// characteristic, each at (address - base) of the record. The records must live until the
// channel is deleted. 0 or -1.
int DStoreMSChannelConfigA2L(tDStoreFile *file, tDStoreChannel *channel, const tA2L *project,
                             uint32_t lowAddress, uint32_t highAddress, uint32_t base,
                             int extension);
int DStoreMSChannelConfigMS(tDStoreFile *file, tDStoreChannel *channel,
                            const tA2L_Measurement *measurement, const tA2L_CompuMethod *conversion,
                            uint32_t base, int channelType, int syncType, int flags);
int DStoreMSChannelConfigCH(tDStoreFile *file, tDStoreChannel *channel,
                            const tA2L_Characteristic *characteristic,
                            const tA2L_CompuMethod *conversion, uint32_t base, int channelType,
                            int syncType, int flags);
int DStoreMSChannelCfgComplete(tDStoreFile *file, tDStoreChannel *channel);
// count finished records of length bytes; the number taken, -1 for a non-measurement channel.
int DStoreMSChannelWrite(tDStoreFile *file, tDStoreChannel *channel, const void *data, int length,
                         int count);
int DStoreCloseMSChannel(tDStoreFile *file, tDStoreChannel *channel, double startTimeOffset);
void DStoreDeleteMSChannel(tDStoreFile *file, tDStoreChannel *channel);
void DStoreRemoveMSChannels(tDStoreFile *file);
int DStoreGetMSChannelCount(tDStoreFile *file);

// ---- result-file name templates ----

// value(letter, &sanitise) => text for a letter or NULL when unknown; sanitise set to 1 asks
// that '/' and '\' in the text become '_'.
typedef const char *(*tDStoreMacroFunc)(int letter, int *sanitise);
// New text (caller frees) of the template with '%' specifiers expanded and path separators
// normalised to single '/', no trailing one.
char *DStoreExpandMacros(const char *templ, tDStoreMacroFunc value);

// ---- claiming the file a writer is about to create ----

// name(ctx, n) => the path (extension included) of the n-th file of a writer's series (n >= 1),
// valid until the next call.
typedef const char *(*tDStoreSeriesFunc)(void *ctx, int n);
// Claims the file under the first free name of the series from the n-th on (at most the 999th):
// its directories made, the file created empty with O_EXCL, so that two writers that name their
// files alike (two programs, or two runs of one, within a second) never both take a name and
// write into one file; a file there is left as it is. The number taken (the last name asked
// for); 0 when a name cannot be made for another reason than its being taken (errno says why;
// the writer's own open then reports it).
int DStoreClaimFile(tDStoreSeriesFunc name, void *ctx, int n);
// The n-th name of the plain series of base: base + ext for n <= 1, else base_<n> + ext (as the
// logs of programs started in one second are named). New text (caller frees).
char *DStoreSeriesName(const char *base, const char *ext, int n);
// path as the log shows it: below dir without "<dir>/", else all of it.
const char *DStoreShownPath(const char *path, const char *dir);
