// Scratchpad: owns the note types (a name-sorted list under TypeListMutex) and their notes. A
// producer starts a note, adds values and finishes it, which sends it to the ZID clients and
// splits its text for readers. In real-time mode types and notes come from pools allocated at
// SPad_Init, so that no memory is allocated while the simulation runs.
#include "core/dict/SPad.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SysTime.h"
#include "core/rt/VKThread.h"
#include "zid/Zids.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Notes move through three stages: SPad_StartNote2 finds or makes the type in the sorted list and
// takes its next note, the SPadNote_Add functions append text lines through appendValue, and
// SPad_FinishNote sends the text and then cuts it into strings for the readers. TypeListMutex
// guards the list and a type's own mutex guards its note count and float format, but a note being
// filled has no lock, so one thread at a time may write it. SPad_Init must run first. SPad_Clear
// and SPad_Cleanup invalidate type and note pointers handed out earlier.
int _ScratchpadDebug = 0;

namespace {

struct tSPadState {
    int Initialised;        // between SPad_Init and SPad_Cleanup
    // Fixed at SPad_Init so that makeType and freeType agree on who owns the memory, even if
    // VK_RT_active changes later.
    int UsePools;           // real-time mode at SPad_Init
    int MaxTypes;           // "Scratchpad.MaxTypes"
    int Channel;            // ZID application channel of the messages
    tSPadTimeFunc TimeFunc; // time stamp of SPad_StartNote
    tQORMutex *TypeListMutex;
    tSPadType **Types; // MaxTypes slots, sorted by name
    int nTypes;
    tSPadType *TypePool; // MaxTypes types (real-time mode)
    // Grows in step with nTypes, as makeType takes one pool type per list entry and SPad_Clear
    // resets both; the MaxTypes check on nTypes therefore bounds the pool too.
    int nTypePoolUsed;
    tSPadNote *NotePool; // "Scratchpad.PreallocatedNotes" notes (real-time mode)
    int NotePoolSize;
    int nNotePoolUsed;
    // Both warning marks survive SPad_Clear and are reset by SPad_Cleanup, so a limit that is hit
    // in several runs is reported once.
    int WarnedTypes; // "Max. number of note types exceeded!" was logged
    int WarnedPool;  // "Max. number of preallocated notes exceeded!" was logged
};

tSPadState SPad;

struct Lock {
    tQORMutex **m;
    explicit Lock(tQORMutex **mutex) : m(mutex) { VKTh_MutexLock(m); }
    ~Lock() { VKTh_MutexUnlock(m); }
};

// Position of the (cut) name in the type list: 1 when found.
int findType(const char *name, int *pos)
{
    // Binary search; on a miss lo ends at the first greater name, which is the insertion slot:
    // with "A" and "C" in the list, "B" gives position 1. strncmp stops after 63 characters, where
    // makeType cuts names, so longer names that differ only after that share one type.
    int lo = 0, hi = SPad.nTypes;
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        int c = strncmp(SPad.Types[mid]->Name, name, SPad_NameLen);
        if (c == 0) {
            *pos = mid;
            return 1;
        }
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    *pos = lo;
    return 0;
}

// A new type record with its notes; NULL when memory runs out. Called under TypeListMutex.
tSPadType *makeType(const char *name, int maxNotes, int flags, const char *const *fieldNames)
{
    tSPadType *t;
    if (SPad.UsePools) {
        t = &SPad.TypePool[SPad.nTypePoolUsed++];
        tQORMutex *m = t->Mutex; // the pool's mutexes live as long as the pool
        // The slot may still hold a type from before SPad_Clear, so its counters and field
        // pointers must be zeroed, while the mutex pointer has to survive.
        memset(static_cast<void *>(t), 0, sizeof *t);
        t->Mutex = m;
    } else {
        t = static_cast<tSPadType *>(calloc(1, sizeof(tSPadType)));
        if (!t) return nullptr;
        if (VKTh_MutexInit(&t->Mutex) != 0) {
            free(t);
            return nullptr;
        }
    }
    if (_ScratchpadDebug) Log("SPad: init_type(%p):\n", static_cast<void *>(t));
    snprintf(t->Name, sizeof t->Name, "%s", name);
    // The caller's flags are limited to the low 16 bits so that they cannot set SPadFlag_OwnNotes,
    // which decides in freeType whether the notes are freed.
    t->Flags = uint32_t(flags) & 0xFFFF;
    strcpy(t->FloatFormat, "%g");
    // Stops at the NULL entry or after 16 names. FieldNames has 17 slots and was zeroed, so the
    // list stays NULL-terminated even when full.
    for (int i = 0; fieldNames && fieldNames[i] && i < SPad_MaxFields; i++) {
        snprintf(t->FieldNameBuf[i], sizeof t->FieldNameBuf[i], "%s", fieldNames[i]);
        t->FieldNames[i] = t->FieldNameBuf[i];
        t->nFields = i + 1;
    }
    t->MaxNotes = maxNotes;
    if (maxNotes <= 0) return t;
    // A type gets its notes as one block or not at all from the pool: with 2040 of 2048 notes
    // used, a request for 16 goes to the heap below, and a later one for 8 still fits here.
    if (SPad.UsePools && SPad.nNotePoolUsed + maxNotes <= SPad.NotePoolSize) {
        t->Notes = SPad.NotePool + SPad.nNotePoolUsed;
        SPad.nNotePoolUsed += maxNotes;
        return t;
    }
    if (SPad.UsePools) {
        t->Flags |= SPadFlag_OwnNotes;
        if (!SPad.WarnedPool) {
            LogWarnStr(0, "Scratchpad: Max. number of preallocated notes exceeded!");
            SPad.WarnedPool = 1;
        }
    }
    t->Notes = static_cast<tSPadNote *>(calloc(size_t(maxNotes), sizeof(tSPadNote)));
    // With a limit of 0, SPad_StartNote2 refuses notes of this type instead of indexing a NULL
    // array.
    if (!t->Notes) t->MaxNotes = 0;
    return t;
}

void freeType(tSPadType *t)
{
    // Notes inside the pool are not separate allocations and must not be freed here. The type
    // record and its mutex also stay when they belong to the pool.
    if (!SPad.UsePools || (t->Flags & SPadFlag_OwnNotes)) free(t->Notes);
    t->Notes = nullptr;
    if (SPad.UsePools) return;
    VKTh_MutexDestroy(&t->Mutex);
    free(t);
}

// "asyndata<name>\nDEF\n" and the field names, as many as fit into one text.
void sendTypeDefinition(const tSPadType *t)
{
    if (_ScratchpadDebug) Log("SPad: send_type_definition(%p)\n", static_cast<const void *>(t));
    char msg[SPad_TextSize];
    int len = snprintf(msg, sizeof msg, "asyndata%s\nDEF\n", t->Name);
    for (int i = 0; i < t->nFields; i++) {
        int n = int(strlen(t->FieldNames[i]));
        // The longest definition still fits: 8 + 63 + 5 characters of header and 16 names of 15
        // characters plus newline make 332 of 512 bytes. The check matters if the limits in the
        // header are changed.
        if (len + n + 1 > int(sizeof msg)) break;
        memcpy(msg + len, t->FieldNames[i], size_t(n));
        msg[len + n] = '\n';
        len += n + 1;
    }
    ZidsSendAppMsg(SPad.Channel, msg, len);
}

void setOverflow(tSPadNote *note)
{
    if (_ScratchpadDebug) Log("SPad: set_overflow(%p)\n", static_cast<void *>(note));
    // Text and registered values stay as they are. The negative length makes writable() refuse
    // more values and tells SPad_FinishNote to measure the text itself.
    note->Len = -1;
}

bool writable(const tSPadNote *note)
{
    return note && !note->Finished && note->Len >= 0;
}

// Appends text and a newline when they fit into the note, and registers each new line as a
// value; a value that does not fit, or one beyond the 16th, overflows the note.
void appendValue(tSPadNote *note, const char *text, int len)
{
    if (!writable(note)) return;
    // Room is needed for the newline and the terminator: at Len 500 a text of 10 characters puts
    // them into bytes 510 and 511, the last of the buffer, while 11 characters overflow. Nothing
    // is copied in that case.
    if (len < 0 || note->Len + len >= SPad_TextSize - 1) {
        setOverflow(note);
        return;
    }
    int start = note->Len;
    memcpy(note->Text + start, text, size_t(len));
    note->Text[start + len] = '\n';
    note->Text[start + len + 1] = '\0';
    note->Len = start + len + 1;
    // Walks the new lines only, so "a\nb" registers two values and an empty text registers one
    // empty value. The strchr below finds a newline each time because the appended part ends with
    // one.
    for (char *p = note->Text + start; p < note->Text + note->Len;) {
        if (note->nFields == SPad_MaxFields) {
            *p = '\0'; // the text keeps the registered values only
            setOverflow(note);
            return;
        }
        note->FieldStart[note->nFields++] = p;
        p = strchr(p, '\n') + 1;
    }
    note->FieldStart[note->nFields] = nullptr;
    if (_ScratchpadDebug)
        Log("SPad: update_fieldstarts(%p): nFields=%d\n", static_cast<void *>(note), note->nFields);
}

// The type's float format, copied under its mutex.
void floatFormat(tSPadType *t, char *fmt)
{
    // The copy lets the caller format without holding the mutex and keeps SPadNote_SetFormat from
    // changing the format halfway through a vector.
    Lock lock(&t->Mutex);
    memcpy(fmt, t->FloatFormat, sizeof t->FloatFormat);
}

} // namespace

