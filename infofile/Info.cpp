// Parameter-file handles: library state, record pools, the line list, the key tree with its
// index, and the operations on keys as such (look-up, listing, deleting, moving, categories,
// merging, error texts). Reading, writing and typed values build on this.
#include "infofile/Info_Internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>

int InfoErrno = 0;
int InfoSysErrno = 0;

std::recursive_mutex infoLock;

int infoIsSetup = 0;
int infoSubstMode = 0;
int infoKVGen = 0;

static std::vector<tInfo *> *Registry; // live handles in creation order

void infoSetErr(int code)
{
    InfoSysErrno = errno;
    InfoErrno = code;
}

void *infoAlloc(size_t n)
{
    void *p = malloc(n);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

char *infoStrDup(const char *s)
{
    char *d = strdup(s);
    if (d == nullptr) throw std::bad_alloc();
    return d;
}

// ---- record pools: blocks of 30 records, returned to the system only by InfoCleanup ----

template <typename T>
struct tPool {
    std::vector<T *> Blocks;
    T *Free = nullptr; // linked through the first pointer-sized bytes of a record

    T *Get()
    {
        if (Free == nullptr) {
            constexpr int N = 30;
            Blocks.push_back(nullptr); // the room for it first: nothing taken is lost on a throw
            T *block = (T *)malloc(N * sizeof(T));
            if (block == nullptr) {
                Blocks.pop_back();
                throw std::bad_alloc();
            }
            Blocks.back() = block;
            for (int i = 0; i < N; ++i) Put(block + i);
        }
        T *r = Free;
        Free = *(T **)r;
        memset((void *)r, 0, sizeof(T));
        return r;
    }
    void Put(T *r)
    {
        *(T **)r = Free;
        Free = r;
    }
    void Drop()
    {
        for (T *b : Blocks) free(b);
        Blocks.clear();
        Free = nullptr;
    }
};

// Kept until InfoCleanup, never destroyed at exit: their blocks stay reachable while cached.
static tPool<tInfoLine> &LinePool = *new tPool<tInfoLine>;
static tPool<tInfoKeyNode> &NodePool = *new tPool<tInfoKeyNode>;
static tPool<tInfoError> &ErrPool = *new tPool<tInfoError>;

tInfoLine *infoLineAlloc()
{
    return LinePool.Get();
}

void infoLineFree(tInfoLine *l)
{
    if (l->Own & InfoOwn_Raw) free(l->Raw);
    if (l->Own & InfoOwn_Key) free(l->Key);
    if (l->Own & InfoOwn_Value) free(l->Value);
    free(l->Subst);
    LinePool.Put(l);
}

tInfoKeyNode *infoNodeAlloc()
{
    return NodePool.Get();
}

static void freeChildArrays(tInfoKeyNode *n);

void infoNodeFree(tInfoKeyNode *n)
{
    if (n->OwnName) free(n->FullName);
    freeChildArrays(n);
    NodePool.Put(n);
}

// ---- large blocks: file texts, key indexes, arena blocks ----
// Touching fresh memory costs more than parsing what goes into it, so the blocks of deleted
// handles are kept for the next read (up to a bound) and returned to the system by InfoCleanup.

static std::vector<tInfoBlock> &FreeBlocks = *new std::vector<tInfoBlock>;
static size_t FreeBytes;
enum : size_t { MaxFreeBytes = (size_t)256 << 20, HugePage = (size_t)2 << 20 };

char *infoBlockGet(size_t need, size_t *size)
{
    int best = -1;
    for (int i = (int)FreeBlocks.size() - 1; i >= 0; --i) {
        size_t sz = FreeBlocks[i].Size;
        if (sz < need || sz > 4 * need) continue; // too small, or too wasteful to hold
        if (best < 0 || sz < FreeBlocks[best].Size) best = i;
        if (sz == need) break;
    }
    if (best < 0) {
        if (need < HugePage) {
            *size = need;
            return (char *)infoAlloc(need);
        }
        // Key indexes are probed at random and file texts run to many megabytes: huge pages
        // spare them most TLB misses, which cost dearly under virtualisation.
        *size = (need + HugePage - 1) / HugePage * HugePage;
        char *p = (char *)aligned_alloc(HugePage, *size);
        if (p == nullptr) throw std::bad_alloc();
        madvise(p, *size, MADV_HUGEPAGE);
        return p;
    }
    tInfoBlock b = FreeBlocks[best];
    FreeBlocks[best] = FreeBlocks.back();
    FreeBlocks.pop_back();
    FreeBytes -= b.Size;
    *size = b.Size;
    return b.Ptr;
}

void infoBlockPut(char *p, size_t size)
{
    if (!infoIsSetup || FreeBytes + size > MaxFreeBytes) {
        free(p);
        return;
    }
    try {
        FreeBlocks.push_back({p, size});
    } catch (const std::bad_alloc &) { // not kept for the next read, then
        free(p);
        return;
    }
    FreeBytes += size;
}

static void dropFreeBlocks()
{
    for (tInfoBlock &b : FreeBlocks) free(b.Ptr);
    FreeBlocks.clear();
    FreeBlocks.shrink_to_fit();
    FreeBytes = 0;
}

// ---- string arena of a handle: strings made by the reader, freed with the handle ----

char *infoArenaDup(tInfo *inf, const char *s, size_t n)
{
    tInfoArena &a = inf->Arena;
    if (a.Left < n + 1) {
        a.Blocks.push_back({nullptr, 0}); // the room for it first: nothing taken is lost on a throw
        size_t size;
        char *block;
        try {
            block = infoBlockGet(std::max<size_t>(n + 1, 64 * 1024), &size);
        } catch (const std::bad_alloc &) {
            a.Blocks.pop_back();
            throw;
        }
        a.Blocks.back() = {block, size};
        a.Ptr = block;
        a.Left = size;
    }
    char *d = a.Ptr;
    memcpy(d, s, n);
    d[n] = '\0';
    a.Ptr += n + 1;
    a.Left -= n + 1;
    return d;
}

// ---- line list ----

void infoLinkBefore(tInfo *inf, tInfoLine *ref, tInfoLine *l)
{
    if (ref == nullptr) { // append
        l->Prev = inf->Last;
        l->Next = nullptr;
        if (inf->Last != nullptr)
            inf->Last->Next = l;
        else
            inf->First = l;
        inf->Last = l;
        return;
    }
    l->Next = ref;
    l->Prev = ref->Prev;
    if (ref->Prev != nullptr)
        ref->Prev->Next = l;
    else
        inf->First = l;
    ref->Prev = l;
}

void infoLinkAfter(tInfo *inf, tInfoLine *ref, tInfoLine *l)
{
    infoLinkBefore(inf, ref != nullptr ? ref->Next : inf->First, l);
}

void infoUnlink(tInfo *inf, tInfoLine *l)
{
    if (l->Prev != nullptr)
        l->Prev->Next = l->Next;
    else
        inf->First = l->Next;
    if (l->Next != nullptr)
        l->Next->Prev = l->Prev;
    else
        inf->Last = l->Prev;
    l->Prev = l->Next = nullptr;
}

tInfoLine *infoGroupEnd(tInfoLine *l)
{
    while (l->Next != nullptr && (l->Next->Cont || l->Next->Kind == InfoLine_Text)) l = l->Next;
    return l;
}

void infoRemoveFollowers(tInfo *inf, tInfoLine *l)
{
    while (l->Next != nullptr && (l->Next->Cont || l->Next->Kind == InfoLine_Text)) {
        tInfoLine *f = l->Next;
        infoUnlink(inf, f);
        infoLineFree(f);
    }
}

void infoSetLineValue(tInfoLine *l, const char *value)
{
    char *copy = value != nullptr ? infoStrDup(value) : nullptr; // the old value kept on a throw
    if (l->Own & InfoOwn_Value) free(l->Value);
    l->Value = copy;
    l->Own = (unsigned char)(value != nullptr ? l->Own | InfoOwn_Value : l->Own & ~InfoOwn_Value);
    free(l->Subst);
    l->Subst = nullptr;
}

void infoSetLineKey(tInfoLine *l, const char *key)
{
    char *copy = infoStrDup(key); // the old key kept on a throw
    if (l->Own & InfoOwn_Key) free(l->Key);
    l->Key = copy;
    l->Own |= InfoOwn_Key;
}

// ---- key index ----

static uint32_t hashKey(const char *s, size_t n)
{
    // eight bytes at a time: keys are hashed once per read and once per lookup
    uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    for (; n >= 8; s += 8, n -= 8) {
        uint64_t w;
        memcpy(&w, s, 8);
        h = (((h << 5) | (h >> 59)) ^ w) * 0x100000001B3ull;
    }
    uint64_t w = 0;
    memcpy(&w, s, n);
    h = (((h << 5) | (h >> 59)) ^ w) * 0x100000001B3ull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return (uint32_t)(h ^ (h >> 32));
}

// ---- key tree ----
// Each node finds its children by the hash of their component: a short list is scanned, a long
// one gets a hash table of its own. A lookup walks the components, and consecutive keys of a
// file mostly share their parent, so the work stays in memory that is already at hand.

enum { MaxScannedChildren = 32, BigArray = 64 * 1024 };

// Arrays that grow large come from the block cache, so repeated reads reuse their memory.
static void *arrayGet(size_t bytes)
{
    size_t got;
    return bytes >= BigArray ? infoBlockGet(bytes, &got) : infoAlloc(bytes);
}

static void arrayPut(void *p, size_t bytes)
{
    if (bytes >= BigArray)
        infoBlockPut((char *)p, bytes);
    else
        free(p);
}

static void tablePut(tInfoKeyNode *parent, tInfoKeyNode *c)
{
    uint32_t i = c->Hash & parent->TableMask;
    while (parent->Table[i].Node != nullptr) i = (i + 1) & parent->TableMask;
    parent->Table[i] = {c->Hash, c};
}

// (Re)builds the child table with room for the children at a load below 1/2.
static void tableBuild(tInfoKeyNode *parent)
{
    uint32_t size = 32;
    while (size < 2 * (uint32_t)parent->nChildren + 2) size *= 2;
    auto *table = (tInfoKeySlot *)arrayGet(size * sizeof(tInfoKeySlot)); // the old one kept on a throw
    if (parent->Table != nullptr)
        arrayPut(parent->Table, (parent->TableMask + 1) * sizeof(tInfoKeySlot));
    parent->Table = table;
    memset((void *)parent->Table, 0, size * sizeof(tInfoKeySlot));
    parent->TableMask = size - 1;
    for (int i = 0; i < parent->nChildren; ++i) tablePut(parent, parent->Children[i].Node);
}

static tInfoKeyNode *findChild(const tInfoKeyNode *parent, const char *comp, size_t len, uint32_t h)
{
    auto same = [&](const tInfoKeyNode *c) {
        return c->Hash == h && c->NameLen - (size_t)(c->Comp - c->FullName) == len &&
               memcmp(c->Comp, comp, len) == 0;
    };
    if (parent->Table != nullptr) {
        for (uint32_t i = h & parent->TableMask; parent->Table[i].Node != nullptr;
             i = (i + 1) & parent->TableMask)
            if (parent->Table[i].Hash == h && same(parent->Table[i].Node))
                return parent->Table[i].Node;
        return nullptr;
    }
    for (int i = 0; i < parent->nChildren; ++i) // the hashes lie side by side: no node is touched
        if (parent->Children[i].Hash == h && same(parent->Children[i].Node))
            return parent->Children[i].Node;
    return nullptr;
}

static bool compareNodes(const tInfoKeySlot &a, const tInfoKeySlot &b)
{
    return strcmp(a.Node->Comp, b.Node->Comp) < 0;
}

void infoSortChildren(tInfoKeyNode *n)
{
    if (n->Sorted) return;
    std::sort(n->Children, n->Children + n->nChildren, compareNodes);
    n->Sorted = 1;
}

static void addChild(tInfoKeyNode *parent, tInfoKeyNode *c)
{
    if (parent->nChildren == parent->capChildren) {
        int cap = parent->capChildren != 0 ? parent->capChildren * 2 : 30;
        auto *children = (tInfoKeySlot *)arrayGet(cap * sizeof(tInfoKeySlot));
        if (parent->nChildren > 0)
            memcpy((void *)children, parent->Children, parent->nChildren * sizeof(tInfoKeySlot));
        if (parent->Children != nullptr)
            arrayPut(parent->Children, parent->capChildren * sizeof(tInfoKeySlot));
        parent->Children = children;
        parent->capChildren = cap;
    }
    // Children are sorted when listed; appending in order keeps them sorted for free.
    if (parent->nChildren > 0 && parent->Sorted &&
        strcmp(parent->Children[parent->nChildren - 1].Node->Comp, c->Comp) > 0)
        parent->Sorted = 0;
    parent->Children[parent->nChildren++] = {c->Hash, c};
    if (parent->Table != nullptr && 2 * (uint32_t)parent->nChildren + 2 <= parent->TableMask + 1) {
        tablePut(parent, c);
    } else if (parent->Table != nullptr || parent->nChildren > MaxScannedChildren) {
        try {
            tableBuild(parent);
        } catch (const std::bad_alloc &) {
            parent->nChildren--; // not a child then: the old table stands without it
            throw;
        }
    }
}

static void removeChild(tInfoKeyNode *parent, tInfoKeyNode *c)
{
    tInfoKeySlot *end = parent->Children + parent->nChildren;
    tInfoKeySlot *pos =
        std::find_if(parent->Children, end, [c](const tInfoKeySlot &e) { return e.Node == c; });
    if (pos == end) return;
    std::move(pos + 1, end, pos);
    parent->nChildren--;
    if (parent->Table == nullptr) return;
    uint32_t m = parent->TableMask, i = c->Hash & m;
    while (parent->Table[i].Node != c) i = (i + 1) & m;
    // backward-shift deletion keeps every probe chain unbroken
    for (uint32_t j = (i + 1) & m; parent->Table[j].Node != nullptr; j = (j + 1) & m) {
        uint32_t home = parent->Table[j].Hash & m;
        if (((j - home) & m) >= ((j - i) & m)) {
            parent->Table[i] = parent->Table[j];
            i = j;
        }
    }
    parent->Table[i] = {0, nullptr};
}

static void freeChildArrays(tInfoKeyNode *n)
{
    if (n->Children != nullptr) arrayPut(n->Children, n->capChildren * sizeof(tInfoKeySlot));
    if (n->Table != nullptr) arrayPut(n->Table, (n->TableMask + 1) * sizeof(tInfoKeySlot));
    n->Children = nullptr;
    n->Table = nullptr;
    n->nChildren = n->capChildren = 0;
}

void infoApplyIfNeeded(tInfo *inf)
{
    if (inf->AppliedGen == infoKVGen) return;
    inf->AppliedGen = infoKVGen;
    // Without memory the per-key values are applied as far as they could be.
    infoNoThrow(0, [&] {
        infoApplyKeyValues(inf);
        return 0;
    });
}

// The parent of the last key made, when it is the node of key[0..n).
static tInfoKeyNode *lastParent(tInfo *inf, const char *key, size_t n)
{
    tInfoKeyNode *last = inf->LastParent;
    if (last != nullptr && last->NameLen == n && memcmp(last->FullName, key, n) == 0) return last;
    return nullptr;
}

static tInfoKeyNode *findNode(tInfo *inf, const char *key, size_t n)
{
    if (n == 0) return &inf->Root;
    tInfoKeyNode *node = &inf->Root;
    size_t start = 0;
    if (const char *dot = (const char *)memrchr(key, '.', n)) {
        if (tInfoKeyNode *last = lastParent(inf, key, dot - key)) {
            node = last;
            start = dot - key + 1;
        }
    }
    for (;;) {
        const char *comp = key + start;
        const char *dot = (const char *)memchr(comp, '.', n - start);
        size_t len = dot != nullptr ? (size_t)(dot - comp) : n - start;
        node = findChild(node, comp, len, hashKey(comp, len));
        if (node == nullptr || dot == nullptr) return node;
        start += len + 1;
    }
}

tInfoKeyNode *infoFindNode(tInfo *inf, const char *key)
{
    infoApplyIfNeeded(inf);
    // A present node has present ancestors, so checking the node itself is enough.
    tInfoKeyNode *n = findNode(inf, key, strlen(key));
    return n != nullptr && infoNodePresent(n) ? n : nullptr;
}

// Makes the nodes of key[0..n) and returns the last one. gen -1: made by reading or setting,
// which also revives every node on the way; else the per-key-value generation of new nodes.
tInfoKeyNode *infoMakeNode(tInfo *inf, const char *key, size_t n, int gen, int heapName)
{
    if (n == 0) return &inf->Root;
    const char *dot = (const char *)memrchr(key, '.', n);
    tInfoKeyNode *parent = &inf->Root;
    if (dot != nullptr) {
        size_t pn = dot - key;
        tInfoKeyNode *last = lastParent(inf, key, pn);
        if (last != nullptr && (last->CreateGen == -1 || (gen != -1 && infoNodePresent(last))))
            parent = last;
        else
            parent = inf->LastParent = infoMakeNode(inf, key, pn, gen, heapName);
    }
    const char *comp = dot != nullptr ? dot + 1 : key;
    size_t len = key + n - comp;
    uint32_t h = hashKey(comp, len);
    tInfoKeyNode *node = findChild(parent, comp, len, h);
    if (node != nullptr) {
        if (node->CreateGen != gen && node->CreateGen != -1) node->CreateGen = gen; // revive
        return node;
    }

    // The name first, then the node: a throw leaves nothing half made (an arena name stays
    // with the handle's arena).
    char *name = heapName ? (char *)infoAlloc(n + 1) : infoArenaDup(inf, key, n);
    if (heapName) {
        memcpy(name, key, n);
        name[n] = '\0';
    }
    try {
        node = infoNodeAlloc();
    } catch (const std::bad_alloc &) {
        if (heapName) free(name);
        throw;
    }
    node->FullName = name;
    node->OwnName = heapName ? 1 : 0;
    node->NameLen = (uint32_t)n;
    node->Comp = node->FullName + (comp - key);
    node->Parent = parent;
    node->Sorted = 1;
    node->CreateGen = gen;
    node->Hash = h;
    try {
        addChild(parent, node);
    } catch (const std::bad_alloc &) {
        infoNodeFree(node);
        throw;
    }
    return node;
}

tInfoLine *infoEffLineOf(tInfo *inf, const char *key)
{
    tInfoKeyNode *n = infoFindNode(inf, key);
    tInfoLine *l = n != nullptr ? infoEffLine(n) : nullptr;
    if (l == nullptr) infoSetErr(InfoErr_NoKey);
    return l;
}

tInfoLine *infoLineForSetter(tInfo *inf, const char *key)
{
    if (key == nullptr || *key == '\0') {
        infoSetErr(InfoErr_BadKey);
        return nullptr;
    }
    infoApplyIfNeeded(inf);
    tInfoKeyNode *n = infoMakeNode(inf, key, strlen(key), -1, 1);
    if (n->Line != nullptr) {
        infoRemoveFollowers(inf, n->Line);
        return n->Line;
    }
    tInfoLine *l = infoLineAlloc();
    l->Flags = InfoFlag_New;
    try {
        infoSetLineKey(l, key);
    } catch (const std::bad_alloc &) {
        infoLineFree(l);
        throw;
    }
    infoLinkBefore(inf, nullptr, l);
    n->Line = l;
    return l;
}

// Nodes below n in listing order; see InfoListKeys for the modes.
void infoCollectNodes(tInfoKeyNode *n, int mode, std::vector<tInfoKeyNode *> &out)
{
    infoSortChildren(n);
    for (int i = 0; i < n->nChildren; ++i) {
        tInfoKeyNode *c = n->Children[i].Node;
        if (!infoNodePresent(c)) continue;
        switch (mode) {
        case 0:
        case 1:
            out.push_back(c);
            break;
        case 2:
            if (c->Line != nullptr && !(c->Line->Flags & InfoFlag_Read)) out.push_back(c);
            infoCollectNodes(c, mode, out);
            break;
        case 3:
            infoCollectNodes(c, mode, out);
            if (c->Line != nullptr) out.push_back(c);
            break;
        default:
            return;
        }
    }
}

static void freeTree(tInfoKeyNode *n)
{
    for (int i = 0; i < n->nChildren; ++i) {
        freeTree(n->Children[i].Node);
        infoNodeFree(n->Children[i].Node);
    }
    n->nChildren = 0;
}

// ---- errors of a read ----

void infoErrClear(tInfo *inf)
{
    for (tInfoError *e = inf->ErrFirst, *next; e != nullptr; e = next) {
        next = e->Next;
        free(e->Msg);
        ErrPool.Put(e);
    }
    inf->ErrFirst = inf->ErrLast = nullptr;
    inf->nErrors = 0;
}

void infoErrAdd(tInfo *inf, const char *msg, int lineNo, const char *lineText)
{
    // Without memory for it the entry is left out (the read that failed says so by its result).
    tInfoError *e;
    try {
        e = ErrPool.Get();
    } catch (const std::bad_alloc &) {
        return;
    }
    if (inf->IncludeStack != nullptr) {
        size_t n = strlen(msg) + strlen(inf->IncludeStack->Name) + 16;
        e->Msg = (char *)malloc(n);
        if (e->Msg != nullptr) snprintf(e->Msg, n, "%s (File %s)", msg, inf->IncludeStack->Name);
    } else {
        e->Msg = strdup(msg);
    }
    if (e->Msg == nullptr) {
        ErrPool.Put(e);
        return;
    }
    e->Line = lineNo;
    e->LineText = lineText != nullptr ? lineText : "";
    if (inf->ErrLast != nullptr)
        inf->ErrLast->Next = e;
    else
        inf->ErrFirst = e;
    inf->ErrLast = e;
    inf->nErrors++;
}

// ---- handles and library state ----

void InfoSetup()
{
    INFO_GUARD;
    if (infoIsSetup) return;
    infoSubstMode = 1;
    infoSubstSetup();
    Registry = new std::vector<tInfo *>;
    Registry->reserve(15);
    infoIsSetup = 1;
}

tInfo *InfoNew()
{
    INFO_GUARD;
    // NULL when there is no memory for it: the reading functions refuse a NULL handle.
    try {
        if (!infoIsSetup) InfoSetup();
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    tInfo *inf = new (std::nothrow) tInfo{};
    if (inf == nullptr) return nullptr;
    inf->Version = 1001;
    inf->Root.FullName = inf->Root.Comp = (char *)"";
    inf->Root.CreateGen = -1;
    inf->Root.Sorted = 1;
    inf->capCategories = 13;
    inf->Categories = (char **)malloc(inf->capCategories * sizeof(char *));
    inf->FmtSize = 79;
    inf->FmtBuf = (char *)malloc(inf->FmtSize);
    bool registered = false;
    if (inf->Categories != nullptr && inf->FmtBuf != nullptr) {
        try {
            Registry->push_back(inf);
            registered = true;
        } catch (const std::bad_alloc &) {
        }
    }
    if (!registered) {
        free(inf->Categories);
        free(inf->FmtBuf);
        delete inf;
        return nullptr;
    }
    return inf;
}

int InfoDelete(tInfo *inf)
{
    INFO_GUARD;
    if (inf == nullptr) return 0;
    free(inf->FmtBuf);
    for (int i = 0; i < inf->nCategories; ++i) free(inf->Categories[i]);
    free(inf->Categories);
    for (tInfoIncl *s = inf->IncludeStack, *next; s != nullptr; s = next) {
        next = s->Next;
        free(s->Name);
        free(s);
    }
    free(inf->FileName);
    freeTree(&inf->Root);
    freeChildArrays(&inf->Root);
    for (tInfoLine *l = inf->First, *next; l != nullptr; l = next) {
        next = l->Next;
        infoLineFree(l);
    }
    infoErrClear(inf);
    for (tInfoBlock &b : inf->Arena.Blocks) infoBlockPut(b.Ptr, b.Size);
    for (tInfoBlock &b : inf->Buffers) infoBlockPut(b.Ptr, b.Size);
    infoUnresolvedForget(inf);
    if (Registry != nullptr) {
        auto it = std::find(Registry->begin(), Registry->end(), inf);
        if (it != Registry->end()) Registry->erase(it);
    }
    delete inf;
    return 0;
}

int InfoDeleteAll()
{
    INFO_GUARD;
    if (Registry == nullptr) return 0;
    int n = (int)Registry->size();
    while (!Registry->empty()) InfoDelete(Registry->back());
    return n;
}

void InfoCleanup()
{
    INFO_GUARD;
    if (!infoIsSetup) return;
    InfoDeleteAll();
    infoReadCleanup();
    infoSubstCleanup();
    delete Registry;
    Registry = nullptr;
    dropFreeBlocks();
    LinePool.Drop();
    NodePool.Drop();
    ErrPool.Drop();
    infoIsSetup = 0;
}

const char *InfoGetFilename(const tInfo *inf)
{
    INFO_GUARD;
    return inf->FileName != nullptr ? inf->FileName : "(no associated file)";
}

void InfoShowHandles()
{
    INFO_GUARD;
    if (Registry == nullptr || Registry->empty()) return;
    printf("Currently allocated tInfo pointers:\n");
    for (tInfo *inf : *Registry) printf("    %s%p (%s)\n", "0x", (void *)inf, InfoGetFilename(inf));
}

int InfoIsEncrypted(const tInfo *inf)
{
    INFO_GUARD;
    return inf->Encrypted;
}

int InfoWasEncrypted(const tInfo *inf)
{
    INFO_GUARD;
    return inf->Encrypted;
}

// ---- keys ----

int InfoKeyKind(tInfo *inf, const char *key)
{
    INFO_GUARD;
    tInfoLine *l = infoEffLineOf(inf, key);
    if (l == nullptr) return 0;
    return l->Kind == InfoLine_TextKey ? 2 : 1;
}

char **InfoListKeys(tInfo *inf, const char *prefix, int mode)
{
    INFO_GUARD;
    tInfoKeyNode *n = infoFindNode(inf, prefix);
    if (n == nullptr) {
        infoSetErr(InfoErr_NoKey);
        return nullptr;
    }
    // NULL without memory for the list (InfoErrno InfoErr_Internal), never a list cut short.
    char **list = nullptr;
    size_t made = 0;
    return infoNoThrow<char **>(nullptr, [&] {
        try {
            std::vector<tInfoKeyNode *> nodes;
            infoCollectNodes(n, mode, nodes);
            list = (char **)infoAlloc((nodes.size() + 1) * sizeof(char *));
            for (; made < nodes.size(); ++made)
                list[made] = infoStrDup(mode == 1 ? nodes[made]->Comp : nodes[made]->FullName);
            list[made] = nullptr;
            return list;
        } catch (const std::bad_alloc &) {
            for (size_t i = 0; list != nullptr && i < made; ++i) free(list[i]);
            free(list);
            throw;
        }
    });
}

static void removeGroup(tInfo *inf, tInfoLine *l)
{
    infoRemoveFollowers(inf, l);
    infoUnlink(inf, l);
    infoLineFree(l);
}

int InfoDelKey(tInfo *inf, const char *key)
{
    INFO_GUARD;
    tInfoKeyNode *n = infoFindNode(inf, key);
    bool hasKV = n != nullptr && n->KVLine != nullptr && n->KVGen == infoKVGen;
    if (n == nullptr || n == &inf->Root || (n->Line == nullptr && !hasKV)) {
        infoSetErr(InfoErr_NoKey);
        return -1;
    }
    // The key's own lines go with its binding: a line left in the text without its node would
    // be written and read back (the deleted value returning) and a later setter would add a
    // second line for the same key.
    if (n->Line != nullptr) removeGroup(inf, n->Line);
    n->Line = nullptr;
    n->KVLine = nullptr;
    while (n != &inf->Root && n->nChildren == 0 && n->Line == nullptr) {
        tInfoKeyNode *parent = n->Parent;
        removeChild(parent, n);
        if (inf->LastParent == n) inf->LastParent = nullptr;
        infoNodeFree(n);
        n = parent;
    }
    return 0;
}

static tInfoLine *ownLine(tInfo *inf, const char *key)
{
    tInfoKeyNode *n = infoFindNode(inf, key);
    return n != nullptr ? n->Line : nullptr;
}

// Moves the lines first .. end of a key's group, in their order, right before ref (before: ref
// NULL appends) or right behind it (ref NULL prepends).
static void relinkGroup(tInfo *inf, tInfoLine *first, tInfoLine *end, tInfoLine *ref, bool before)
{
    for (tInfoLine *p = first;;) {
        tInfoLine *next = p->Next;
        bool last = p == end;
        infoUnlink(inf, p);
        if (before) {
            infoLinkBefore(inf, ref, p);
        } else {
            infoLinkAfter(inf, ref, p);
            ref = p;
        }
        if (last) break;
        p = next;
    }
}

// The lines of a move: key's own line l and refKey's (ends, when refKey is NULL); false after
// setting InfoErr_NoKey when either key is missing.
static bool moveLines(tInfo *inf, const char *refKey, const char *key, tInfoLine *ends,
                      tInfoLine *&l, tInfoLine *&ref)
{
    l = ownLine(inf, key);
    ref = refKey != nullptr ? ownLine(inf, refKey) : ends;
    if (l == nullptr || (refKey != nullptr && ref == nullptr)) {
        infoSetErr(InfoErr_NoKey);
        return false;
    }
    return true;
}

int InfoMoveKeyBefore(tInfo *inf, const char *refKey, const char *key)
{
    INFO_GUARD;
    tInfoLine *l, *ref;
    if (!moveLines(inf, refKey, key, inf->First, l, ref)) return -1;
    if (l == ref) return 0;
    // ref cannot lie inside the group: it is a key's own line
    relinkGroup(inf, l, infoGroupEnd(l), ref, true);
    return 0;
}

int InfoMoveKeyBehind(tInfo *inf, const char *refKey, const char *key)
{
    INFO_GUARD;
    tInfoLine *l, *ref;
    if (!moveLines(inf, refKey, key, inf->Last, l, ref)) return -1;
    if (l == ref) return 0;
    tInfoLine *end = infoGroupEnd(l);
    tInfoLine *after = refKey != nullptr ? infoGroupEnd(ref) : ref;
    if (after == end) return 0; // already last
    relinkGroup(inf, l, end, after, false);
    return 0;
}

static tInfoLine *freeLine(const char *text)
{
    tInfoLine *l = infoLineAlloc();
    l->Kind = InfoLine_Free;
    l->Flags = InfoFlag_Reformat;
    try {
        infoSetLineValue(l, text);
    } catch (const std::bad_alloc &) {
        infoLineFree(l);
        throw;
    }
    return l;
}

int InfoAddLineBefore(tInfo *inf, const char *key, const char *text)
{
    INFO_GUARD;
    tInfoLine *ref = key != nullptr ? ownLine(inf, key) : inf->First;
    if (key != nullptr && ref == nullptr) {
        infoSetErr(InfoErr_NoKey);
        return -1;
    }
    return infoNoThrow(-1, [&] {
        infoLinkBefore(inf, ref, freeLine(text));
        return 0;
    });
}

int InfoAddLineBehind(tInfo *inf, const char *key, const char *text)
{
    INFO_GUARD;
    tInfoLine *ref = key != nullptr ? ownLine(inf, key) : inf->Last;
    if (key != nullptr && ref == nullptr) {
        infoSetErr(InfoErr_NoKey);
        return -1;
    }
    return infoNoThrow(-1, [&] {
        infoLinkAfter(inf, ref != nullptr ? infoGroupEnd(ref) : nullptr, freeLine(text));
        return 0;
    });
}

static int compareName(const void *key, const void *elem)
{
    return strcmp((const char *)key, *(char *const *)elem);
}

void InfoAddToCategory(tInfo *inf, const char *name)
{
    INFO_GUARD;
    int i;
    if (infoBSearch(&i, name, inf->Categories, inf->nCategories, sizeof(char *), compareName))
        return;
    if (inf->nCategories == inf->capCategories) {
        inf->capCategories *= 2;
        inf->Categories = (char **)realloc(inf->Categories, inf->capCategories * sizeof(char *));
    }
    memmove(inf->Categories + i + 1, inf->Categories + i, (inf->nCategories - i) * sizeof(char *));
    inf->Categories[i] = strdup(name);
    inf->nCategories++;
    inf->AppliedGen = -1;
}

void InfoRemoveFromCategory(tInfo *inf, const char *name)
{
    INFO_GUARD;
    int i;
    if (!infoBSearch(&i, name, inf->Categories, inf->nCategories, sizeof(char *), compareName))
        return;
    free(inf->Categories[i]);
    memmove(inf->Categories + i, inf->Categories + i + 1,
            (inf->nCategories - i - 1) * sizeof(char *));
    inf->nCategories--;
    inf->AppliedGen = -1;
}

void InfoMerge(tInfo *dst, tInfo *src, int (*skip)(void *userData, const char *key), void *userData)
{
    INFO_GUARD;
    char **keys = InfoListKeys(src, "", 3);
    if (keys == nullptr) return;
    for (char **k = keys; *k != nullptr; ++k) {
        if (skip != nullptr && skip(userData, *k)) continue;
        switch (InfoKeyKind(src, *k)) {
        case 1: {
            const char *v;
            if (InfoGetStr(&v, src, *k) == 0) InfoSetStr(dst, *k, v);
            break;
        }
        case 2: {
            const char **txt;
            if (InfoGetTxt(&txt, src, *k) == 0) {
                InfoSetTxt(dst, *k, txt);
                free(txt);
            }
            break;
        }
        default:
            break;
        }
    }
    InfoFreeTxt(keys);
}

// ---- error texts ----

static const char *const ErrTexts[] = {
    "No error",
    "Internal error in infofile library",
    "Bad file name",
    "Invalid file type",
    "Invalid file data",
    "Incompatible infofile / matrix format",
    "File read error (#)",
    "File write error (#)",
    "Bad key",
    "Bad subkey",
    "Too many subkeys",
    "No such key",
    "Key type / matrix type mismatch",
    "Illegal matrix type",
    "Incompatible matrix format",
    "Matrix header is not present or contains an error",
    "Syntax error in table data",
    "Illegal number of table elements",
    "Read interrupted",
    "Reserved error 19",
    "Reserved error 20",
    "Reserved error 21",
    "Reserved error 22",
    "Reserved error 23",
    "Reserved error 24",
    "Reserved error 25",
    "Reserved error 26",
    "Reserved error 27",
    "Corrupt binary data",
    "Unknown binary format",
    "Reserved error 30",
};

const char *InfoStrError()
{
    INFO_GUARD;
    static char buf[512];
    if (InfoErrno < 0 || InfoErrno > InfoErr_Last) {
        snprintf(buf, sizeof buf, "Illegal error code (%d)", InfoErrno);
        return buf;
    }
    const char *text = ErrTexts[InfoErrno];
    const char *hash = strchr(text, '#');
    if (hash == nullptr) return text;
    snprintf(buf, sizeof buf, "%.*s%s%s", (int)(hash - text), text, strerror(InfoSysErrno),
             hash + 1);
    return buf;
}
