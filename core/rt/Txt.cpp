// Growable text object: owns a NULL-terminated line array and grows it by doubling as lines
// are added, inserted or appended. Memory exhaustion is logged as an EC_General error and
// leaves the object with the lines it had.
#include "core/rt/Txt.h"

#include "core/rt/Log.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int DefaultCapacity = 16;

// Resizes the line array to capacity slots and clears the new ones. 0, or -1 (array unchanged).
int resize(tTxt *txt, int capacity)
{
    char **lines = (char **)realloc(txt->Lines, (size_t)capacity * sizeof(char *));
    if (lines == nullptr) return -1;
    for (int i = txt->Capacity; i < capacity; ++i) lines[i] = nullptr;
    txt->Lines = lines;
    txt->Capacity = capacity;
    return 0;
}

char *dupLine(const char *line)
{
    return strdup(line != nullptr ? line : "");
}

tTxt *create(int capacity)
{
    tTxt *txt = (tTxt *)calloc(1, sizeof(tTxt));
    char **lines = (char **)calloc((size_t)capacity, sizeof(char *));
    if (txt == nullptr || lines == nullptr) {
        free(txt);
        free(lines);
        LogErrF(EC_General, "Can't create txt object (nLines=%d)", capacity);
        return nullptr;
    }
    txt->Capacity = capacity;
    txt->Lines = lines;
    return txt;
}

} // namespace

tTxt *Txt_New(int nLines)
{
    return create(nLines > 0 ? nLines + 1 : DefaultCapacity);
}

tTxt *Txt_Dup(const char *const *list)
{
    int n = 0;
    if (list != nullptr)
        while (list[n] != nullptr) ++n;
    tTxt *txt = create(n > 0 ? n + 1 : DefaultCapacity);
    if (txt == nullptr) return nullptr;
    for (int i = 0; i < n; ++i) Txt_AddLine(txt, -1, list[i]); // a line that fails is skipped
    return txt;
}

int Txt_AddLine(tTxt *txt, int index, const char *line)
{
    if (txt->nLines + 2 >= txt->Capacity && resize(txt, txt->Capacity * 2) != 0) {
        LogErrF(EC_General, "Can't add lines to text object (nLines=%d)", txt->Capacity * 2);
        return -1;
    }
    char *copy = dupLine(line);
    if (copy == nullptr) {
        LogErrF(EC_General, "Can't add lines to text object (nLines=%d)", txt->Capacity);
        return -1;
    }
    if (index < 0 || index >= txt->nLines) index = txt->nLines;
    // Move the lines from index on, and the terminator, one place back.
    memmove(txt->Lines + index + 1, txt->Lines + index,
            (size_t)(txt->nLines - index + 1) * sizeof(char *));
    txt->Lines[index] = copy;
    txt->nLines++;
    return 0;
}

int Txt_Append(tTxt *txt, const char *const *list)
{
    int n = 0;
    if (list != nullptr)
        while (list[n] != nullptr) ++n;
    if (n == 0) return 0;
    int need = txt->nLines + n + 1;
    if (need >= txt->Capacity) {
        int capacity = txt->Capacity;
        while (capacity <= need) capacity *= 2;
        if (resize(txt, capacity) != 0) {
            LogErrF(EC_General, "Can't add lines to text object (nLines=%d)", capacity);
            return -1;
        }
    }
    for (int i = 0; i < n; ++i) {
        char *copy = dupLine(list[i]);
        if (copy == nullptr) {
            LogErrF(EC_General, "Can't add lines to text object (nLines=%d)", txt->Capacity);
            return -1;
        }
        txt->Lines[txt->nLines++] = copy;
    }
    txt->Lines[txt->nLines] = nullptr;
    return 0;
}

void Txt_Clear(tTxt *txt)
{
    for (int i = 0; i < txt->nLines; ++i) {
        free(txt->Lines[i]);
        txt->Lines[i] = nullptr;
    }
    txt->nLines = 0;
}

void Txt_Delete(tTxt *txt)
{
    if (txt == nullptr) return;
    Txt_Clear(txt);
    free(txt->Lines);
    free(txt);
}
