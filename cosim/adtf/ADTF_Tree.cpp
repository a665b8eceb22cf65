// ADTF streams as trees: building, copying and freeing the node trees of the streams, their two
// layouts (the serialised image cut into fragments, the aligned data buffer) and the rebuild of
// dynamic arrays from received lengths. Main thread; a static stream's cycle allocates nothing,
// a dynamic one only when an array length changed.
#include "cosim/adtf/ADTF_Tree.h"

#include "core/dict/DataDict.h"
#include "core/rt/Log.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// The C allocator's calls made here, for the tests (ADTF_TreeAllocs).
uint64_t TreeAllocs = 0;

void *treeMalloc(size_t n)
{
    TreeAllocs++;
    return std::malloc(n);
}

void *treeCalloc(size_t n, size_t size)
{
    TreeAllocs++;
    return std::calloc(n, size);
}

void *treeRealloc(void *p, size_t n)
{
    TreeAllocs++;
    return std::realloc(p, n);
}

// The items built under a node, live or parked.
uint32_t builtCount(const tADTF_Node *n)
{
    return std::max(n->nChildren, n->nBuilt);
}

char *dupText(const char *s)
{
    if (s == nullptr) return nullptr;
    size_t n = std::strlen(s) + 1;
    char *d = static_cast<char *>(treeMalloc(n));
    if (d != nullptr) std::memcpy(d, s, n);
    return d;
}

// Serialised size; the walk jumps forward to a child's byte position and never back.
uint64_t serSize(const tADTF_Node *n)
{
    if (n->element != nullptr) return n->element->size;
    uint64_t off = 0;
    for (uint32_t i = 0; i < n->nChildren; i++) {
        const tADTF_Node *c = n->children[i];
        if (c->bytepos >= 0 && static_cast<uint64_t>(c->bytepos) > off) off = static_cast<uint64_t>(c->bytepos);
        off += serSize(c);
    }
    return off;
}

uint64_t alignUp(uint64_t off, uint16_t alignment)
{
    return alignment > 1 ? (off + alignment - 1) / alignment * alignment : off;
}

// In-memory size, setting the element addresses when base is given. The first child of a node
// and the children of the root are never rounded; DDL 3.0 packs everything.
// all: parked items counted as if live (the room the longest layout so far takes).
uint64_t memWalk(tADTF_Node *n, unsigned char *base, int ddlVersion, bool isRoot, bool all = false)
{
    if (n->element != nullptr) {
        if (base != nullptr) n->element->value = base;
        return n->element->size;
    }
    uint64_t off = 0;
    for (uint32_t i = 0, end = all ? builtCount(n) : n->nChildren; i < end; i++) {
        tADTF_Node *c = n->children[i];
        if (i > 0 && !isRoot && ddlVersion <= ADTF_DDL_2_0) off = alignUp(off, c->alignment);
        off += memWalk(c, base != nullptr ? base + off : nullptr, ddlVersion, false, all);
    }
    return off;
}

uint32_t countElements(const tADTF_Node *n, bool all)
{
    uint32_t k = n->element != nullptr ? 1 : 0;
    for (uint32_t i = 0, end = all ? builtCount(n) : n->nChildren; i < end; i++) k += countElements(n->children[i], all);
    return k;
}

void collect(const tADTF_Node *n, std::vector<tADTF_Element *> &out)
{
    if (n->element != nullptr) out.push_back(n->element);
    for (uint32_t i = 0; i < n->nChildren; i++) collect(n->children[i], out);
}

tADTF_Node *copyRec(const tADTF_Node *from, std::unordered_map<const tADTF_Node *, tADTF_Node *> &map)
{
    tADTF_Node *to = ADTF_createNode();
    if (to == nullptr || ADTF_copyNode(from, to) != 0) {
        ADTF_deleteSubtree(to);
        return nullptr;
    }
    map[from] = to;
    for (uint32_t i = 0; i < from->nChildren; i++) {
        tADTF_Node *c = copyRec(from->children[i], map);
        if (c == nullptr || ADTF_linkNodes(to, c) != 0) {
            ADTF_deleteSubtree(c);
            ADTF_deleteSubtree(to);
            return nullptr;
        }
    }
    return to;
}

