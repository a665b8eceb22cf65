// Notes: records, add, get, set, delete, the look-ups by carrier and the kind's registration.
// One thread per instance; nothing here runs per cycle.
#include "road/objects/RoadNote.h"

#include "road/core/Road.h"
#include "road/core/RoadKind.h"

#include <cstdlib>

namespace {

// The note of the road itself (carrier -1), NULL when none.
tRoadNotePriv *roadNote(tRoadInst *road)
{
    // The slot array can hold empty entries, so each slot is tested before its carrier is read.
    // The road has no object entry that could keep a note id, which is why its note is found by
    // this scan.
    for (int i = 0; i < road->NoteSlots.Cap; i++)
        if (tRoadNotePriv *n = road->NoteSlots.Slot[i]; n && n->carrier == -1) return n;
    return nullptr;
}

// Whether a new note may go to the carrier: the road without a note, or an object without one.
bool carrierFree(tRoadInst *road, int objId)
{
    if (objId >= road->Obj.Cap) return false;
    if (objId == -1) return !roadNote(road);
    // NoteId -1 marks an object that can still take a note; an object that already has one is
    // refused here, which keeps the limit of one note per object.
    const tRoadObjEntry *e = roadGetObjEntry(road, objId);
    return e && e->NoteId == -1;
}

// The note attached to objId, NULL when none (objId is known to be -1 or a valid id).
tRoadNotePriv *attached(tRoadInst *road, int objId)
{
    if (objId == -1) return roadNote(road);
    // Follows the id kept in the carrier's entry instead of scanning the notes. roadNoteOf gives
    // NULL for a missing entry or one of another type.
    const tRoadObjEntry *e = roadGetObjEntry(road, objId);
    return e ? roadNoteOf(roadGetObjEntry(road, e->NoteId)) : nullptr;
}

// The check of a carrier id: -1 (the road) passes, others through the id check.
int checkCarrier(tRoadInst *road, const char *msg, int objId)
{
    // Tested here because the -1 case returns without reaching roadCheckObjId, and the callers
    // read the road's slots next.
    if (!road) return ROAD_ERR_ROAD;
    return objId == -1 ? 0 : roadCheckObjId(road, msg, objId, -1);
}

// Overwrites rec->text without freeing it, so a record that is used again has to go through
// RoadFreeNoteContent first.
void copyOut(const tRoadNotePriv *n, tRoadNote *rec)
{
    rec->objId = n->carrier;
    rec->text = roadStrDup(n->text, "");
    rec->noteFlag = n->noteFlag;
}

// Without a wanted id the public function is used, which logs a bad carrier. With one, the
// internal function is called directly and a bad carrier yields just -1.
int kindAdd(tRoadInst *road, const tRoadAddArgs *a)
{
    const auto *rec = static_cast<const tRoadNote *>(a->Record);
    return a->Id < 0 ? RoadAddNote(road, rec) : roadAddNote(road, rec, a->Id);
}

int kindGet(tRoadInst *road, int id, void *rec, void *)
{
    return RoadGetNote(road, id, static_cast<tRoadNote *>(rec));
}

int kindSet(tRoadInst *road, int id, void *rec, int)
{
    return RoadSetNote(road, id, static_cast<const tRoadNote *>(rec));
}

void kindDeleteAll(tRoadInst *road)
{
    for (int i = 0; i < road->NoteSlots.Cap; i++)
        if (tRoadNotePriv *n = road->NoteSlots.Slot[i]) roadDeleteNote(road, n->objId);
}

} // namespace

// Record is an untyped pointer, so the cast is valid only after the type test. A NULL entry is
// accepted, which lets callers pass a look-up result straight in.
tRoadNotePriv *roadNoteOf(const tRoadObjEntry *e)
{
    return e && e->Type == ROAD_OT_NOTE ? static_cast<tRoadNotePriv *>(e->Record) : nullptr;
}

int RoadAddNote(tRoadInst *road, const tRoadNote *rec)
{
    if (!road) return -1;
    // The carrier is checked here for the message; roadAddNote repeats the check silently for
    // callers that come to it directly.
    if (!rec || !carrierFree(road, rec->objId)) {
        roadLog(road, ROAD_ERR_OBJID, ROAD_MSG_ERROR, "Adding Note - invalid object id %d to attache the note",
                rec ? rec->objId : -1);
        return -1;
    }
    return roadAddNote(road, rec, -1);
}

// Allocates first, then takes the object id, then the slot; a failing step undoes the earlier
// ones. The carrier's entry is written last, so a failed add never leaves it pointing to a note.
int roadAddNote(tRoadInst *road, const tRoadNote *rec, int wantedId)
{
    if (!road || !rec || !carrierFree(road, rec->objId)) return -1;
    auto *n = static_cast<tRoadNotePriv *>(calloc(1, sizeof(tRoadNotePriv)));
    char *text = roadStrDup(rec->text, "");
    // Both allocations are tested together; free accepts the one that is NULL.
    if (!n || !text) {
        free(n);
        free(text);
        roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Adding note - memory allocation failed");
        return -1;
    }
    const int id = roadAddObject(road, -1, ROAD_OT_NOTE, n, wantedId);
    if (id < 0) {
        free(text);
        free(n);
        return -1;
    }
    // The note array grows by two slots at a time (notes are few).
    tRoadSlots<tRoadNotePriv> &ns = road->NoteSlots;
    if (ns.n == ns.Cap) {
        // With Cap 4 and four notes the array grows to 6. If that fails, pointer and capacity stay
        // as they were and the result of roadSlotsAdd decides.
        void *a = roadMemRecalloc(ns.Slot, ns.Cap, ns.Cap + 2, sizeof(tRoadNotePriv *));
        if (a) ns.Slot = static_cast<tRoadNotePriv **>(a), ns.Cap += 2;
    }
    n->slot = roadSlotsAdd(ns, n);
    if (n->slot < 0) {
        roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR, "Adding note - memory allocation failed");
        roadDeleteObject(road, id);
        free(text);
        free(n);
        return -1;
    }
    n->objId = id;
    n->carrier = rec->objId;
    n->noteFlag = rec->noteFlag;
    n->text = text;
    // This back link is what carrierFree and attached read. A note of the road (carrier -1) has
    // none.
    if (tRoadObjEntry *c = rec->objId >= 0 ? roadGetObjEntry(road, rec->objId) : nullptr) c->NoteId = id;
    road->Mode |= ROAD_MODE_CHANGED;
    return id;
}

