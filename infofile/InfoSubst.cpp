// Substitution values ($Name references inside parameter values) and per-key values (whole keys
// replaced in every handle, or in the handles of one category) of the parameter-file library.
// Both tables are process-wide and applied when a value is read.
#include "infofile/Info_Internal.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <string>

// Entries of Values stay sorted by Name in strcmp order, and a name occurs once, because lookups
// are binary searches with cmpValue. InfoSetValue keeps this up by inserting at the position a
// failed search reports.
struct tInfoValue {
    char *Name;   // owned
    char *Value;  // owned
    int Len;      // length of Value
    int UseCount; // references replaced since the last reset
};

// Entries of KeyValues stay sorted by the whole KeyName, category included, so "A:k" and "B:k" are
// separate entries. The entry owns the Line chain; key nodes bound by infoApplyKeyValues merely
// point at it.
struct tInfoKeyValue {
    char *KeyName;   // "category:key" or "key", owned
    char *Category;  // text before the first ':', "" when none
    tInfoLine *Line; // key with a single value (kind 3) or a text key (kind 4) and its text lines
};

// Names are appended as they come, duplicates included, and put in order only when
// InfoGetUnresolvedNames asks for them. Count != nSorted is the sign that this is still to be
// done.
struct tInfoUnresolved {
    tInfo *Handle;   // identifies the record; NULL once the handle is deleted
    char *Names[32]; // at most 31 names and a NULL
    int Count;
    int nSorted; // leading names already sorted and free of duplicates
};

enum { MaxUnresolvedFiles = 16, MaxUnresolvedNames = 31, MaxNameLen = 63 };

static std::vector<tInfoValue> *Values;
static std::vector<tInfoKeyValue> *KeyValues;
static tInfoUnresolved *Unresolved[MaxUnresolvedFiles];
// Parallel to Unresolved, with one extra element so that a NULL still follows the last name when
// all 16 records are in use.
static char *UnresolvedFiles[MaxUnresolvedFiles + 1];
static int nUnresolved;

void infoSubstSetup()
{
    Values = new std::vector<tInfoValue>;
    Values->reserve(13);
    KeyValues = new std::vector<tInfoKeyValue>;
    KeyValues->reserve(13);
    infoKVGen = 0;
}

// The strings and lines are freed before the vectors, whose destructors would not release what the
// raw pointers own. Setting both table pointers to NULL afterwards lets the count and unset
// functions answer as for empty tables.
void infoSubstCleanup()
{
    InfoUnsetAllValues();
    InfoUnsetAllKeyValues();
    InfoClearUnresolved();
    delete Values;
    delete KeyValues;
    Values = nullptr;
    KeyValues = nullptr;
}

static int cmpValue(const void *key, const void *elem)
{
    return strcmp((const char *)key, ((const tInfoValue *)elem)->Name);
}

// qsort hands over pointers to two array elements, so both sides are dereferenced; in cmpStr2 the
// key is the string itself and just the element is a pointer to one.
static int cmpStr(const void *a, const void *b) // qsort of string arrays
{
    return strcmp(*(char *const *)a, *(char *const *)b);
}

static int cmpStr2(const void *key, const void *elem) // search of a string array
{
    return strcmp((const char *)key, *(char *const *)elem);
}

static int cmpKeyValue(const void *key, const void *elem)
{
    return strcmp((const char *)key, ((const tInfoKeyValue *)elem)->KeyName);
}

// ---- reference syntax ----

static bool isNameStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
static bool isNameChar(char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9');
}

// First ')' at or after p that is not directly preceded by a backslash.
static const char *closingParen(const char *text, const char *p)
{
    for (; *p != '\0'; ++p)
        if (*p == ')' && (p == text || p[-1] != '\\')) return p;
    return nullptr;
}

// The last ')' of a text that is not directly preceded by a backslash, found when first asked
// for. A "$(" opens a reference only when such a ')' follows it, and the last one answers that
// for every "$(" of the text: searching afresh from each would make a text of many "$(" without
// a ')' cost the square of its length.
struct tLastParen {
    const char *Text;
    bool Known;
    const char *Last; // NULL: none
    const char *get()
    {
        if (!Known) {
            Known = true;
            Last = nullptr;
            for (const char *p = strchr(Text, ')'); p != nullptr; p = strchr(p + 1, ')'))
                if (p == Text || p[-1] != '\\') Last = p;
        }
        return Last;
    }
};

