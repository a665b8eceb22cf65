// Notes (type 1400): a free text attached to one object of the road or to the road itself. An
// object carries at most one note (its entry keeps the note's id), the road at most one. Notes
// have no geometry and no update; deleting the carrier deletes its note. One thread per
// instance; nothing here runs per cycle.
#pragma once

struct tRoadInst;
struct tRoadObjEntry;

// Public record.
struct tRoadNote {
    int objId;    // carrier object, -1 the road itself
    char *text;   // copied in and out (the getter's copy is the caller's)
    int noteFlag; // stored and returned unchanged
};

// Internal record, owned by the road's note array.
struct tRoadNotePriv {
    int slot;     // index in the road's note array
    int objId;    // the note's object id
    int carrier;  // carrier object id, -1 the road
    char *text;   // owned; NULL: none
    int noteFlag;
};

// Checks the carrier and adds the note; its object id or -1 (logged).
int RoadAddNote(tRoadInst *road, const tRoadNote *rec);
// The same without messages for a bad carrier (wantedId -1: any id).
int roadAddNote(tRoadInst *road, const tRoadNote *rec, int wantedId);
// 0, or the id check's code. rec->text is a copy the caller frees (RoadFreeNoteContent).
int RoadGetNote(tRoadInst *road, int noteObjId, tRoadNote *rec);
// 0; -1 when rec->objId is not the note's carrier; the id check's code.
int RoadSetNote(tRoadInst *road, int noteObjId, const tRoadNote *rec);
// 0, or the id check's code.
int RoadDeleteNote(tRoadInst *road, int noteObjId);
// Deletes without checks (ids outside the table and other entries are ignored); 0.
int roadDeleteNote(tRoadInst *road, int noteObjId);
// The note of an object (-1: of the road) copied into rec: 0; -1 when it has none; the id
// check's code for an invalid objId.
int RoadObjectGetAttachedNote(tRoadInst *road, int objId, tRoadNote *rec);
// The note's object id, -1 when none, or the check's code.
int RoadObjectGetAttachedNoteObjId(tRoadInst *road, int objId);
// 0, -1 when none, or the check's code.
int RoadObjectDeleteAttachedNote(tRoadInst *road, int objId);
void RoadFreeNoteContent(tRoadNote *rec);
tRoadNotePriv *roadNoteOf(const tRoadObjEntry *e); // NULL for other entries
// Installs the kind (roadObjectsRegisterKinds).
void roadNoteRegisterKind(void);