int RoadGetNote(tRoadInst *road, int noteObjId, tRoadNote *rec)
{
    const int rc = roadCheckObjId(road, "Getting Note", noteObjId, ROAD_OT_NOTE);
    if (rc != 0) return rc;
    if (!rec) return ROAD_ERR_ARGUMENT;
    copyOut(roadNoteOf(roadGetObjEntry(road, noteObjId)), rec);
    return 0;
}

int RoadSetNote(tRoadInst *road, int noteObjId, const tRoadNote *rec)
{
    const int rc = roadCheckObjId(road, "Setting Note", noteObjId, ROAD_OT_NOTE);
    if (rc != 0) return rc;
    if (!rec) return ROAD_ERR_ARGUMENT;
    tRoadNotePriv *n = roadNoteOf(roadGetObjEntry(road, noteObjId));
    // The carrier must be repeated in the record, as RoadGetNote fills it in; moving a note means
    // deleting it and adding a new one.
    if (rec->objId != n->carrier) {
        roadLog(road, ROAD_ERR_ARGUMENT, ROAD_MSG_ERROR,
                "Setting Note - it is not allowed to change the attached object id of an existing note");
        return -1;
    }
    road->Mode |= ROAD_MODE_CHANGED;
    // A NULL text is valid input and clears the note's text, so only a NULL copy of a given text
    // counts as a memory failure.
    char *text = rec->text ? roadStrDup(rec->text, nullptr) : nullptr;
    if (rec->text && !text) return ROAD_ERR_MEMORY; // the old text stays
    free(n->text);
    n->text = text;
    n->noteFlag = rec->noteFlag;
    return 0;
}

int RoadDeleteNote(tRoadInst *road, int noteObjId)
{
    const int rc = roadCheckObjId(road, "Deleting note", noteObjId, ROAD_OT_NOTE);
    if (rc != 0) return rc;
    return roadDeleteNote(road, noteObjId);
}

int roadDeleteNote(tRoadInst *road, int noteObjId)
{
    tRoadNotePriv *n = road ? roadNoteOf(roadGetObjEntry(road, noteObjId)) : nullptr;
    if (!n) return 0;
    // The back link is cleared only while it still names this note. This and the slot removal read
    // n, so the record is freed last.
    if (tRoadObjEntry *c = n->carrier >= 0 ? roadGetObjEntry(road, n->carrier) : nullptr;
        c && c->NoteId == noteObjId)
        c->NoteId = -1;
    roadDeleteObject(road, noteObjId);
    roadSlotsRemove(road->NoteSlots, n, n->slot);
    free(n->text);
    free(n);
    return 0;
}

int RoadObjectGetAttachedNote(tRoadInst *road, int objId, tRoadNote *rec)
{
    const int rc = checkCarrier(road, "Getting attached note", objId);
    if (rc != 0) return rc;
    const tRoadNotePriv *n = attached(road, objId);
    // A missing note is reported before rec is looked at, so a NULL rec gives ROAD_ERR_ARGUMENT
    // only when there is a note to copy.
    if (!n) return -1;
    if (!rec) return ROAD_ERR_ARGUMENT;
    copyOut(n, rec);
    return 0;
}

int RoadObjectGetAttachedNoteObjId(tRoadInst *road, int objId)
{
    const int rc = checkCarrier(road, "Getting attached note", objId);
    if (rc != 0) return rc;
    const tRoadNotePriv *n = attached(road, objId);
    return n ? n->objId : -1;
}

int RoadObjectDeleteAttachedNote(tRoadInst *road, int objId)
{
    const int rc = checkCarrier(road, "Deleting attached note", objId);
    if (rc != 0) return rc;
    const tRoadNotePriv *n = attached(road, objId);
    return n ? roadDeleteNote(road, n->objId) : -1;
}

void RoadFreeNoteContent(tRoadNote *rec)
{
    if (!rec) return;
    free(rec->text);
    // Resetting the pointer makes a second call harmless; the record itself stays the caller's.
    rec->text = nullptr;
}

void roadNoteRegisterKind(void)
{
    tRoadKind k{};
    k.RecordSize = sizeof(tRoadNote);
    k.FreeContent = [](tRoadInst *, int, void *rec) { RoadFreeNoteContent(static_cast<tRoadNote *>(rec)); };
    k.Add = kindAdd;
    k.Get = kindGet;
    k.Set = kindSet;
    // The unchecked variant: an id that is not a note is ignored and gives 0.
    k.Delete = roadDeleteNote;
    k.DeleteAll = kindDeleteAll;
    k.InternalId = [](tRoadInst *, const tRoadObjEntry *e) {
        const tRoadNotePriv *n = roadNoteOf(e);
        return n ? n->slot : -1;
    };
    roadKindRegisterDefault(ROAD_OT_NOTE, &k);
}
