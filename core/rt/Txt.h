// Growable text object: a string list that owns its lines and grows as lines are added or
// inserted. Lines is always NULL-terminated, so it can be passed wherever a string list is
// expected (for instance to InfoSetTxt). Used to assemble info files and exports line by line.
#pragma once

struct tTxt {
    int nLines;   // number of lines
    int Capacity; // slots of Lines, the terminating slot included
    char **Lines; // owned copies; Lines[nLines] is NULL
};

// Empty object with room for nLines lines (16 slots when nLines <= 0); NULL after logging an
// error when memory runs out.
tTxt *Txt_New(int nLines);
// Object holding copies of the list's lines.
tTxt *Txt_Dup(const char *const *list);
// Inserts a copy of line (NULL: "") at index; index < 0 or >= nLines appends. 0, or -1 after
// logging an error when the array cannot grow.
int Txt_AddLine(tTxt *txt, int index, const char *line);
// Appends copies of all lines of list. 0, or -1 after logging an error (nothing appended).
int Txt_Append(tTxt *txt, const char *const *list);
// Frees all lines; capacity stays.
void Txt_Clear(tTxt *txt);
// Frees lines, array and object; NULL is allowed.
void Txt_Delete(tTxt *txt);