// Points the copied sizeRefs at the copies of their size elements; a size element outside the
// copied subtree leaves the copy without one.
void relinkSizeRefs(const tADTF_Node *from, tADTF_Node *to,
                    const std::unordered_map<const tADTF_Node *, tADTF_Node *> &map)
{
    if (from->sizeRef != nullptr) {
        auto it = map.find(from->sizeRef);
        to->sizeRef = it != map.end() ? it->second : nullptr;
    }
    for (uint32_t i = 0; i < from->nChildren; i++) relinkSizeRefs(from->children[i], to->children[i], map);
}

void fragWindow(const tADTF_Stream *s, int k, uint64_t &fs, uint64_t &fe)
{
    fs = 0;
    for (int i = 0; i < k; i++) fs += s->fragSize[i];
    fe = fs + s->fragSize[k];
}

// The elements of a tree laid out at base on the wire, in order: leaf(element, its wire offset)
// for each, every child at its bytepos or right after the child before it, whichever is later.
// The tree's size on the wire.
template <class Leaf>
uint64_t layoutWalk(const tADTF_Node *n, uint64_t base, Leaf &leaf)
{
    if (n->element != nullptr) {
        leaf(n->element, base);
        return n->element->size;
    }
    uint64_t off = 0;
    for (uint32_t i = 0; i < n->nChildren; i++) {
        const tADTF_Node *c = n->children[i];
        if (c->bytepos >= 0 && static_cast<uint64_t>(c->bytepos) > off) off = static_cast<uint64_t>(c->bytepos);
        off += layoutWalk(c, base + off, leaf);
    }
    return off;
}

void serializeWalk(const tADTF_Node *n, uint64_t base, unsigned char *dst, uint64_t fs, uint64_t fe, uint64_t &size)
{
    auto leaf = [&](const tADTF_Element *e, uint64_t at) {
        uint64_t lo = std::max(at, fs), hi = std::min(at + e->size, fe);
        if (lo < hi) std::memcpy(dst + (lo - fs), static_cast<const unsigned char *>(e->value) + (lo - at), hi - lo);
    };
    size = layoutWalk(n, base, leaf);
}

// The copy runs of a tree laid out at base on the wire, adjacent runs merged.
void planWalk(const tADTF_Node *n, uint64_t base, std::vector<tADTF_CopyRun> &runs, uint64_t &size)
{
    auto leaf = [&](const tADTF_Element *e, uint64_t at) {
        if (e->size == 0) return;
        unsigned char *mem = static_cast<unsigned char *>(e->value);
        if (!runs.empty() && runs.back().wire + runs.back().len == at && runs.back().mem + runs.back().len == mem)
            runs.back().len += static_cast<uint32_t>(e->size);
        else
            runs.push_back({static_cast<uint32_t>(at), static_cast<uint32_t>(e->size), mem});
    };
    size = layoutWalk(n, base, leaf);
}

int makeCopyRuns(tADTF_Stream *s)
{
    std::free(s->copyRuns);
    s->copyRuns = nullptr;
    s->nCopyRuns = 0;
    if (s->dynamic != ADTF_LayoutFixed || s->tree == nullptr) return 0;
    std::vector<tADTF_CopyRun> runs;
    uint64_t size = 0;
    planWalk(s->tree, 0, runs, size);
    if (runs.empty()) return 0;
    s->copyRuns = static_cast<tADTF_CopyRun *>(treeMalloc(runs.size() * sizeof(tADTF_CopyRun)));
    if (s->copyRuns == nullptr) return -1;
    std::memcpy(s->copyRuns, runs.data(), runs.size() * sizeof(tADTF_CopyRun));
    s->nCopyRuns = static_cast<uint32_t>(runs.size());
    return 0;
}

// The runs' bytes within the wire window [fs, fe) copied to out + (wire - fs) or, when out is
// NULL, from in + (wire - fs) into the data buffer.
void copyRuns(const tADTF_Stream *s, unsigned char *out, const unsigned char *in, uint64_t fs, uint64_t fe)
{
    for (uint32_t i = 0; i < s->nCopyRuns; i++) {
        const tADTF_CopyRun &r = s->copyRuns[i];
        const uint64_t lo = std::max<uint64_t>(r.wire, fs), hi = std::min<uint64_t>(r.wire + r.len, fe);
        if (lo >= hi) {
            if (r.wire >= fe) break; // runs lie in wire order
            continue;
        }
        if (out != nullptr)
            std::memcpy(out + (lo - fs), r.mem + (lo - r.wire), hi - lo);
        else
            std::memcpy(r.mem + (lo - r.wire), in + (lo - fs), hi - lo);
    }
}