// Whether a reference starts at text[i] (a '$').
static bool refStart(const char *text, size_t i, tLastParen *close)
{
    if (text[i] != '$' || (i > 0 && text[i - 1] == '\\')) return false;
    const char *p = text + i + 1;
    if (isNameStart(*p)) return true;
    if (*p != '(' || !isNameStart(p[1])) return false;
    const char *last = close->get();
    return last != nullptr && last >= p + 2;
}

// The answer may be 1 for a text that substitution leaves as it is: "$(A b)" passes refStart, but
// parseRef finds a blank where ')' or '=' is needed and reports it incomplete.
int infoHasRef(const char *s)
{
    if (s == nullptr) return 0;
    tLastParen close{s, false, nullptr};
    for (const char *p = strchr(s, '$'); p != nullptr; p = strchr(p + 1, '$'))
        if (refStart(s, p - s, &close)) return 1;
    return 0;
}

struct tRef {
    std::string Name; // at most its first 63 characters
    bool Complete;    // false: copied as it stands
    bool HasDefault;
    std::string Default;
    const char *End; // behind the reference (or the incomplete form)
};

// Parses the reference at p ('$', already known to start one).
static tRef parseRef(const char *text, const char *p)
{
    tRef r{};
    bool paren = p[1] == '(';
    const char *n = p + (paren ? 2 : 1);
    const char *e = n;
    while (isNameChar(*e)) ++e;
    // Characters past the 63rd are dropped from Name, but End still lies behind the full
    // identifier, so none of them is left over in the output.
    r.Name.assign(n, std::min<size_t>(e - n, MaxNameLen));
    r.End = e;
    if (paren) {
        if (*e == ')') {
            r.Complete = true;
            r.End = e + 1;
        } else if (*e == '=') {
            // The default runs to the first ')' without a backslash, and "\)" loses its backslash.
            // In "$(Dir=a\)b)/x" the first ')' is skipped, Default becomes "a)b" and End points at
            // "/x".
            const char *close = closingParen(text, e + 1);
            if (close != nullptr) {
                for (const char *c = e + 1; c < close; ++c)
                    if (!(c[0] == '\\' && c[1] == ')')) r.Default.push_back(*c);
                r.HasDefault = r.Complete = true;
                r.End = close + 1;
            }
        }
        return r;
    }
    r.Complete = true;
    // Without parentheses the default has to end by itself, so just a dotted identifier or a
    // number is taken. "$P=Car.Body.;" gives "Car.Body" and leaves ".;" in the text. With anything
    // else after '=', such as a blank, the default is empty but present, and the '=' is consumed.
    if (*e == '=') {
        r.HasDefault = true;
        const char *d = e + 1, *de = d;
        if (isNameStart(*d)) { // dotted identifier, a trailing dot not included
            for (;;) {
                while (isNameChar(*de)) ++de;
                if (de[0] == '.' && isNameStart(de[1]))
                    ++de;
                else
                    break;
            }
        } else if ((*d >= '0' && *d <= '9') || *d == '+' || *d == '-' || *d == '.') {
            char *x;
            // strtod decides how far the number reaches, and its characters are copied
            // unconverted: "1.50kg" gives the default "1.50". When nothing converts, as with "+x",
            // x equals d and the default is empty.
            strtod(d, &x);
            de = x;
        }
        r.Default.assign(d, de);
        r.End = de;
    }
    return r;
}

