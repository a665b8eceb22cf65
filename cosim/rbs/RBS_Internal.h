// What the files of the rest-bus simulation share: the instance table and the module state, the
// readers of the bus description, the map lines and the hooks, the free functions of the
// records, and the small list and text helpers. Main thread.
#pragma once

#include "cosim/rbs/RBS.h"

#include <cstdint>
#include <string>
#include <vector>

struct tInfo;

// ---- module state ----

extern tRBS RBS[RBS_nMax];
// The index of r in RBS, -1 for a record that is none of the table's (what a module keeps per
// instance beside the table is found by it).
inline int rbs_indexOf(const tRBS *r)
{
    const long i = r - RBS;
    return i >= 0 && i < RBS_nMax ? static_cast<int>(i) : -1;
}

struct tRBS_Module {
    int InitOk;          // RBS_Init ran; the cycle steps do nothing while clear
    int Restart;         // 0 nothing pending, 1 pending, -1 refused after a failed stop
    tInfo *ParamInf;     // the RBSParameters file read
    char *ParamFName;    // its name as configured
    char *ParamFPath;    // its path as found
    int64_t ParamTStamp; // its modification time when last read by RBS_Param_Get
    int Read;            // RBS_Param_Get ran: there is a configuration a restart can replace
    int Started;         // RBS_Start ran: a restart finalises, maps and starts by itself
    // The current test run's start (RBS_Run.cpp): the number of the simulation core's start
    // whose instances went back to their start-up state, and the cycle from which the rest-bus
    // clock and the schedule count (0 until the first run's start).
    uint32_t RunStartNo;
    uint64_t RunCycle0;
};
extern tRBS_Module rbsMod;

// Keys, prefixes and paths are refused beyond this length (the reader's buffers of old).
enum { RBS_KeyMax = 256 };

// ---- lists: arrays of pointers grown 10 entries at a time, trimmed when complete ----

// Appends item to *list of *n entries (capacity implied by growth in steps of 10); 0, or -1
// when the list cannot grow (then unchanged).
int rbs_listAdd(void ***list, int *n, void *item);
// Trims *list to *n entries (frees it and leaves NULL when empty).
void rbs_listTrim(void ***list, int n);
template <typename T> int rbs_add(T ***list, int *n, T *item)
{
    return rbs_listAdd(reinterpret_cast<void ***>(list), n, item);
}
template <typename T> void rbs_trim(T ***list, int n)
{
    rbs_listTrim(reinterpret_cast<void ***>(list), n);
}
// A NULL-terminated copy of items (caller frees), NULL when it cannot be made.
void **rbs_nullTerminated(const std::vector<void *> &items);

// ---- text helpers ----

char *rbs_strdup(const char *s); // NULL for NULL
void rbs_replace(char **slot, const char *s); // frees the old text, copies s (NULL for NULL)
// Tokens separated by runs of blanks and tabs.
std::vector<std::string> rbs_tokens(const char *text);
// Fields separated by single blanks or tabs: two separators in a row give an empty field.
std::vector<std::string> rbs_fields(const char *text);
// The lines of a text key (or the one line of a value key), each as the readers split it: without
// its comment (iTextUncommented; a line that held only a comment is empty and is passed over, its
// place kept for the numbering of the lines); found says whether the key exists.
std::vector<std::string> rbs_lines(tInfo *inf, const std::string &key, bool *found = nullptr);
// A value key's text without its comment (iValueTextOpt); "" for a missing key, *found false.
std::string rbs_value(tInfo *inf, const std::string &key, bool *found = nullptr);
// Words behind the last of the n fields a line of key holds: warned of naming key and file
// (iExtraWordsWarn); true when there were some.
bool rbs_wordsBehind(tInfo *inf, const std::string &key, const std::vector<std::string> &f, size_t n);
// A field of a line as a whole number, as iWordWhole reads a word ("0x1F", "010" (8), "40.0"
// and "2e4" are whole numbers): 1 read into *v; 0 no number at all (empty, or a word: a field
// "-1 when not a number" takes its default); -1 a number that is none as a whole ("20000abc",
// "1.5", "inf") and -2 a whole number beyond the range: refused, never read as its leading
// digits. A field that may hold any number is read with iWordNumber.
int rbs_int(const std::string &s, int *v);       // INT_MIN .. INT_MAX
int rbs_uint(const std::string &s, unsigned *v); // INT_MIN .. UINT_MAX, a negative one as its bits
// Why a field is refused, for the line's message: "<what> '<s>' is no whole number", or "... is
// out of range (<lo> .. <hi>)" for -2; rbs_whyNumber "<what> '<s>' is no number".
std::string rbs_whyField(const char *what, const std::string &s, int rc, long lo = -2147483648L,
                         long hi = 2147483647L);