uint32_t readLength(const tADTF_Element *e)
{
    const unsigned char *p = static_cast<const unsigned char *>(e->value);
    if (e->size == 1) return p[0];
    if (e->size == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The same node in the template: the child positions from the root, an item of an array taken
// as its first item when the template holds fewer.
const tADTF_Node *templateNode(const tADTF_Stream *s, const tADTF_Node *n)
{
    std::vector<uint32_t> path;
    for (const tADTF_Node *p = n; p->parent != nullptr; p = p->parent) {
        const tADTF_Node *par = p->parent;
        uint32_t i = 0;
        while (i < par->nChildren && par->children[i] != p) i++;
        path.push_back(i);
    }
    const tADTF_Node *t = s->treeTemplate;
    for (auto it = path.rbegin(); it != path.rend() && t != nullptr; ++it) {
        if (t->nChildren == 0) return nullptr;
        t = t->children[*it < t->nChildren ? *it : 0];
    }
    return t;
}

// Renames a copied item: element names and array prefixes that begin with the template's
// head (its array prefix and ".0") begin with the new head instead.
bool renameItem(tADTF_Node *n, const std::string &oldHead, const std::string &newHead)
{
    auto swap = [&](char *&text) {
        if (text == nullptr || std::strncmp(text, oldHead.c_str(), oldHead.size()) != 0) return true;
        char *d = dupText((newHead + (text + oldHead.size())).c_str());
        if (d == nullptr) return false;
        std::free(text);
        text = d;
        return true;
    };
    if (n->element != nullptr && !swap(n->element->name)) return false;
    if (!swap(n->prefix)) return false;
    for (uint32_t i = 0; i < n->nChildren; i++)
        if (!renameItem(n->children[i], oldHead, newHead)) return false;
    return true;
}

// The stream's elements in tree order into its element array, grown only when the tree holds
// more than ever before; false when out of memory.
bool fillElements(tADTF_Stream *s)
{
    // One walk fills what fits and counts the rest; only a tree larger than ever walks again.
    uint32_t n = 0;
    auto fill = [&](auto &self, const tADTF_Node *node) -> void {
        if (node->element != nullptr) {
            if (n < s->elementsCap) s->elements[n] = node->element;
            n++;
        }
        for (uint32_t i = 0; i < node->nChildren; i++) self(self, node->children[i]);
    };
    fill(fill, s->tree);
    if (n > s->elementsCap) {
        auto *e = static_cast<tADTF_Element **>(treeRealloc(s->elements, n * sizeof(tADTF_Element *)));
        if (e == nullptr) return false;
        s->elements = e;
        s->elementsCap = n;
        n = 0;
        fill(fill, s->tree);
    }
    s->nElements = n;
    return true;
}

// The sizes of a layout, checked against the largest stream, and its fragments.
int takeSizes(tADTF_Stream *s, uint64_t ser, uint64_t mem)
{
    if (ser > ADTF_MaxStreamSize || mem > UINT32_MAX) {
        LogErrF(1, "Maximum stream size reached (%d)", ADTF_MaxStreamSize);
        return -1;
    }
    s->serSize = static_cast<uint32_t>(ser);
    s->deserSize = static_cast<uint32_t>(mem);
    return ADTF_SetFragments(s);
}

int rebuildBuffers(tADTF_Stream *s)
{
    // The element addresses are laid out in the buffer as it is while the size is summed; a
    // layout larger than ever grows the buffer and is laid out again.
    const uint64_t ser = serSize(s->tree);
    uint64_t mem = memWalk(s->tree, s->data, s->ddlVersion, true);
    if (takeSizes(s, ser, mem) != 0) return -1;
    if (s->deserSize > s->dataCap || s->data == nullptr) {
        const uint32_t cap = std::max<uint32_t>(s->deserSize, 1);
        auto *data = static_cast<unsigned char *>(treeRealloc(s->data, cap));
        if (data == nullptr) return -1;
        s->data = data;
        s->dataCap = cap;
        memWalk(s->tree, s->data, s->ddlVersion, true);
    }
    if (!fillElements(s)) return -1;
    s->layoutGen++;
    return 0;
}

// The number of elements before the node in tree order (those laid out before it).
uint32_t elementsBefore(const tADTF_Node *root, const tADTF_Node *node)
{
    uint32_t k = 0;
    bool found = false;
    auto walk = [&](auto &self, const tADTF_Node *n) -> void {
        if (n == node) {
            found = true;
            return;
        }
        if (n->element != nullptr) k++;
        for (uint32_t i = 0; i < n->nChildren && !found; i++) self(self, n->children[i]);
    };
    walk(walk, root);
    return k;
}

// Items taken back from the parked ones start with their own dynamic arrays empty: the walk
// gives those their lengths from this sample, and the sizes on the way never count lengths of
// an earlier one.
void emptyNestedArrays(tADTF_Node *n)
{
    for (uint32_t i = 0; i < n->nChildren; i++) {
        tADTF_Node *c = n->children[i];
        if (c->isArray && c->sizeRef != nullptr) {
            c->nBuilt = builtCount(c);
            c->nChildren = 0;
        } else {
            emptyNestedArrays(c);
        }
    }
}

// Gives a dynamic array the item count its size element now holds. A count whose items could
// not fit the largest stream is refused before anything is built.
int resizeArray(tADTF_Stream *s, tADTF_Node *array)
{
    if (array->sizeRef == nullptr || array->sizeRef->element == nullptr) return 0;
    uint32_t count = readLength(array->sizeRef->element);
    if (count == array->nChildren) return 0;
    const uint32_t built = builtCount(array);
    const tADTF_Node *t = nullptr; // the array in the template, when items must be built
    if (count > built) {
        t = templateNode(s, array);
        if (t == nullptr || t->nChildren == 0) return -1;
        const uint64_t itemSize = serSize(t->children[0]);
        if (count > ADTF_MaxStreamSize || static_cast<uint64_t>(count) * itemSize > ADTF_MaxStreamSize) {
            LogErrF(1, "ADTF: Array length %u of stream '%s' exceeds the maximum stream size (%d)", count, s->name,
                    ADTF_MaxStreamSize);
            return -1;
        }
        if (array->prefix == nullptr || t->prefix == nullptr) return -1;
    }
    // The items that stay keep their names and places (their own dynamic arrays follow their
    // received lengths as the walk goes on). Items beyond the new count are parked with their
    // names and places; a longer sample takes them back and copies from the template only the
    // items no sample needed before.
    array->nBuilt = built;
    const uint32_t live = array->nChildren;
    array->nChildren = std::min(count, built);
    for (uint32_t i = live; i < array->nChildren; i++) emptyNestedArrays(array->children[i]);
    if (t != nullptr) {
        const tADTF_Node *item = t->children[0];
        const uint64_t itemSize = serSize(item);
        const std::string oldHead = std::string(t->prefix) + ".0";
        const bool dynItem = ADTF_HasDynamic(item) != 0;
        for (uint32_t i = built; i < count; i++) {
            tADTF_Node *c = ADTF_copyTree(item);
            if (c == nullptr || !renameItem(c, oldHead, std::string(array->prefix) + "." + std::to_string(i)) ||
                ADTF_linkNodes(array, c) != 0) {
                ADTF_deleteSubtree(c);
                break; // out of memory: refused below
            }
            // Items whose size changes with the data follow one another.
            c->bytepos = dynItem ? -1 : static_cast<int>(i * itemSize);
        }
    }
    // The data buffer's layout changes; the elements before the array keep their place and value.
    if (array->nChildren == count && rebuildBuffers(s) == 0) {
        // The array and what follows it now sit where other elements were: their bytes read 0
        // until this sample brings them (a later size element thus reads 0, not a stale value,
        // until its fragment comes, and its array waits empty).
        const uint32_t first = elementsBefore(s->tree, array);
        if (first < s->nElements) {
            auto *from = static_cast<unsigned char *>(s->elements[first]->value);
            std::memset(from, 0, static_cast<size_t>(s->data + s->deserSize - from));
        }
        return 0;
    }
    // A layout refused (beyond the largest stream, with the other arrays' lengths) or out of
    // memory: the array goes back to its items before, whose layout fit the buffer, so that no
    // element points past it when the next sample comes.
    array->nChildren = live;
    if (takeSizes(s, serSize(s->tree), memWalk(s->tree, s->data, s->ddlVersion, true)) == 0) fillElements(s);
    s->layoutGen++;
    return -1;
}

// A dynamic array whose length sits in one byte holds at most 255 items (fewer when they could
// not fit the largest stream): the description bounds it, so its items are built once when the
// stream is made and parked until samples need them. Arrays inside the items of another
// dynamic array, and arrays whose items hold dynamic arrays of their own, grow with the data.
int prebuildByteArrays(tADTF_Node *n)
{
    for (uint32_t i = 0; i < n->nChildren; i++) {
        tADTF_Node *c = n->children[i];
        const bool dynamicArray = c->isArray && c->sizeRef != nullptr;
        if (!dynamicArray) {
            if (prebuildByteArrays(c) != 0) return -1;
            continue;
        }
        if (c->sizeRef->element == nullptr || c->sizeRef->element->size != 1 || c->nChildren == 0 ||
            c->prefix == nullptr || ADTF_HasDynamic(c->children[0]))
            continue;
        const tADTF_Node *item = c->children[0];
        const uint64_t itemSize = serSize(item);
        const uint32_t bound =
            static_cast<uint32_t>(itemSize > 0 ? std::min<uint64_t>(255, ADTF_MaxStreamSize / itemSize) : 255);
        const uint32_t live = c->nChildren;
        c->nChildren = builtCount(c); // new items go behind all that are built
        const std::string head = c->prefix, oldHead = head + ".0";
        for (uint32_t k = c->nChildren; k < bound; k++) {
            tADTF_Node *copy = ADTF_copyTree(item);
            if (copy == nullptr || !renameItem(copy, oldHead, head + "." + std::to_string(k)) ||
                ADTF_linkNodes(c, copy) != 0) {
                ADTF_deleteSubtree(copy);
                c->nBuilt = builtCount(c);
                c->nChildren = live;
                return -1;
            }
            copy->bytepos = static_cast<int>(k * itemSize);
        }
        c->nBuilt = builtCount(c);
        c->nChildren = live;
    }
    return 0;
}

struct DeserCtx {
    const unsigned char *src;
    uint32_t len;
    tADTF_Stream *s;
    int k;
    uint64_t fs, fe;
    bool failed;
};

uint64_t deserializeWalk(DeserCtx &x, tADTF_Node *n, uint64_t base)
{
    if (n->element != nullptr) {
        uint64_t lo = std::max(base, x.fs), hi = std::min({base + n->element->size, x.fe, x.fs + x.len});
        if (lo < hi)
            std::memcpy(static_cast<unsigned char *>(n->element->value) + (lo - base), x.src + (lo - x.fs), hi - lo);
        return n->element->size;
    }
    if (n->isArray && n->sizeRef != nullptr && x.s->dynamic != ADTF_LayoutFixed) {
        uint32_t before = n->nChildren;
        if (resizeArray(x.s, n) != 0) {
            x.failed = true;
            return 0;
        }
        if (n->nChildren != before) {
            if (x.k >= x.s->nFragments) {
                x.failed = true;
                return 0;
            }
            fragWindow(x.s, x.k, x.fs, x.fe);
        }
    }
    uint64_t off = 0;
    for (uint32_t i = 0; i < n->nChildren && !x.failed; i++) {
        tADTF_Node *c = n->children[i];
        if (c->bytepos >= 0 && static_cast<uint64_t>(c->bytepos) > off) off = static_cast<uint64_t>(c->bytepos);
        off += deserializeWalk(x, c, base + off);
    }
    return off;
}

struct UserCtx {
    tADTF_Stream *s;
    const char *name;
    const unsigned char *user;
    uint32_t len;
    bool shortBuffer, failed;
};

// The user's offset walk: only matching elements take room; rounding applies before a child
// only when it takes any.
uint64_t userWalk(UserCtx &x, tADTF_Node *n, uint64_t base, bool isRoot)
{
    if (n->element != nullptr) {
        if (std::strstr(n->element->name, x.name) == nullptr) return 0;
        if (base + n->element->size <= x.len)
            std::memcpy(n->element->value, x.user + base, n->element->size);
        else
            x.shortBuffer = true;
        return n->element->size;
    }
    if (n->isArray && n->sizeRef != nullptr && x.s->dynamic != ADTF_LayoutFixed && resizeArray(x.s, n) != 0) {
        x.failed = true;
        return 0;
    }
    uint64_t off = 0;
    for (uint32_t i = 0; i < n->nChildren && !x.failed; i++) {
        tADTF_Node *c = n->children[i];
        const uint64_t at = i > 0 && !isRoot ? alignUp(off, c->alignment) : off;
        const uint64_t sub = userWalk(x, c, base + at, false);
        if (sub > 0) off = at + sub;
    }
    return off;
}

void showRec(const tADTF_Node *n, int depth)
{
    std::printf("%*s", depth, "");
    if (n->element != nullptr)
        std::printf("* (element)\n");
    else if (n->isArray)
        std::printf(n->sizeRef != nullptr ? "* (dynamic array)\n" : "* (static array)\n");
    else
        std::printf("* (struct)\n");
    for (uint32_t i = 0; i < n->nChildren; i++) showRec(n->children[i], depth + 1);
}

} // namespace

// ---- tree ----

tADTF_Node *ADTF_createNode(void)
{
    tADTF_Node *n = static_cast<tADTF_Node *>(treeCalloc(1, sizeof(tADTF_Node)));
    if (n != nullptr) n->alignment = 1;
    return n;
}

int ADTF_linkNodes(tADTF_Node *parent, tADTF_Node *node)
{
    if (parent == nullptr || node == nullptr) return -1;
    const uint32_t built = builtCount(parent);
    tADTF_Node **c = static_cast<tADTF_Node **>(treeRealloc(parent->children, (built + 1) * sizeof(*c)));
    if (c == nullptr) return -1;
    parent->children = c;
    // The new child is the last live one; a parked item in its place moves behind the others.
    if (built > parent->nChildren) c[built] = c[parent->nChildren];
    c[parent->nChildren++] = node;
    parent->nBuilt = built + 1;
    node->parent = parent;
    return 0;
}

tADTF_Node *ADTF_addNodeTo(tADTF_Node *parent)
{
    if (parent == nullptr) return nullptr;
    tADTF_Node *n = ADTF_createNode();
    if (n != nullptr && ADTF_linkNodes(parent, n) != 0) {
        std::free(n);
        return nullptr;
    }
    return n;
}

tADTF_Element *ADTF_NewElement(const char *name, uint32_t size, uint32_t type)
{
    tADTF_Element *e = static_cast<tADTF_Element *>(treeCalloc(1, sizeof(tADTF_Element)));
    if (e == nullptr) return nullptr;
    e->name = dupText(name);
    if (e->name == nullptr) {
        std::free(e);
        return nullptr;
    }
    e->size = size;
    e->type = type;
    e->mapType = DDict_nTypes;
    e->factor = 1.0f;
    return e;
}

int ADTF_SetPrefix(tADTF_Node *array, const char *prefix)
{
    char *d = dupText(prefix);
    if (prefix != nullptr && d == nullptr) return -1;
    std::free(array->prefix);
    array->prefix = d;
    return 0;
}

int ADTF_HasDynamic(const tADTF_Node *node)
{
    if (node->isArray && node->sizeRef != nullptr) return 1;
    for (uint32_t i = 0; i < node->nChildren; i++)
        if (ADTF_HasDynamic(node->children[i])) return 1;
    return 0;
}

void ADTF_FreeElement(tADTF_Element *element)
{
    if (element == nullptr) return;
    std::free(element->name);
    std::free(element->mapName);
    std::free(element);
}

void ADTF_deleteSubtree(tADTF_Node *node)
{
    if (node == nullptr) return;
    if (tADTF_Node *p = node->parent) {
        // Searched from the end: an array's items are deleted last first, each found at once.
        const uint32_t built = builtCount(p);
        for (uint32_t i = built; i-- > 0;)
            if (p->children[i] == node) {
                std::memmove(p->children + i, p->children + i + 1, (built - i - 1) * sizeof(*p->children));
                if (i < p->nChildren) p->nChildren--;
                if (p->nBuilt > 0) p->nBuilt = built - 1;
                break;
            }
    }
    for (uint32_t i = 0, n = builtCount(node); i < n; i++) {
        node->children[i]->parent = nullptr;
        ADTF_deleteSubtree(node->children[i]);
    }
    std::free(node->children);
    std::free(node->prefix);
    ADTF_FreeElement(node->element);
    std::free(node);
}

int ADTF_copyNode(const tADTF_Node *from, tADTF_Node *to)
{
    if (from == nullptr || to == nullptr) return -1;
    to->alignment = from->alignment;
    to->bytepos = from->bytepos;
    to->isArray = from->isArray;
    if (ADTF_SetPrefix(to, from->prefix) != 0) return -1;
    to->sizeRef = from->sizeRef;
    if (from->element != nullptr) {
        const tADTF_Element *f = from->element;
        tADTF_Element *e = ADTF_NewElement(f->name, f->size, f->type);
        if (e == nullptr) return -1;
        e->mapName = dupText(f->mapName);
        if (f->mapName != nullptr && e->mapName == nullptr) {
            ADTF_FreeElement(e);
            return -1;
        }
        e->mapEntry = f->mapEntry;
        e->mapType = f->mapType;
        e->factor = f->factor;
        e->mapAddr = f->mapAddr;
        ADTF_FreeElement(to->element);
        to->element = e;
    }
    return 0;
}

tADTF_Node *ADTF_copyTree(const tADTF_Node *node)
{
    if (node == nullptr) return nullptr;
    std::unordered_map<const tADTF_Node *, tADTF_Node *> map;
    tADTF_Node *copy = copyRec(node, map);
    if (copy != nullptr) relinkSizeRefs(node, copy, map);
    return copy;
}

uint32_t ADTF_countNodes(const tADTF_Node *node)
{
    if (node == nullptr) return 0;
    uint32_t n = 1;
    for (uint32_t i = 0; i < node->nChildren; i++) n += ADTF_countNodes(node->children[i]);
    return n;
}

int ADTF_getElements(const tADTF_Node *node, tADTF_Element ***array)
{
    *array = nullptr;
    std::vector<tADTF_Element *> v;
    if (node != nullptr) collect(node, v);
    if (v.empty()) return 0;
    *array = static_cast<tADTF_Element **>(treeMalloc(v.size() * sizeof(tADTF_Element *)));
    if (*array == nullptr) return -1;
    std::copy(v.begin(), v.end(), *array);
    return static_cast<int>(v.size());
}

uint64_t ADTF_TreeAllocs(void)
{
    return TreeAllocs;
}

void ADTF_showTree(const tADTF_Node *node)
{
    std::printf("*\n");
    if (node == nullptr) return;
    for (uint32_t i = 0; i < node->nChildren; i++) showRec(node->children[i], 1);
}

// ---- layouts ----

uint32_t ADTF_getSerializedSize(const tADTF_Node *node)
{
    if (node == nullptr) return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(serSize(node), UINT32_MAX));
}