// ---- life cycle ----

int SPad_Init(tInfo *inf, int channel, tSPadTimeFunc timeFunc)
{
    if (SPad.Initialised) SPad_Cleanup();
    if (_ScratchpadDebug) Log("SPad: Init()\n");
    int def = getenv("VK_BIGAUDIT") ? 10000 : 128;
    SPad.MaxTypes = inf ? iGetIntOpt(inf, "Scratchpad.MaxTypes", def) : def;
    if (SPad.MaxTypes < 0) SPad.MaxTypes = 0;
    SPad.Channel = channel;
    SPad.TimeFunc = timeFunc;
    SPad.nTypes = 0;
    // The extra element keeps the request above zero bytes when MaxTypes is 0, for which calloc
    // may return NULL. The pools below do the same.
    SPad.Types = static_cast<tSPadType **>(calloc(size_t(SPad.MaxTypes) + 1, sizeof(void *)));
    VKTh_MutexInit(&SPad.TypeListMutex);
    SPad.UsePools = VK_RT_active != 0;
    if (SPad.UsePools) {
        // Sixteen notes per type by default: 128 types give 2048 notes.
        int nNotes = 16 * SPad.MaxTypes;
        if (inf) nNotes = iGetIntOpt(inf, "Scratchpad.PreallocatedNotes", nNotes);
        SPad.NotePoolSize = nNotes > 0 ? nNotes : 0;
        SPad.NotePool =
            static_cast<tSPadNote *>(calloc(size_t(SPad.NotePoolSize) + 1, sizeof(tSPadNote)));
        SPad.TypePool =
            static_cast<tSPadType *>(calloc(size_t(SPad.MaxTypes) + 1, sizeof(tSPadType)));
        // A pool that could not be allocated gets size 0. Without notes the types fall back to
        // heap blocks; without types SPad_StartNote2 refuses new names.
        if (!SPad.NotePool) SPad.NotePoolSize = 0;
        if (!SPad.TypePool) SPad.MaxTypes = 0;
        for (int i = 0; i < SPad.MaxTypes; i++) VKTh_MutexInit(&SPad.TypePool[i].Mutex);
    }
    SPad.nTypePoolUsed = SPad.nNotePoolUsed = 0;
    SPad.Initialised = 1;
    return 0;
}