std::string rbs_whyNumber(const char *what, const std::string &s);
// "CAN", "CANFD", "FlexRay" or "Ethernet".
const char *rbs_busName(int busType);

// ---- the readers ----

// One instance from the RBS parameter file under the key prefix. 0; -1 when it has no bus
// description key (no message: the list of instances ends); -2 after an error that names
// the instance.
int Import_RBS(tInfo *inf, int n, const char *prefix);
// The path of the first candidate of name that exists (mode 4: readable), new text (free), or
// NULL. ref: a file whose directory is tried first, or NULL.
char *RBS_FindFile(const char *name, int mode, const char *ref);
// Reads path into inf, the FileIdent checked against kind (when given) and the versions. The
// number of errors (>= 0), negative when unreadable.
int iReadRBSParameters(tInfo *inf, const char *path, const char *kind, int lo, int hi,
                       int *version);
int iReadRBS_SigFrames(tInfo *inf, tRBS *rbs, const char *prefix);
tRBS_Frame *iReadRBS_SigFrame(tInfo *inf, tRBS *rbs, const char *key, int received);
int iReadRBS_SigPDU(tInfo *inf, tRBS *rbs, const char *prefix, const char *name, tRBS_PDU *pdu);
tRBS_Sig *iReadRBS_Signal(tInfo *inf, tRBS *rbs, const char *prefix, const char *line, int inPDU,
                          void *owner);
tRBS_Sig *iReadRBS_MPlexer(tInfo *inf, tRBS *rbs, const char *prefix, const char *line,
                           int inPDU, void *owner);
tRBS_PDU *iReadRBS_GenerateGWPDU(tRBS *rbs, tRBS_ECU *ecu, tRBS_PDU *pdu, int index);
// A frame or PDU line that could not be read: the warning naming file, key and line.
void rbs_badLine(tInfo *inf, const char *key, const char *line, const char *what);
// What a line of the bus description that the reader refused (and named) would have held: its
// frame ('F'), its sender ('E'), its PDUs ('P') and a signal ('S', "<frame or PDU>.<signal>"),
// by instance, noted with the key of that line (rbs_leftOut, cleared as the instance's frames
// are read anew). What names one of them (a map line, a multiplexed signal) says so once per
// refused line, naming it, instead of a warning each that names no key: rbs_leftOutSaid is
// true when name was left out, and the first time for its line it warns "<what>: the line of
// key ..., file ... was not read ...", with the key, file and line that name it when key is
// given; false when name was not left out (the caller says its own).
void rbs_leftOutClear(const tRBS *rbs);
void rbs_leftOut(const tRBS *rbs, tInfo *inf, char kind, const std::string &name, const std::string &key);
bool rbs_leftOutSaid(const tRBS *rbs, char kind, const std::string &name, const std::string &what,
                     const char *key, tInfo *inf, const char *line);

// The CAN part of an instance's reading: its interface entries, the CAN settings and frames of
// its bus description, the routing table. 0, -1.
int RBS_Param_GetCAN(tRBS *rbs, tInfo *inf, const char *prefix, int version);

// ---- map lines, triggers, routes ----

enum { RBS_ListTx = 0, RBS_ListRx = 1, RBS_ListGw = 2 };
int iReadRBS_ECUMap(tInfo *inf, const char *key, const char *ecu, tRBS *rbs, int list);
int RBS_Parse_SigMap(tRBS_SigMap *map, const char *object, const char *kind, const char *rest,
                     int pduMode);
int RBS_Parse_Trigger(tRBS_Trigger *trig, const char *rest);
int iReadRBS_GwRoutingTableCAN(tInfo *inf, const char *key, tRBS *rbs);
// The frame name of a map line without its identifier endings (DictDefPrefixFrameId).
std::string rbs_stripFrameId(const std::string &name);
// The map lines of TxMap, RxMap and GwMap under the prefix (old lists freed first).
void rbs_readMaps(tInfo *inf, tRBS *rbs, const char *prefix);

// ---- hooks and the user library ----

void iReadRBS_HookFunc(tInfo *inf, tRBS *rbs, const char *prefix, const char *key, int registry,
                       int kind, void *slot, tRBS_HookArgs *args, void *obj1, void *obj2);
