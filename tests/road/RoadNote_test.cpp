// Notes: one note per carrier (an object or the road), refusals with their messages, the
// carrier fixed once set, empty texts, and the note deleted with its carrier.
#include "road/objects/RoadNote.h"

#include "tests/road/RoadNetFixture.h"

#include <cstdlib>
#include <string>

namespace {

// Both helpers work on the fixture's road, so each test starts from its own network and reads
// notes back only through the public calls.
class RoadNoteTest : public RoadNetTest {
  protected:
    // The carrier travels inside the record, while the parent argument stays -1 even for a note on
    // a link. Returns the new note's id, or -1 when the note is refused.
    int add(int carrier, const char *text, int flag = 0)
    {
        tRoadNote rec{carrier, const_cast<char *>(text), flag};
        return RoadAddObject(road, -1, 0, ROAD_OT_NOTE, &rec, 0);
    }
    // The two markers keep a failed read and a null pointer apart from an empty text. The string
    // is copied before the record's content is freed, as the pointer must not be used afterwards.
    std::string text(int noteId)
    {
        tRoadNote out{};
        if (RoadGetNote(road, noteId, &out) != 0) return "<none>";
        std::string s = out.text ? out.text : "<null>";
        RoadFreeNoteContent(&out);
        return s;
    }
};

TEST_F(RoadNoteTest, OneNotePerObject)
{
    const int link = straightLink(100);
    const int n1 = add(link, "check the camber", 5);
    ASSERT_GE(n1, 0);
    EXPECT_EQ(RoadObjectGetAttachedNoteObjId(road, link), n1);
    EXPECT_EQ(add(link, "second"), -1);
    EXPECT_EQ(lastMsg(), "Adding Note - invalid object id " + std::to_string(link) + " to attache the note");
    EXPECT_EQ(lastCode(), -7);

    tRoadNote out{};
    ASSERT_EQ(RoadObjectGetAttachedNote(road, link, &out), 0);
    EXPECT_EQ(out.objId, link);
    EXPECT_STREQ(out.text, "check the camber");
    EXPECT_EQ(out.noteFlag, 5);
    RoadFreeNoteContent(&out);

    // Deleting the first note frees the link for another, which shows that the earlier refusal
    // came from the existing note and not from the link.
    ASSERT_EQ(RoadDeleteNote(road, n1), 0);
    EXPECT_EQ(RoadObjectGetAttachedNoteObjId(road, link), -1);
    EXPECT_EQ(RoadObjectGetAttachedNote(road, link, &out), -1);
    const int n2 = add(link, "second");
    ASSERT_GE(n2, 0);
    EXPECT_EQ(text(n2), "second");
}

TEST_F(RoadNoteTest, NoteOfTheRoad)
{
    // The -1 passed in names the road as carrier; the -1 returned means that it has no note yet.
    EXPECT_EQ(RoadObjectGetAttachedNoteObjId(road, -1), -1);
    const int n = add(-1, "survey of 2024");
    ASSERT_GE(n, 0);
    EXPECT_EQ(RoadObjectGetAttachedNoteObjId(road, -1), n);
    EXPECT_EQ(add(-1, "another"), -1);
    EXPECT_EQ(RoadObjectDeleteAttachedNote(road, -1), 0);
    EXPECT_EQ(RoadObjectGetAttachedNoteObjId(road, -1), -1);
    EXPECT_EQ(RoadObjectDeleteAttachedNote(road, -1), -1);
}

TEST_F(RoadNoteTest, CarrierCannotChange)
{
    const int a = straightLink(50), b = straightLink(60, 0, 0, 100);
    const int n = add(a, "old");
    tRoadNote rec{b, const_cast<char *>("new"), 1};
    EXPECT_EQ(RoadSetNote(road, n, &rec), -1);
    EXPECT_EQ(lastMsg(), "Setting Note - it is not allowed to change the attached object id of an existing note");
    EXPECT_EQ(lastCode(), -23);
    // A refused change leaves nothing half done: the text stays and the other link gains no note.
    EXPECT_EQ(text(n), "old");
    EXPECT_EQ(RoadObjectGetAttachedNoteObjId(road, b), -1);

    // With the carrier back to the present one, the same record is accepted, here through the
    // generic setter.
    rec.objId = a;
    ASSERT_EQ(RoadSetObject(road, n, ROAD_OT_NOTE, &rec), 0);
    EXPECT_EQ(text(n), "new");
}

TEST_F(RoadNoteTest, AbsentTextReadsEmpty)
{
    const int n = add(-1, nullptr);
    EXPECT_EQ(text(n), "");
}

TEST_F(RoadNoteTest, DeletedWithItsCarrier)
{
    const int link = straightLink(100), other = straightLink(10, 0, 0, 200);
    const int n = add(link, "goes with the link");
    const int keep = add(other, "stays");
    // Read the slot now, since the note's entry is gone once its link is deleted.
    const int slot = roadNoteOf(roadGetObjEntry(road, n))->slot;
    RoadDeleteObject(road, link);
    EXPECT_EQ(roadGetObjEntry(road, n), nullptr);
    EXPECT_EQ(road->NoteSlots.n, 1);
    EXPECT_EQ(text(keep), "stays");
    // The freed slot takes the next note.
    const int again = add(-1, "road");
    EXPECT_EQ(roadNoteOf(roadGetObjEntry(road, again))->slot, slot);
    // The array grows by two slots at a time: 2, 4, 6.
    EXPECT_EQ(road->NoteSlots.Cap, 2);
    // Two notes fill the two slots, so the third note raises the capacity to 4, the fourth fills
    // it, and the fifth raises it to 6 with 5 in use.
    const int third = straightLink(5, 0, 0, 300), fourth = straightLink(5, 0, 0, 400), fifth = straightLink(5, 0, 0, 500);
    add(third, "3");
    EXPECT_EQ(road->NoteSlots.Cap, 4);
    add(fourth, "4");
    add(fifth, "5");
    EXPECT_EQ(road->NoteSlots.Cap, 6);
    EXPECT_EQ(road->NoteSlots.n, 5);
}

TEST_F(RoadNoteTest, RefusedIds)
{
    const int link = straightLink(10);
    EXPECT_EQ(add(99999, "x"), -1);
    EXPECT_NE(lastMsg().find("invalid object id 99999"), std::string::npos);
    EXPECT_EQ(add(-5, "x"), -1);
    tRoadNote out{};
    EXPECT_EQ(RoadGetNote(road, link, &out), -1); // not a note
    // Searching backwards from position 0 can match only at the start, so this tests the message's
    // prefix.
    EXPECT_EQ(lastMsg().rfind("Getting Note - ", 0), 0u) << lastMsg();
    // An id without an object gives -7, whereas the existing link, being of another type, gave -1
    // above.
    EXPECT_EQ(RoadDeleteNote(road, 99999), -7);
    EXPECT_EQ(lastMsg().rfind("Deleting note - ", 0), 0u) << lastMsg();
    EXPECT_EQ(RoadObjectGetAttachedNoteObjId(road, 99999), -7);
    EXPECT_EQ(lastMsg().rfind("Getting attached note - ", 0), 0u) << lastMsg();
    EXPECT_EQ(RoadObjectDeleteAttachedNote(road, 99999), -7);
    EXPECT_EQ(lastMsg().rfind("Deleting attached note - ", 0), 0u) << lastMsg();
    // The lower-case function answers 0 for ids that the public one refuses, and must leave the
    // link in place.
    EXPECT_EQ(roadDeleteNote(road, 99999), 0);
    EXPECT_EQ(roadDeleteNote(road, link), 0); // not a note: ignored
    EXPECT_NE(roadGetObjEntry(road, link), nullptr);
    EXPECT_EQ(RoadAddNote(nullptr, &out), -1);
}

} // namespace