void SPad_Clear(void)
{
    if (_ScratchpadDebug) Log("SPad: Clear()\n");
    if (!SPad.Initialised) return;
    Lock lock(&SPad.TypeListMutex);
    // Holding the list mutex keeps lookups out while the types go, but pointers that callers
    // already hold are not tracked.
    for (int i = 0; i < SPad.nTypes; i++) freeType(SPad.Types[i]);
    SPad.nTypes = 0;
    SPad.nTypePoolUsed = SPad.nNotePoolUsed = 0;
}

void SPad_Cleanup(void)
{
    if (_ScratchpadDebug) Log("SPad: Cleanup()\n");
    if (!SPad.Initialised) return;
    // Must come before the pool is freed, because freeType reads the type records, and before
    // TypeListMutex is destroyed, because it locks it.
    SPad_Clear();
    if (SPad.TypePool)
        for (int i = 0; i < SPad.MaxTypes; i++) VKTh_MutexDestroy(&SPad.TypePool[i].Mutex);
    free(SPad.TypePool);
    free(SPad.NotePool);
    free(SPad.Types);
    VKTh_MutexDestroy(&SPad.TypeListMutex);
    // Also clears Initialised, so later calls to SPad_StartNote2 or the list readers return early
    // instead of touching the freed list.
    SPad = tSPadState{};
}