enum { RBS_RegFR = 1, RBS_RegCAN = 2, RBS_RegGeneric = 0 };
int iReadRBS_SigHooks(tInfo *inf, const char *listKey, char **ecus, tRBS *rbs, int dir);
int RBS_Load_SharedLibrary(tInfo *inf, const char *key, tRBS_Lib **lib);
int RBS_AttachFunc(tRBS *rbs); // 1 attached, 0 no library, -1 failed
void RBS_GetHookFunc(tRBS *rbs);
void RBS_GetHookFuncECU(tRBS *rbs, tRBS_ECU *ecu);
int RBS_GetHookFuncFrame(tRBS *rbs, tRBS_Frame *frame, int dir, int withId);
void RBS_GetHookFuncPDU(tRBS *rbs, tRBS_PDU *pdu, int gw);
int RBS_GetHookFuncSignal(tRBS *rbs, tRBS_Sig *sig, void *owner, int gw, int withId);
void RBS_GetHookFuncCAN(tRBS *rbs);
void RBS_GetHookFuncSecOC(tRBS *rbs, tSecOC *secoc); // the four SecOC hooks of the library
// 1 when the library's functions may be looked up and called (loaded and attached).
int rbs_libUsable(const tRBS *rbs);
void rbs_clearRegistries(void);   // the generic and the map registry
void rbs_clearRegistryCAN(void);
void rbs_freeRegistries(void);
enum { RBS_DirTx = 0, RBS_DirRx = 1, RBS_DirGw = 2 };

// ---- freeing the records ----

void FreeRBS_ECU(tRBS_ECU **ecu);
void FreeRBS_SigFrame(tRBS_Frame **frame, int pduMode, int busType);
void FreeRBS_SigPDU(tRBS_PDU **pdu);
void FreeRBS_Signal(tRBS_Sig **sig);
void FreeRBS_Coding(tRBS_Coding *coding, int encoding);
void FreeRBS_Trigger(tRBS_Trigger **trig);
void FreeRBS_SigMap(tRBS_SigMap **map);
void FreeRBS_SigMaps(tRBS_SigMap **maps, int n);
void FreeRBS_GwRoutingTableCAN(tRBS_GwRouteCAN *routes, int n);
// Points the dictionary entry of a kept quantity name at a dummy cell of its type, then frees
// the name and nulls the slot.
void rbs_freeQuantName(char **name);
// Takes the map line off every signal it names.
void rbs_unlinkMap(tRBS_SigMap *map);

// ---- coding and quantities ----

// The bytes lo .. hi that a run of bits covers; -1 for no bits or a negative start.
int rbs_bitsExtent(int start, int len, int order, int *lo, int *hi);
void *bitsget(void *dst, const void *data, int start, int len, int order);
void *bitsput(void *data, const void *src, int start, int len, int order);
void decodeSignals(tRBS *rbs, tRBS_Frame *frame, tRBS_PDU *pdu, const unsigned char *data);
// Stores a raw value given as number into the raw storage of the signal's type.
uint64_t rbs_rawFromDouble(const tRBS_Sig *sig, double v);
// Stores v into a variable of a quantity type (truncation toward zero for the integers).
void RBS_SigSet_Double(void *out, double value, int outType);
// The raw value as the integer of the signal's value type (64 bits, a negative one
// sign-extended); whether a quantity type code is an integer one (LLong .. UChar).
uint64_t rbs_rawAsBits(const tRBS_Sig *sig, uint64_t raw);
// The rest bus's schedule clock: the start of the current cycle by the cycle counter, counted
// from the current test run's start [s]. Every decision of what is due and every time of a last
// send or mapping is taken by it, in real time too: the cycle counter schedules the frames, so
// the PDUs' cycle times must count the same cycles (the wall clock of a late cycle would skip a
// due PDU).
double rbs_clock(void);
// The cycle of that clock: the core's cycle count, in an instance's job the job's own count of
// the cycles it was continued in (set by the job's steps in its thread with rbs_setJobCycle).
uint64_t rbs_clockCycle(void);
void rbs_setJobCycle(uint64_t cycle);
// The cycles a cycle number of the schedule lies after the current test run's start.
unsigned rbs_runCycle(unsigned cycle);
int rbs_integerQuantType(int type);
void RBS_SigSet_ULLong(void *out, uint64_t value, int outType);
void RBS_SigSet_Int(void *out, int value, int outType);
void RBS_SigSet_UChar(void *out, unsigned char value, int outType);
void RBS_SigSet_Char(void *out, signed char value, int outType);
// Double => 64-bit integer by truncation toward zero, NaN 0, the range's end beyond it.
int64_t rbs_truncI64(double x);
// Double => unsigned 64 bits: from 2^63 up through an offset of 2^63.
uint64_t rbs_truncU64(double x);
void rbs_declareQuants(tRBS *rbs);
// Wires one E2E line with the lines of its siblings: CRC offset, length and Data ID signals.
void RBS_MapSigE2E(tRBS *rbs, tRBS_SigMap *line);
void rbs_mapQuants(tRBS *rbs);