// Finds or creates the record of this handle and appends the name. Once 16 records exist, names of
// further handles are dropped, and a record with 31 names takes no more.
static void recordUnresolved(tInfo *inf, const std::string &name)
{
    tInfoUnresolved *rec = nullptr;
    for (int i = nUnresolved - 1; i >= 0 && rec == nullptr; --i)
        if (Unresolved[i]->Handle == inf) rec = Unresolved[i];
    if (rec == nullptr) {
        if (nUnresolved >= MaxUnresolvedFiles) return;
        rec = (tInfoUnresolved *)calloc(1, sizeof(tInfoUnresolved));
        rec->Handle = inf;
        // The file name is copied because the record outlives the handle: infoUnresolvedForget
        // clears Handle but keeps the entry listed.
        UnresolvedFiles[nUnresolved] = strdup(InfoGetFilename(inf));
        Unresolved[nUnresolved++] = rec;
        UnresolvedFiles[nUnresolved] = nullptr;
    }
    // At most 31 names are stored, so the NULL written after the last one lands at index 31 at the
    // latest, the end of Names.
    if (rec->Count <= 30 && rec->Count < MaxUnresolvedNames) {
        rec->Names[rec->Count++] = strdup(name.c_str());
        rec->Names[rec->Count] = nullptr;
    }
}

// Works in two modes. With names NULL it returns a malloc'ed copy of the text with references
// replaced, which the caller frees, and it updates UseCount and the unresolved records. With a
// list given it just collects the names, returns NULL and leaves counters and records alone. It
// takes no guard itself, although it touches the shared tables, and the replacing mode needs
// Values to exist.
char *InfoSubstValues(tInfo *inf, const char *text, tInfoListBuilder *names)
{
    std::string out;
    const char *p = text;
    tLastParen close{text, false, nullptr};
    for (const char *d = strchr(p, '$'); d != nullptr; d = strchr(d + 1, '$')) {
        if (!refStart(text, d - text, &close)) continue;
        out.append(p, d);
        tRef r = parseRef(text, d);
        p = r.End;
        if (!r.Complete) {
            out.append(d, r.End);
        } else if (names != nullptr) {
            infoLBAdd(names, r.Name.c_str()); // the caller sorts and drops the duplicates
        } else {
            // A set value wins over the default in the reference; the default wins over leaving
            // the reference as it stands. Inserted text is not scanned again, so a '$' inside a
            // value or default is not expanded.
            int i;
            if (infoBSearch(&i, r.Name.c_str(), Values->data(), (int)Values->size(),
                            sizeof(tInfoValue), cmpValue)) {
                tInfoValue &v = (*Values)[i];
                out.append(v.Value, v.Len);
                v.UseCount++;
            } else if (r.HasDefault) {
                out += r.Default;
            } else {
                out.append(d, r.End);
                // In a text beginning with '#' references are still replaced, but a name without
                // value or default is not reported as unresolved.
                if (text[0] != '#') recordUnresolved(inf, r.Name);
            }
        }
        // The loop step searches from d + 1, which is now exactly p. In "$A$B" the first reference
        // ends at index 2, d becomes 1, and the search finds the second '$' at 2. Any '$' inside a
        // default already consumed is skipped this way.
        d = p - 1;
    }
    if (names != nullptr) return nullptr;
    out.append(p);
    return strdup(out.c_str());
}

// ---- substitution values ----

int InfoSetValue(const char *name, const char *value)
{
    INFO_GUARD;
    if (!infoIsSetup) InfoSetup();
    int i;
    int len = (int)strlen(value);
    if (infoBSearch(&i, name, Values->data(), (int)Values->size(), sizeof(tInfoValue), cmpValue)) {
        tInfoValue &v = (*Values)[i];
        free(v.Value);
        v.Value = strdup(value);
        v.Len = len;
        v.UseCount = 0;
    } else {
        // After a failed search i is the place where the name belongs, so inserting there keeps
        // the order that later binary searches depend on.
        Values->insert(Values->begin() + i, tInfoValue{strdup(name), strdup(value), len, 0});
    }
    return len;
}

// The pointer returned is the table's own string. It goes stale when the same name is set again or
// unset, so the caller must neither free it nor keep it across such calls.
const char *InfoGetValue(const char *name)
{
    INFO_GUARD;
    if (!infoIsSetup) return nullptr;
    int i;
    if (!infoBSearch(&i, name, Values->data(), (int)Values->size(), sizeof(tInfoValue), cmpValue))
        return nullptr;
    return (*Values)[i].Value;
}

void InfoUnsetValue(const char *name)
{
    INFO_GUARD;
    if (!infoIsSetup) return;
    int i;
    if (!infoBSearch(&i, name, Values->data(), (int)Values->size(), sizeof(tInfoValue), cmpValue))
        return;
    free((*Values)[i].Name);
    free((*Values)[i].Value);
    Values->erase(Values->begin() + i);
}