// ---- producing notes ----

tSPadNote *SPad_StartNote(const char *name, int maxNotes, int flags, const char *const *fieldNames)
{
    double time = 0, distance = 0;
    if (SPad.TimeFunc) SPad.TimeFunc(&time, &distance);
    return SPad_StartNote2(name, maxNotes, flags, fieldNames, time, distance);
}

tSPadNote *SPad_StartNote2(const char *name, int maxNotes, int flags, const char *const *fieldNames,
                           double time, double distance)
{
    if (!SPad.Initialised || !name) return nullptr;
    if (_ScratchpadDebug) Log("SPad: StartNote(%s)\n", name);
    tSPadType *t = nullptr;
    bool made = false;
    {
        // Search and insertion share one lock, so two threads starting the same new name cannot
        // both make the type. Limits, flags and field names given for an existing type are
        // ignored.
        Lock lock(&SPad.TypeListMutex);
        int pos;
        if (findType(name, &pos)) {
            t = SPad.Types[pos];
        } else if (SPad.nTypes >= SPad.MaxTypes) {
            if (!SPad.WarnedTypes)
                LogWarnF(0, "SPad_StartNote(%s): Max. number of note types exceeded!", name);
            SPad.WarnedTypes = 1;
            return nullptr;
        } else {
            t = makeType(name, maxNotes, flags, fieldNames);
            if (!t) return nullptr;
            // Opens the slot that findType chose, which keeps the list sorted. The indices of
            // later types shift by one, but their addresses stay.
            memmove(SPad.Types + pos + 1, SPad.Types + pos,
                    sizeof(void *) * size_t(SPad.nTypes - pos));
            SPad.Types[pos] = t;
            SPad.nTypes++;
            made = true;
        }
    }
    // Sent after the list lock is released, and just by the call that made the type. Types whose
    // names start with "QuantAudit-" are not announced.
    if (made && strncmp(name, "QuantAudit-", 11) != 0) sendTypeDefinition(t);

    tSPadNote *note;
    unsigned index;
    {
        Lock lock(&t->Mutex);
        if (t->nNotes >= t->MaxNotes) {
            if (!t->WarnedFull)
                LogWarnF(0, "SPad_StartNote(%s): Max. number of notes exceeded!", name);
            t->WarnedFull = 1;
            return nullptr;
        }
        // Index and note are taken together under the type's mutex, so concurrent producers get
        // different notes, numbered from 0.
        index = unsigned(t->nNotes);
        note = &t->Notes[t->nNotes++];
    }
    if (_ScratchpadDebug)
        Log("SPad: allocate_note(%p) = %p\n", static_cast<void *>(t), static_cast<void *>(note));
    note->Type = t;
    // Pool notes keep their old content over SPad_Clear, so Finished, the value count and the
    // first pointer must be reset here rather than taken as zero.
    note->Finished = 0;
    note->nFields = 0;
    note->FieldStart[0] = nullptr;
    int len = snprintf(note->Text, sizeof note->Text, "asyndata%s\n%f %f %u\n", name, time,
                       distance, index);
    // Skips the 8 characters of "asyndata". The name ends at a newline until SPad_FinishNote turns
    // it into a terminator.
    note->TypeNameStart = note->Text + 8;
    char *nl = strchr(note->Text, '\n');
    note->TimestampStart = nl ? nl + 1 : note->Text + strlen(note->Text);
    note->Len = len;
    if (len >= SPad_TextSize) setOverflow(note); // a name too long for the text
    return note;
}

void SPadNote_AddStr(tSPadNote *note, const char *text)
{
    if (!text) text = "";
    appendValue(note, text, int(strlen(text)));
}

