// Road messages: every road function that fails or has something to report stores a message
// (type, code, text by the library's own formatter) in its instance's buffer of at most 200
// entries and returns a code; the owner of the instance fetches them as lists. Beside them the
// three log hooks through which readers and evaluation write into the host's log. One thread
// per instance.
#pragma once

#include <cstdarg>
#include <cstdio>

struct tRoadInst;

// Message types (bit values, combined into masks).
enum {
    ROAD_MSG_ERROR = 1,
    ROAD_MSG_WARNING = 2,
    ROAD_MSG_INFO = 4,
    ROAD_MSG_DEBUG = 8, // never stored
    ROAD_MSG_OTHER = 16 // stored, never suppressed
};

// Road error codes.
enum {
    ROAD_ERR_FAILED = -1,      // general failure, type mismatch, unknown type
    ROAD_ERR_WARNING = -2,     // the code of warnings
    ROAD_ERR_MEMORY = -4,      // memory allocation failed
    ROAD_ERR_NULL_ROAD5 = -5,  // RoadIsValid and kin for a NULL road
    ROAD_ERR_OBJID = -7,       // invalid object id
    ROAD_ERR_MSG_FULL = -8,    // the message buffer is full
    ROAD_ERR_DEPENDENCY = -10, // invalid depends-on object
    ROAD_ERR_JUNCTION = -13,   // a junction arm without junction
    ROAD_ERR_PARENT = -14,     // a segment without a proper reference line
    ROAD_ERR_INTERRUPTED = -15, // a read or finish ended by the interrupt poll (RoadSetInterruptPoll)
    ROAD_ERR_ARGUMENT = -23,   // invalid argument (NULL output, selector out of range)
    ROAD_ERR_ROAD = -110       // invalid (NULL) road handle
};

enum {
    ROAD_MSG_MAX = 200,    // entries of the message buffer
    ROAD_MSG_TEXTLEN = 1024 // formatted text incl. terminator
};

// One stored message.
struct tRoadMsg {
    int Type;   // ROAD_MSG_*
    int Code;   // the reporting function's result (0 infos, -2 warnings, an error code)
    char *Text; // formatted, at most 1023 characters, owned
};

// A caller-owned copy of messages (RoadGetMessageList), freed with RoadDeleteMessageList.
struct tRoadMsgList {
    tRoadMsg *Msg; // copies with their own texts; NULL when none
    int nMsg;
};

// One entry of the error list handed out by RoadGetErrorList (owned by the instance).
struct tRoadErr {
    int Code;
    char *Text;
};

// ---- log hooks (library-wide; the program's environment sets them to its log functions) ----

extern void (*RoadLogErr)(unsigned errClass, const char *fmt, ...);  // default: nothing
extern void (*RoadLogWarn)(unsigned errClass, const char *fmt, ...); // default: nothing
extern void (*RoadLogInfo)(const char *fmt, ...);                    // default: nothing

// ---- reporting ----

// Formats (library formatter) and stores one message; code when stored or an error suppressed,
// 0 for debug, -1 for an unknown type, a suppressed warning or info or a NULL format, -8 when
// the buffer is full, -110 for a NULL road.
int roadLog(tRoadInst *road, int code, int type, const char *fmt, ...);
int roadLogV(tRoadInst *road, int code, int type, const char *fmt, va_list ap);
int RoadAddMsg(tRoadInst *road, int type, int code, const char *fmt, ...);
int RoadAddMessage(tRoadInst *road, int type, const char *text, int code); // text unchanged
// Appends the formatted text to a zero-initialised buffer of ROAD_MSG_TEXTLEN characters; 0, or
// -1 when it would exceed 1023 characters (what fitted is kept). Conversions: %d %l %f %g %h
// (object id, "<ref=%d>" in reference form) %p %s %v (pointer to x, y) %w (x, y) %%.
int roadFmtStr(tRoadInst *road, char *buffer, const char *fmt, va_list ap);

// ---- suppression and suspension (road must not be NULL) ----

void RoadSetMsgTypesToSuppress(tRoadInst *road, int mask); // bits 1, 2, 4
void roadDisableLog(tRoadInst *road);
void roadEnableLog(tRoadInst *road);
void roadSuspendLog(tRoadInst *road);  // fetching and clearing see nothing; storing goes on
void roadContinueLog(tRoadInst *road);

// ---- fetching ----

int RoadGetMessageList(tRoadInst *road, int mask, tRoadMsgList *list); // count, -110
void RoadDeleteMessageList(tRoadInst *road, tRoadMsgList *list);
int RoadCopyMessageList(tRoadInst *src, tRoadInst *dst, int mask);
// Number of errors, *errors the instance's error list (replacing the previous one); 0 and NULL
// when there are none (the previous list stays); -110.
int RoadGetErrorList(tRoadInst *road, tRoadErr **errors);
void RoadClearErrorList(tRoadInst *road);
// Type 2, 4 or 8: the number of messages of that type, *texts the instance's array of copies of
// their texts; 0 and NULL when none; -1 for another type; -110.
int RoadGetMsgList(tRoadInst *road, int type, char ***texts);
void RoadClearMsgList(tRoadInst *road, int type);
void RoadClearMessageBuffer(tRoadInst *road, int mask);
// Errors that the full buffer did not keep since its errors were last cleared; -110.
int RoadGetLostErrorCount(const tRoadInst *road);
void roadReduceMessageBuffer(tRoadInst *road, int keep);
// Drops the messages after position to that repeat one of [from, to) (same type, code and
// text), each of those standing for one repetition; the others keep their order.
void roadDropRepeatedMessages(tRoadInst *road, int from, int to);
void roadWarnErrLog(tRoadInst *road, FILE *file);

// ---- debug timing ----

double roadDebugTimeStart(const char *title, double *t, FILE *file);
void roadDebugTimeEnd(const char *title, double *t, FILE *file);

// Releases every message, text list and the error list of an instance (its deletion).
void roadMsgFreeAll(tRoadInst *road);