// ---- the start of a test run (RBS_Run.cpp) ----

// Keeps the instance's run-time state as its start left it (at the end of the start-up's or a
// restart's start), and forgets it when the instance is deleted.
void rbs_runKeep(tRBS *rbs);
void rbs_runForget(tRBS *rbs);
// In the first cycle of a test run's simulation start (state StartSim), once per start: every
// instance goes back to the state kept, the rest-bus clock and the schedule count from this
// cycle. Main thread, the input step.
void rbs_runStartDue(void);
// While a test run's start sequence builds the models (states Start to StartWaitAnim, whose
// number of cycles the start's thread decides), the instances map and send nothing: what they
// sent there would read the models being built, and a peer would see the counters begin anew
// in the middle of a stream at the run's simulation start. Main thread (rbs_runStarting); the
// instance's own view (rbs_holdsSending: a job's as the main thread handed it over).
bool rbs_runStarting(void);
int rbs_holdsSending(const tRBS *rbs);
// A counter map line from the value it was read with, as when it was bound (RBS_Map.cpp).
void rbs_startCounter(tRBS_SigMap *map);
// The secured PDUs of an instance at a run's start (RBS_SecOC.cpp): what was received and the
// failures of the last run go, the freshness values and synchronisation counters run on, and
// the synchronisation masters' reset timers keep their time over the rest-bus clock's new
// origin (clockShift [s] earlier than the old one's).
void rbs_secocRunStart(tRBS *rbs, double clockShift);

// ---- the cycle ----

// The place where SecOC verifies a secured PDU received (the bits at startBit of data, len
// bytes): 0 passes; and where it authenticates one sent (its buffer): 0, negative failed.
int rbs_verifySecured(tRBS *rbs, tRBS_PDU *pdu, const unsigned char *data, int startBit, int len);
int rbs_authenticateSecured(tRBS *rbs, tRBS_PDU *pdu, unsigned char *buf);
// A placement the full table of the container refused: warned once per instance.
void rbs_placementFull(tRBS *rbs, const tRBS_PDU *container, const tRBS_PDU *pdu);
// The CAN part's cycle steps.
void RBS_InCAN(unsigned cycle, tRBS *rbs);
int RBS_OutMapCAN(unsigned cycle, tRBS *rbs);
int RBS_OutFrameCAN(unsigned cycle, tRBS *rbs, tRBS_Frame *frame, int ifEntry);
// The receive queue of the instance (made when it is read), and the receive callbacks of its
// interface entries (given when it starts).
void rbs_ensureRxQueue(tRBS *rbs);
void rbs_registerCAN(tRBS *rbs);
// The interface of a one-word CAN_If entry by its alias: 0, or -1 after an error naming the
// entry's key and file.
int rbs_resolveCANIf(tRBS *rbs, tRBS_CANIf &entry);
// The parallel job of an instance (RBS_Job.cpp).
int RBSJob_Create(tRBS *rbs, tInfo *inf, const char *prefix); // 1, 0 none asked, -1
// Deletes the job. True when its cycle was still running at the program's stop and was left:
// that cycle goes on working on the instance's records and the job's copies, which then stay
// (RBSJob_IsLeft says so until the next destroy).
bool RBSJob_Destroy(tRBS *rbs);
bool RBSJob_IsLeft(const tRBS *rbs);
int RBSJob_IsEnabled(const tRBS *rbs);
int RBSJob_Continue(tRBS *rbs);
// The job's copies of the quantities bound to the map lines (after every binding of the lines).
void RBSJob_Bind(tRBS *rbs);
void RBSJob_Free(tRBS *rbs); // destroys the job and its record
struct tVKJob *RBSJob_Get(const tRBS *rbs); // its job, or NULL
// Where the dictionary keeps a quantity of the instance whose own variable is var (of the
// quantity type): var itself, or with a job the main thread's copy of it (exchanged both ways
// while the job rests: what changed on the job's side goes out, else what changed in the
// dictionary comes in). Main thread, while the quantities are declared.
void *RBSJob_StateCell(tRBS *rbs, void *var, int type);
// Waits until the job's cycle has finished (no further cycle is started): the instance's own
// variables may then be used by the main thread. 1 the job rested or rests now, 0 no job.
int RBSJob_Quiesce(tRBS *rbs);
// A run's start, while the job rests: its cycle count as at its creation (the core's), its
// copies of the bound quantities and the dictionary's copies of the instance's own quantities
// as when they were bound.
void RBSJob_RunStart(tRBS *rbs);
// Whether the job's current cycle holds its mapping and sending (rbs_runStarting when the main
// thread continued it).
int RBSJob_Holds(const tRBS *rbs);