void InfoUnsetAllValues()
{
    INFO_GUARD;
    if (Values == nullptr) return;
    for (tInfoValue &v : *Values) {
        free(v.Name);
        free(v.Value);
    }
    Values->clear();
}

int InfoGetValueCount()
{
    INFO_GUARD;
    return Values != nullptr ? (int)Values->size() : 0;
}

// Positions follow the sorted order of names and shift when a value is added or removed.
// InfoGetValueCount takes the guard a second time here, so INFO_GUARD has to allow nesting within
// a thread.
int InfoGetValueInfo(int i, const char **name, const char **value)
{
    INFO_GUARD;
    if (i < 0 || i >= InfoGetValueCount()) {
        *name = *value = nullptr;
        return -1;
    }
    *name = (*Values)[i].Name;
    *value = (*Values)[i].Value;
    return 0;
}

void InfoResetAllValueCounters()
{
    INFO_GUARD;
    if (Values == nullptr) return;
    for (tInfoValue &v : *Values) v.UseCount = 0;
}

// Lists the names whose UseCount is 0, in table order and therefore sorted. Just a replacement
// made by InfoSubstValues counts as use; collecting names through InfoListValueNames does not.
char **InfoGetUnreferencedValues(int *n)
{
    INFO_GUARD;
    tInfoListBuilder lb;
    infoLBStart(&lb, 0);
    if (Values != nullptr)
        for (const tInfoValue &v : *Values)
            if (v.UseCount == 0) infoLBAdd(&lb, v.Name);
    if (n != nullptr) *n = lb.Count;
    return infoLBDetach(&lb);
}

void InfoSetValueSubstMode(int on)
{
    INFO_GUARD;
    infoSubstMode = on != 0 ? 1 : 0;
}

int InfoGetValueSubstMode()
{
    INFO_GUARD;
    return infoSubstMode;
}

// ---- unresolved names ----

int InfoGetUnresolvedFileCount()
{
    INFO_GUARD;
    return nUnresolved;
}

const char *InfoGetUnresolvedFile(int i)
{
    INFO_GUARD;
    return i >= 0 && i < nUnresolved ? UnresolvedFiles[i] : nullptr;
}

// The array and its strings belong to the record, so the caller must not free them. A later call
// may sort and compact the same array after new names came in, and InfoClearUnresolved releases
// it.
char *const *InfoGetUnresolvedNames(int i, int *n)
{
    INFO_GUARD;
    if (i < 0 || i >= nUnresolved) {
        if (n != nullptr) *n = 0;
        return nullptr;
    }
    tInfoUnresolved *rec = Unresolved[i];
    if (rec->nSorted != rec->Count) { // names were recorded since the last call
        qsort(rec->Names, rec->Count, sizeof(char *), cmpStr);
        int k = 0;
        // Sorting made equal names neighbours, so comparing with the last kept one is enough. From
        // b, a, b comes a, b, b; the second b is freed, k ends at 2, and the NULL goes to index 2
        // over the stale pointer.
        for (int j = 0; j < rec->Count; ++j) {
            if (k > 0 && strcmp(rec->Names[k - 1], rec->Names[j]) == 0)
                free(rec->Names[j]);
            else
                rec->Names[k++] = rec->Names[j];
        }
        rec->Count = rec->nSorted = k;
        rec->Names[k] = nullptr;
    }
    if (n != nullptr) *n = rec->Count;
    return rec->Names;
}

void InfoClearUnresolved()
{
    INFO_GUARD;
    for (int i = 0; i < nUnresolved; ++i) {
        for (int j = 0; j < Unresolved[i]->Count; ++j) free(Unresolved[i]->Names[j]);
        free(Unresolved[i]);
        free(UnresolvedFiles[i]);
        Unresolved[i] = nullptr;
        UnresolvedFiles[i] = nullptr;
    }
    nUnresolved = 0;
}