void SPadNote_AddStrF(tSPadNote *note, const char *fmt, ...)
{
    if (!writable(note)) return;
    char buf[SPad_TextSize];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // A failed conversion and output beyond the buffer both end as an overflow: -1 is refused
    // outright, and 511 characters cannot fit behind the header.
    appendValue(note, buf, n < 0 ? -1 : n < int(sizeof buf) ? n : int(sizeof buf) - 1);
}

void SPadNote_AddInt(tSPadNote *note, int value)
{
    char buf[16];
    appendValue(note, buf, snprintf(buf, sizeof buf, "%d", value));
}

void SPadNote_AddDbl(tSPadNote *note, double value)
{
    // Needed before note->Type is read, since the note may be NULL.
    if (!writable(note)) return;
    char fmt[SPad_FormatLen + 1], buf[SPad_TextSize];
    floatFormat(note->Type, fmt);
    int n = snprintf(buf, sizeof buf, fmt, value);
    appendValue(note, buf, n < int(sizeof buf) ? n : -1);
}

namespace {

// Values of a vector in one field, blank-separated; fmt1 formats one element.
template <typename T, typename F>
void addVec(tSPadNote *note, const T *values, int n, F fmt1)
{
    if (!writable(note)) return;
    char buf[SPad_TextSize];
    int len = 0;
    for (int i = 0; i < n && values; i++) {
        // At len 511 the blank is left out; the next element then has room for the terminator
        // alone and is caught as an overflow below.
        if (i > 0 && len < int(sizeof buf) - 1) buf[len++] = ' ';
        int k = fmt1(buf + len, int(sizeof buf) - len, values[i]);
        if (k < 0 || len + k >= int(sizeof buf)) {
            setOverflow(note);
            return;
        }
        len += k;
    }
    buf[len] = '\0';
    // An empty or NULL vector still adds one empty value, so the values after it keep their field
    // positions.
    appendValue(note, buf, len);
}

} // namespace

void SPadNote_AddIntVec(tSPadNote *note, const int *values, int n)
{
    addVec(note, values, n,
           [](char *b, int size, int v) { return snprintf(b, size_t(size), "%d", v); });
}

void SPadNote_AddFltVec(tSPadNote *note, const float *values, int n)
{
    if (!writable(note)) return;
    char fmt[SPad_FormatLen + 1];
    floatFormat(note->Type, fmt);
    addVec(note, values, n,
           [&](char *b, int size, float v) { return snprintf(b, size_t(size), fmt, double(v)); });
}

void SPadNote_AddDblVec(tSPadNote *note, const double *values, int n)
{
    if (!writable(note)) return;
    char fmt[SPad_FormatLen + 1];
    floatFormat(note->Type, fmt);
    addVec(note, values, n,
           [&](char *b, int size, double v) { return snprintf(b, size_t(size), fmt, v); });
}

int SPad_FinishNote(tSPadNote *note)
{
    if (!note) return 0;
    if (note->Finished) return -1;
    tSPadType *t = note->Type;
    // An overflowed note still holds its header and the values registered before the
    // overflow; it goes out with those.
    int len = note->Len >= 0 ? note->Len : int(strlen(note->Text));
    // Values the producer left out point at the terminator of the text and read as empty strings;
    // three field names and one value give two such pointers. The message itself does not grow.
    if (note->nFields < t->nFields) {
        if (_ScratchpadDebug)
            Log("SPad: add_missing_fields(%p): add %d fields\n", static_cast<void *>(note),
                t->nFields - note->nFields);
        while (note->nFields < t->nFields) note->FieldStart[note->nFields++] = note->Text + len;
        note->FieldStart[note->nFields] = nullptr;
    }
    // Must go out before the newlines are replaced, since clients get the line form.
    ZidsSendAppMsg(SPad.Channel, note->Text, len);
    for (int i = 0; i < len; i++)
        if (note->Text[i] == '\n') note->Text[i] = '\0';
    // Comes after the last change to the text: a reader that sees 1 through the acquire load in
    // finished() also sees the complete strings.
    __atomic_store_n(&note->Finished, 1, __ATOMIC_RELEASE);
    if (_ScratchpadDebug) {
        Log("SPad: FinishNote(%p)\n", static_cast<void *>(note));
        for (int i = 0; i < note->nFields; i++)
            Log("SPad: Field #%02d/%s = '%s'\n", i, i < t->nFields ? t->FieldNames[i] : "",
                note->FieldStart[i]);
    }
    return 0;
}