uint32_t ADTF_getDeserializedSize(const tADTF_Node *node, int ddlVersion)
{
    if (node == nullptr) return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(memWalk(const_cast<tADTF_Node *>(node), nullptr, ddlVersion, true),
                                                    UINT32_MAX));
}

uint32_t ADTF_setElementPointers(tADTF_Node *node, unsigned char *buffer, int ddlVersion)
{
    if (node == nullptr) return 0;
    return static_cast<uint32_t>(memWalk(node, buffer, ddlVersion, true));
}

int ADTF_SetFragments(tADTF_Stream *stream)
{
    uint32_t rest = stream->serSize;
    uint8_t n = 0;
    std::memset(stream->fragSize, 0, sizeof(stream->fragSize));
    while (rest > 0 && n < ADTF_MaxFragments) {
        stream->fragSize[n] = std::min<uint32_t>(rest, ADTF_FragPayload);
        rest -= stream->fragSize[n++];
    }
    stream->nFragments = n;
    if (rest > 0) {
        LogErrF(1, "Maximum stream size reached (%d)", ADTF_MaxStreamSize);
        return -1;
    }
    return 0;
}

int ADTF_UpdateStreamSizes(tADTF_Stream *stream)
{
    const uint64_t ser = stream->tree != nullptr ? serSize(stream->tree) : 0;
    const uint64_t mem = stream->tree != nullptr ? memWalk(stream->tree, nullptr, stream->ddlVersion, true) : 0;
    return takeSizes(stream, ser, mem);
}

