// ADTF streams as trees: the nodes, elementary elements and stream records of a stream laid out
// by its data description, the serialised (wire) and in-memory layouts, and the rebuild of a
// stream whose dynamic arrays change length with the data. Main thread; only the rebuild of a
// dynamic stream allocates, and only when an array grows beyond the longest it ever held: a
// shorter sample parks the items beyond its length, a longer one takes them back.
#pragma once

#include <cstdint>

struct tDDictEntry;

// Serialised bytes of one message's payload, and the most fragments of one sample.
enum { ADTF_FragPayload = 64832, ADTF_MaxFragments = 8, ADTF_MaxStreamSize = 8 * 64832 };

// Stream status.
enum { ADTF_StreamIdle = 0, ADTF_StreamFilling = 2, ADTF_StreamComplete = 3 };
// Stream layout kind (tADTF_Stream.dynamic).
enum { ADTF_LayoutFixed = 0, ADTF_LayoutDynamic = 1, ADTF_LayoutErrors = 255 };
// Language versions of a data description (0: not recognised).
enum { ADTF_DDL_Unknown = 0, ADTF_DDL_1_0 = 1, ADTF_DDL_1_02 = 2, ADTF_DDL_2_0 = 3, ADTF_DDL_3_0 = 4 };

typedef struct tADTF_Element {
    char *name;             // stream name, per level ".element", for array items ".index"
    char *mapName;          // mapped quantity, NULL if none
    tDDictEntry *mapEntry;  // its dictionary entry, NULL if none
    uint32_t size;          // bytes
    uint32_t type;          // dictionary type (DDict_Double ... DDict_UChar)
    uint32_t mapType;       // dictionary type of the mapped quantity, DDict_nTypes when none
    float factor;           // element = factor x quantity; 1 by default
    void *value;            // the element's bytes in the stream's data buffer
    void *mapAddr;          // the mapped quantity, NULL when unmapped
} tADTF_Element;

typedef struct tADTF_Node {
    tADTF_Element *element; // elementary nodes only
    struct tADTF_Node *sizeRef; // dynamic array: the elementary node holding its length
    uint16_t alignment;
    int bytepos;            // relative to the enclosing struct or array; -1: right after
    uint8_t isArray;
    uint32_t nChildren;
    struct tADTF_Node **children;
    struct tADTF_Node *parent;
    char *prefix;           // arrays: the items' name prefix (before ".index"), owned
    // The children built, live or parked; children holds max(nChildren, nBuilt) of them. An
    // array's items from nChildren on are parked until a sample is long enough again.
    uint32_t nBuilt;
} tADTF_Node;

typedef struct tADTF_Stream {
    char ddlName[64];       // stream element of the data description
    char name[128];         // the configuration's stream name: keys, quantities, wire id
    int status;             // ADTF_StreamIdle, ADTF_StreamFilling, ADTF_StreamComplete
    uint32_t rate;          // send period in cycles (output streams)
    uint64_t nextCycle;
    uint32_t serSize, deserSize, nElements;
    tADTF_Element **elements; // in tree order
    uint8_t showDDict;
    tADTF_Node *tree;
    tADTF_Node *treeTemplate; // the tree as built from the description (dynamic streams)
    unsigned char *data;      // data buffer, deserSize bytes
    uint64_t lastTS;          // time stamp of the sample being collected
    uint8_t nFragments;       // 1..8, 0 for an empty stream
    uint8_t fragReceived;     // one bit per fragment
    uint32_t fragSize[8];
    uint8_t dynamic;          // ADTF_LayoutFixed, ADTF_LayoutDynamic, ADTF_LayoutErrors
    int ddlVersion;           // language version of its description (alignment in memory)
    // Fixed layouts: the runs of bytes contiguous both on the wire and in the data buffer, in
    // wire order, made when the stream is finished; serialising copies these instead of walking
    // the tree. NULL for other layouts (and for a stream not finished).
    struct tADTF_CopyRun *copyRuns;
    uint32_t nCopyRuns;
    // Room of the element array and the data buffer: a dynamic stream's rebuild reuses it and
    // grows it only beyond the largest layout so far.
    uint32_t elementsCap, dataCap;
    // Counts the rebuilds of a dynamic stream's layout (element addresses moved): pointers into
    // the buffer taken before a rebuild are renewed when it changed.
    uint32_t layoutGen;
} tADTF_Stream;