// A deleted handle's address may be reused by a new one; its record keeps the file name but
// must not collect the new handle's names.
void infoUnresolvedForget(tInfo *inf)
{
    for (int i = 0; i < nUnresolved; ++i)
        if (Unresolved[i]->Handle == inf) Unresolved[i]->Handle = nullptr;
}

// ---- references per handle ----

static void addLineRefs(tInfo *inf, tInfoLine *l, tInfoListBuilder *names)
{
    if (l->Kind == InfoLine_Value) {
        if (l->HasRef) InfoSubstValues(inf, l->Value, names);
        return;
    }
    for (tInfoLine *t = l->Next; t != nullptr && (t->Cont || t->Kind == InfoLine_Text); t = t->Next)
        if (!t->Cont && t->HasRef) InfoSubstValues(inf, t->Value, names);
}

char **InfoListValueNames(tInfo *inf)
{
    INFO_GUARD;
    tInfoListBuilder names;
    infoLBStart(&names, 0);
    infoApplyIfNeeded(inf);
    std::vector<tInfoKeyNode *> nodes;
    infoCollectNodes(&inf->Root, 3, nodes);
    for (tInfoKeyNode *n : nodes)
        if (tInfoLine *l = infoEffLine(n)) addLineRefs(inf, l, &names);
    // Sorted first and then freed of duplicates: a search per name would cost the square of the
    // number of names.
    qsort(names.Items, names.Count, sizeof(char *), cmpStr);
    int n = 0;
    for (int i = 0; i < names.Count; ++i) {
        if (n > 0 && strcmp(names.Items[n - 1], names.Items[i]) == 0)
            free(names.Items[i]);
        else
            names.Items[n++] = names.Items[i];
    }
    names.Count = n;
    names.Items[n] = nullptr;
    return infoLBDetach(&names);
}

static bool lineHasRef(const tInfoLine *l)
{
    if (l == nullptr) return false;
    if (l->Kind == InfoLine_Value) return l->HasRef;
    for (const tInfoLine *t = l->Next; t != nullptr && (t->Cont || t->Kind == InfoLine_Text);
         t = t->Next)
        if (!t->Cont && t->HasRef) return true;
    return false;
}

// With a trailing '*' the nodes below the key are examined as well. "Car.*" is cut to "Car." and
// then to "Car", and that node must exist or the answer is 0. The '*' is no general pattern:
// "Car*" also looks up exactly "Car".
int InfoKeyHasValueRef(tInfo *inf, const char *key)
{
    INFO_GUARD;
    size_t n = strlen(key);
    bool below = n > 0 && key[n - 1] == '*';
    std::string base(key, below ? n - 1 : n);
    if (base.size() > 1 && base.back() == '.') base.pop_back(); // "Car.*" covers Car and below
    tInfoKeyNode *node = infoFindNode(inf, base.c_str());
    if (node == nullptr) return 0;
    if (lineHasRef(infoEffLine(node))) return 1;
    if (!below) return 0;
    std::vector<tInfoKeyNode *> nodes;
    infoCollectNodes(node, 3, nodes);
    for (tInfoKeyNode *c : nodes)
        if (lineHasRef(infoEffLine(c))) return 1;
    return 0;
}

// ---- per-key values ----

static void freeKVLines(tInfoLine *l)
{
    for (tInfoLine *next; l != nullptr; l = next) {
        next = l->Next;
        infoLineFree(l);
    }
}

// Builds one line of a per-key value. A line half made when memory runs out is freed before the
// exception goes on, so callers have to clean up just the lines they received earlier.
static tInfoLine *kvLine(int kind, const char *key, const char *value)
{
    tInfoLine *l = infoLineAlloc();
    l->Kind = kind;
    try {
        if (key != nullptr) infoSetLineKey(l, key);
        if (value != nullptr) infoSetLineValue(l, value);
    } catch (const std::bad_alloc &) {
        infoLineFree(l);
        throw;
    }
    // HasRef is worked out once here, because addLineRefs and lineHasRef test the flag instead of
    // scanning the text again.
    if (value != nullptr) l->HasRef = (unsigned char)infoHasRef(value);
    return l;
}