int ADTF_FinishStream(tADTF_Stream *stream)
{
    if (ADTF_UpdateStreamSizes(stream) != 0) return -1;
    // The template is the tree as described: the items built ahead are parked, not copied.
    if (stream->dynamic != ADTF_LayoutFixed && stream->tree != nullptr && prebuildByteArrays(stream->tree) != 0)
        return -1;
    // Buffer and element array with room for every item built, so that samples within them
    // allocate nothing.
    const uint64_t room = stream->tree != nullptr ? memWalk(stream->tree, nullptr, stream->ddlVersion, true, true) : 0;
    std::free(stream->data);
    stream->dataCap = static_cast<uint32_t>(std::clamp<uint64_t>(room, std::max<uint32_t>(stream->deserSize, 1), UINT32_MAX));
    stream->data = static_cast<unsigned char *>(treeCalloc(stream->dataCap, 1));
    if (stream->data == nullptr) {
        stream->dataCap = 0;
        return -1;
    }
    ADTF_setElementPointers(stream->tree, stream->data, stream->ddlVersion);
    std::free(stream->elements);
    stream->elements = nullptr;
    stream->nElements = 0;
    stream->elementsCap = stream->tree != nullptr ? countElements(stream->tree, true) : 0;
    if (stream->elementsCap > 0) {
        stream->elements = static_cast<tADTF_Element **>(treeMalloc(stream->elementsCap * sizeof(tADTF_Element *)));
        if (stream->elements == nullptr) {
            stream->elementsCap = 0;
            return -1;
        }
        fillElements(stream);
    }
    ADTF_deleteSubtree(stream->treeTemplate);
    stream->treeTemplate = nullptr;
    if (stream->dynamic != ADTF_LayoutFixed) {
        stream->treeTemplate = ADTF_copyTree(stream->tree);
        if (stream->treeTemplate == nullptr) return -1;
    }
    if (makeCopyRuns(stream) != 0) return -1;
    stream->fragReceived = 0;
    stream->lastTS = 0;
    return 0;
}