typedef struct tADTF_CopyRun {
    uint32_t wire, len; // offset in the serialised sample, bytes
    unsigned char *mem; // the same bytes in the data buffer
} tADTF_CopyRun;

// ---- tree ----

tADTF_Node *ADTF_createNode(void);               // an empty root, NULL when out of memory
tADTF_Node *ADTF_addNodeTo(tADTF_Node *parent);  // new last child; NULL for a NULL parent
int ADTF_linkNodes(tADTF_Node *parent, tADTF_Node *node); // appends node; 0 or -1
void ADTF_deleteSubtree(tADTF_Node *node);       // frees it with subtree and elements, unlinked
tADTF_Node *ADTF_copyTree(const tADTF_Node *node); // deep copy, NULL when out of memory
int ADTF_copyNode(const tADTF_Node *from, tADTF_Node *to); // fields and element; 0 or -1
tADTF_Element *ADTF_NewElement(const char *name, uint32_t size, uint32_t type);
int ADTF_SetPrefix(tADTF_Node *array, const char *prefix); // 0 or -1
// 1 when the subtree holds a dynamic array (its size changes with the data).
int ADTF_HasDynamic(const tADTF_Node *node);
void ADTF_FreeElement(tADTF_Element *element);
uint32_t ADTF_countNodes(const tADTF_Node *node);
// Collects the elements in tree order into a new array (*array, free()); the count, or -1.
int ADTF_getElements(const tADTF_Node *node, tADTF_Element ***array);
void ADTF_showTree(const tADTF_Node *node);
// Calls of the C allocator made by the tree and stream functions here since program start
// (read by tests: a length change within the longest layout so far makes none).
uint64_t ADTF_TreeAllocs(void);

// ---- layouts ----

uint32_t ADTF_getSerializedSize(const tADTF_Node *node);
// In-memory size; alignment applies for ddlVersion up to ADTF_DDL_2_0.
uint32_t ADTF_getDeserializedSize(const tADTF_Node *node, int ddlVersion);
uint32_t ADTF_setElementPointers(tADTF_Node *node, unsigned char *buffer, int ddlVersion);

// Fragment sizes of serSize bytes; 0, or -1 with "Maximum stream size reached (%d)".
int ADTF_SetFragments(tADTF_Stream *stream);
// Sizes and fragments recomputed after the tree changed; 0 or -1 (maximum size).
int ADTF_UpdateStreamSizes(tADTF_Stream *stream);
// Buffer, elements and sizes from the stream's tree (after it was built); 0 or -1.
int ADTF_FinishStream(tADTF_Stream *stream);
void ADTF_FreeStream(tADTF_Stream *stream); // frees its tree, template, buffer and elements

// Writes fragment k of the stream's serialised image to dst (fragSize[k] bytes).
int ADTF_serialize(unsigned char *dst, const tADTF_Stream *stream, int k);
// A user's sample of a dynamic output stream into its elements: the elements whose names contain
// name, laid out one after another as a C structure (each aligned but the first of its parent),
// dynamic arrays resized by the size elements just copied. 0, or -1 when an element lay beyond
// len (those that fit are copied) or an array length was refused.
int ADTF_interpretUserData(tADTF_Stream *stream, const char *name, const void *user, uint32_t len);
// Takes fragment k of len bytes from src into the elements, resizing dynamic arrays by their
// received lengths; 0, or -1 when a received length makes the stream exceed its maximum size.
int ADTF_deserialize(const unsigned char *src, uint32_t len, tADTF_Stream *stream, int k);