// Takes over the line chain and frees the one it replaces. The category is what precedes the first
// ':': "A:b:c" has category "A" and key "b:c", while ":x" has an empty category and is treated as
// a general entry.
static void setKeyValue(const char *keyName, tInfoLine *line)
{
    if (!infoIsSetup) InfoSetup();
    int i;
    if (infoBSearch(&i, keyName, KeyValues->data(), (int)KeyValues->size(), sizeof(tInfoKeyValue),
                    cmpKeyValue)) {
        freeKVLines((*KeyValues)[i].Line);
        (*KeyValues)[i].Line = line;
    } else {
        const char *colon = strchr(keyName, ':');
        char *cat = colon != nullptr ? strndup(keyName, colon - keyName) : strdup("");
        KeyValues->insert(KeyValues->begin() + i, tInfoKeyValue{strdup(keyName), cat, line});
    }
    // Nodes bound earlier may still point at a line just freed. Their KVGen no longer equals
    // infoKVGen after this step, which marks the binding as outdated, so every change to the table
    // has to advance the counter.
    infoKVGen++;
}

static const char *keyPart(const char *keyName)
{
    const char *colon = strchr(keyName, ':');
    return colon != nullptr ? colon + 1 : keyName;
}

void InfoSetKeyValueStr(const char *keyName, const char *value)
{
    INFO_GUARD;
    infoNoThrow(0, [&] {
        setKeyValue(keyName, kvLine(InfoLine_Value, keyPart(keyName), value));
        return 0;
    });
}

// Builds a head line with one text line per string, linked both ways, and then hands the chain to
// setKeyValue. A NULL txt or an empty array gives a text key without lines.
void InfoSetKeyValueTxt(const char *keyName, const char *const *txt)
{
    INFO_GUARD;
    // Declared outside the lambda so that the chain can still be reached after a failure. Each new
    // line is linked at once, which lets freeKVLines(head) release everything made so far.
    tInfoLine *head = nullptr;
    const int rc = infoNoThrow(-1, [&] {
        head = kvLine(InfoLine_TextKey, keyPart(keyName), nullptr);
        tInfoLine *last = head;
        for (; txt != nullptr && *txt != nullptr; ++txt) {
            tInfoLine *t = kvLine(InfoLine_Text, nullptr, *txt);
            t->Prev = last;
            last->Next = t;
            last = t;
        }
        return 0;
    });
    if (rc != 0) {
        freeKVLines(head); // what was made of it
        return;
    }
    infoNoThrow(0, [&] {
        setKeyValue(keyName, head);
        return 0;
    });
}

// The arguments must be strings closed by a null pointer, since that is the only thing that ends
// the va_arg loop. The terminator is not stored by the loop and is added again for
// InfoSetKeyValueTxt.
void InfoSetKeyValueTxtV(const char *keyName, ...)
{
    INFO_GUARD;
    std::vector<const char *> txt;
    va_list ap;
    va_start(ap, keyName);
    for (const char *s = va_arg(ap, const char *); s != nullptr; s = va_arg(ap, const char *))
        txt.push_back(s);
    va_end(ap);
    txt.push_back(nullptr);
    InfoSetKeyValueTxt(keyName, txt.data());
}

// The result points into the vector and holds only until an entry is inserted or erased.
// InfoUnsetKeyValue relies on it being an element address when it derives the index by
// subtraction.
static tInfoKeyValue *findKeyValue(const char *keyName)
{
    int i;
    if (KeyValues == nullptr || !infoBSearch(&i, keyName, KeyValues->data(), (int)KeyValues->size(),
                                             sizeof(tInfoKeyValue), cmpKeyValue))
        return nullptr;
    return &(*KeyValues)[i];
}

const char *InfoGetKeyValueStr(const char *keyName)
{
    INFO_GUARD;
    tInfoKeyValue *kv = findKeyValue(keyName);
    return kv != nullptr && kv->Line->Kind == InfoLine_Value ? kv->Line->Value : nullptr;
}

// Allocates just the NULL-terminated pointer array; the strings remain those of the lines. The
// caller frees the array alone and must not use the strings after the entry is replaced or unset.
static const char **textOf(const tInfoLine *head)
{
    int n = 0;
    for (const tInfoLine *t = head->Next; t != nullptr; t = t->Next) ++n;
    auto **txt = (const char **)malloc((n + 1) * sizeof(char *));
    n = 0;
    for (const tInfoLine *t = head->Next; t != nullptr; t = t->Next) txt[n++] = t->Value;
    txt[n] = nullptr;
    return txt;
}