void ADTF_FreeStream(tADTF_Stream *stream)
{
    if (stream == nullptr) return;
    ADTF_deleteSubtree(stream->tree);
    ADTF_deleteSubtree(stream->treeTemplate);
    std::free(stream->data);
    std::free(stream->elements);
    std::free(stream->copyRuns);
    stream->copyRuns = nullptr;
    stream->nCopyRuns = 0;
    stream->tree = stream->treeTemplate = nullptr;
    stream->data = nullptr;
    stream->elements = nullptr;
    stream->nElements = stream->serSize = stream->deserSize = 0;
    stream->elementsCap = stream->dataCap = 0;
    stream->nFragments = 0;
}

int ADTF_serialize(unsigned char *dst, const tADTF_Stream *stream, int k)
{
    if (k < 0 || k >= stream->nFragments || stream->tree == nullptr) return -1;
    uint64_t fs, fe, size = 0;
    fragWindow(stream, k, fs, fe);
    std::memset(dst, 0, stream->fragSize[k]);
    if (stream->copyRuns != nullptr)
        copyRuns(stream, dst, nullptr, fs, fe);
    else
        serializeWalk(stream->tree, 0, dst, fs, fe, size);
    return 0;
}

int ADTF_deserialize(const unsigned char *src, uint32_t len, tADTF_Stream *stream, int k)
{
    if (k < 0 || k >= stream->nFragments || stream->tree == nullptr) return -1;
    DeserCtx x{src, len, stream, k, 0, 0, false};
    fragWindow(stream, k, x.fs, x.fe);
    if (stream->copyRuns != nullptr) {
        copyRuns(stream, nullptr, src, x.fs, std::min<uint64_t>(x.fe, x.fs + len));
        return 0;
    }
    deserializeWalk(x, stream->tree, 0);
    return x.failed ? -1 : 0;
}

int ADTF_interpretUserData(tADTF_Stream *stream, const char *name, const void *user, uint32_t len)
{
    if (stream->tree == nullptr || name == nullptr || user == nullptr) return -1;
    UserCtx x{stream, name, static_cast<const unsigned char *>(user), len, false, false};
    userWalk(x, stream->tree, 0, true);
    return x.failed || x.shortBuffer ? -1 : 0;
}
