// Road files, what the reader's and the writer's files share: a key formed in a fixed buffer,
// and the walks of the reading order over the section table (with the one warning for a section
// that has no reader, or no writer).
#pragma once

#include "road/RoadFile.h"

#include <cstdarg>
#include <cstdio>

// A key formed from a format; keys of the road file are short, longer ones are cut.
struct tRoadKey {
    char Buf[512];
    const char *f(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(Buf, sizeof Buf, fmt, ap);
        va_end(ap);
        return Buf;
    }
};

enum { ROAD_FSEC_READENTRY = 0, ROAD_FSEC_READ = 1 };
// Whether the section has the reader (ROAD_FSEC_READENTRY or ROAD_FSEC_READ); when it has none
// and the file holds the section's keys, the one warning for it.
bool roadFileHasReader(tRoadFileRd *rd, int section, int which);
// The section's Read, when it has one.
void roadFileReadSection(tRoadFileRd *rd, int section);
// An open list: ReadEntry for n = 0, 1, ... (keys formed from fmt with the prefix and n) until a
// result ends it (endOnNonZero: any result but 0; else a positive one) or nothing is found
// under the key. A negative result is warned about with failFmt (code -2) when given.
void roadFileReadList(tRoadFileRd *rd, int section, const char *fmt, int endOnPositive,
                      const char *failFmt);
// A counted list (keys prefix, name, ".", n): ReadEntry for each entry; a negative result is
// logged as the error failFmt with code when given; stop: the first failure ends the list and
// is returned. 0 otherwise.
int roadFileReadCounted(tRoadFileRd *rd, int section, const char *prefix, const char *name,
                        int stop, int code, const char *failFmt);

// Objects of the road that each section writes (for the warning about a missing writer).
void roadFileCountContent(tRoadInst *road, int count[ROAD_nFileSections]);
// The section's Write, or, when it has none and the road holds count objects of it, the
// warning that they are left out (the write then fails).
void roadFileWriteSection(tRoadFileWr *wr, int section, int ownerId, int count);