const char **InfoGetKeyValueTxt(const char *keyName)
{
    INFO_GUARD;
    tInfoKeyValue *kv = findKeyValue(keyName);
    return kv != nullptr && kv->Line->Kind == InfoLine_TextKey ? textOf(kv->Line) : nullptr;
}

void InfoUnsetKeyValue(const char *keyName)
{
    INFO_GUARD;
    tInfoKeyValue *kv = findKeyValue(keyName);
    if (kv == nullptr) return;
    freeKVLines(kv->Line);
    free(kv->KeyName);
    free(kv->Category);
    KeyValues->erase(KeyValues->begin() + (kv - KeyValues->data()));
    infoKVGen++;
}

int InfoUnsetAllKeyValues()
{
    INFO_GUARD;
    if (KeyValues == nullptr) return 0;
    for (tInfoKeyValue &kv : *KeyValues) {
        freeKVLines(kv.Line);
        free(kv.KeyName);
        free(kv.Category);
    }
    KeyValues->clear();
    infoKVGen++;
    return 0;
}

int InfoGetKeyValueCount()
{
    INFO_GUARD;
    return KeyValues != nullptr ? (int)KeyValues->size() : 0;
}

// Each output pointer may be NULL. When txt is given, a text entry yields a new array that the
// caller frees, and *value is NULL.
int InfoGetKeyValueInfo2(int i, const char **keyName, const char **value, const char ***txt)
{
    INFO_GUARD;
    if (i < 0 || i >= InfoGetKeyValueCount()) {
        if (keyName != nullptr) *keyName = nullptr;
        if (value != nullptr) *value = nullptr;
        if (txt != nullptr) *txt = nullptr;
        return -1;
    }
    const tInfoKeyValue &kv = (*KeyValues)[i];
    if (keyName != nullptr) *keyName = kv.KeyName;
    bool isTxt = kv.Line->Kind == InfoLine_TextKey;
    if (txt != nullptr) *txt = isTxt ? textOf(kv.Line) : nullptr;
    // A caller that asks for value but not for txt, as InfoGetKeyValueInfo does, gets a fixed
    // marker string for a text entry, so the entry can be told from one without a value.
    if (value != nullptr)
        *value = !isTxt ? kv.Line->Value : txt != nullptr ? nullptr : "!<KeyValue of type Txt>";
    return 0;
}

int InfoGetKeyValueInfo(int i, const char **keyName, const char **value)
{
    INFO_GUARD;
    return InfoGetKeyValueInfo2(i, keyName, value, nullptr);
}

// Binds every applicable per-key value to the handle's key tree at the current generation:
// general entries first, then those of the handle's categories, which thus win.
void infoApplyKeyValues(tInfo *inf)
{
    if (KeyValues == nullptr) return;
    // With "Car.m" and "Test:Car.m" set, a handle in category "Test" gets the first in pass 0 and
    // has it overwritten in pass 1. If entries of two of its categories name the same key, the
    // later one in KeyName order wins, so "B:k" beats "A:k".
    for (int pass = 0; pass < 2; ++pass) {
        for (tInfoKeyValue &kv : *KeyValues) {
            bool general = kv.Category[0] == '\0';
            if (pass == 0 ? !general : general) continue;
            if (pass == 1) {
                int i;
                // The binary search requires inf->Categories to be sorted in strcmp order.
                if (!infoBSearch(&i, kv.Category, inf->Categories, inf->nCategories, sizeof(char *),
                                 cmpStr2))
                    continue;
            }
            const char *key = kv.Line->Key;
            // An entry such as "Test:" has nothing after the colon and names no key, so it is not
            // bound to a node.
            if (key == nullptr || *key == '\0') continue;
            tInfoKeyNode *n = infoMakeNode(inf, key, strlen(key), infoKVGen, 1);
            // The node borrows the line, which stays owned by the table. KVGen is stored with it
            // to record which state of the table the pointer belongs to.
            n->KVLine = kv.Line;
            n->KVGen = infoKVGen;
        }
    }
}