void SPadNote_SetFormat(tSPadNote *note, const char *fmt)
{
    if (!note) return;
    tSPadType *t = note->Type;
    Lock lock(&t->Mutex);
    // Applies to the whole type, thus to later values of its other notes too. Values already added
    // keep their text.
    snprintf(t->FloatFormat, sizeof t->FloatFormat, "%s", fmt ? fmt : "%g");
}

// ---- readers ----

static bool finished(const tSPadNote *note)
{
    return note && __atomic_load_n(&note->Finished, __ATOMIC_ACQUIRE);
}

tSPadType *SPadNote_GetType(const tSPadNote *note)
{
    return note ? note->Type : nullptr;
}

const char *SPadNote_GetField(const tSPadNote *note, int i)
{
    if (!finished(note)) return nullptr;
    if (i == SPad_Timestamp) return note->TimestampStart;
    // The bound is the type's field count, so values beyond the named fields are sent but not
    // returned here.
    return i >= 0 && i < note->Type->nFields ? note->FieldStart[i] : nullptr;
}

char *const *SPadNote_GetFields(const tSPadNote *note, int *n)
{
    if (!finished(note)) return nullptr;
    if (n) *n = note->Type->nFields;
    return note->FieldStart;
}

int SPad_GetTypeCount(void)
{
    if (!SPad.Initialised) return 0;
    Lock lock(&SPad.TypeListMutex);
    return SPad.nTypes;
}

tSPadType *SPad_GetType(int i)
{
    if (!SPad.Initialised) return nullptr;
    Lock lock(&SPad.TypeListMutex);
    // The index holds until a type is inserted before it; keep the returned pointer rather than
    // the index across new notes.
    return i >= 0 && i < SPad.nTypes ? SPad.Types[i] : nullptr;
}

tSPadType *SPad_LookupType(const char *name)
{
    if (!SPad.Initialised || !name) return nullptr;
    Lock lock(&SPad.TypeListMutex);
    int pos;
    return findType(name, &pos) ? SPad.Types[pos] : nullptr;
}

const char *SPadType_GetName(const tSPadType *type)
{
    return type ? type->Name : nullptr;
}

int SPadType_GetFlags(const tSPadType *type)
{
    return type ? int(type->Flags & 0xFFFF) : 0;
}

int SPadType_GetFieldCount(const tSPadType *type)
{
    return type ? type->nFields : 0;
}

char *const *SPadType_GetFields(const tSPadType *type, int *n)
{
    if (!type) return nullptr;
    if (n) *n = type->nFields;
    return type->FieldNames;
}

const char *SPadType_GetField(const tSPadType *type, int i)
{
    if (!type) return nullptr;
    if (i == SPad_Timestamp) return "Timestamp";
    return i >= 0 && i < type->nFields ? type->FieldNames[i] : nullptr;
}

int SPadType_LookupField(const tSPadType *type, const char *name)
{
    if (!type || !name) return -1;
    for (int i = 0; i < type->nFields; i++)
        if (strcmp(type->FieldNames[i], name) == 0) return i;
    return -1;
}

int SPadType_GetNoteCount(tSPadType *type)
{
    if (!type) return 0;
    Lock lock(&type->Mutex);
    return type->nNotes;
}

tSPadNote *SPadType_GetNote(tSPadType *type, int i)
{
    if (!type || i < 0 || i >= SPadType_GetNoteCount(type)) return nullptr;
    // The note can be used after the count's lock is released because notes stay in place until
    // SPad_Clear. One that is still being filled gives NULL.
    tSPadNote *note = &type->Notes[i];
    return finished(note) ? note : nullptr;
}

int SPadType_GetStoredIndex(const tSPadType *type)
{
    // The scratchpad itself just keeps this number, without a lock; it starts at 0 with a new
    // type.
    return type ? type->StoredIndex : 0;
}

void SPadType_SetStoredIndex(tSPadType *type, int index)
{
    if (type) type->StoredIndex = index;
}
