// ADTF data descriptions: reads a DDL file with Mini-XML and expands a stream's structs into
// its element tree, checking every attribute and byte position; scans the stream lines of the
// parameter file. Start-up only (main thread); costs in proportion to the description.
#include "cosim/adtf/ADTF_DDict.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <mxml.h>

// One loaded description file. It owns the XML tree, and ADTF_DDL_Free releases both together. The
// struct and stream lookups search this tree afresh each time, so it must stay alive as long as
// streams are being built from it.
struct tADTF_DDL {
    mxml_node_t *xml;
    // Stays ADTF_DDL_Unknown until ADTF_DDL_Version has run. ADTF_CreateStream copies it into the
    // stream, so the version must be asked for first if the stream is to carry it.
    int version;
    // ADTF_DDL_Version hands out a pointer into this string, which holds until the next such call
    // or until the description is freed.
    std::string versionText;
    std::string fname;
};

namespace {

struct tElemType {
    const char *name;
    size_t compared; // the type text is matched on these leading characters
    uint32_t size;   // 0: not supported
    uint32_t type;
};

// Matched as prefixes in this order: the first match wins ("tBoolean" is a tBool).
const tElemType ElemTypes[] = {
    {"tBool", 5, 1, DDict_Char},      {"tBit", 4, 0, DDict_nTypes},     {"tChar", 5, 1, DDict_Char},
    {"tInt8", 5, 1, DDict_Char},      {"tUInt8", 6, 1, DDict_UChar},    {"tInt16", 6, 2, DDict_Short},
    {"tUInt16", 7, 2, DDict_UShort},  {"tInt32", 6, 4, DDict_Int},      {"tUInt32", 7, 4, DDict_UInt},
    {"tFloat32", 8, 4, DDict_Float},  {"tInt64", 6, 8, DDict_LLong},    {"tUInt64", 7, 8, DDict_ULLong},
    {"tFloat64", 8, 8, DDict_Double},
};

bool isElement(mxml_node_t *n)
{
    // The file is loaded with its text kept, so the blanks and line breaks between two tags are
    // nodes of their own among the children. Without this test they would be taken for elements
    // lacking their attributes.
    if (mxmlGetType(n) != MXML_ELEMENT) return false;
    const char *name = mxmlGetElement(n);
    return name != nullptr && name[0] != '!' && name[0] != '?'; // comments, CDATA, directives
}

// A whole number as the parameter readers take one (iTextWhole), blanks around it allowed.
bool parseInt(const char *text, long &v)
{
    // A missing attribute (null) counts as no number, so a caller may pass the result of an
    // attribute lookup unchecked.
    return text != nullptr && iTextWhole(text, LONG_MIN, LONG_MAX, &v) == 1;
}

bool validAlignment(long a)
{
    // A power of two shares no bit with its predecessor: 8 & 7 is 0, while 12 & 11 is 8. The range
    // test is needed as well, since 0 would pass the bit test.
    return a >= 1 && a <= 64 && (a & (a - 1)) == 0;
}

std::string trimmed(const char *s)
{
    std::string t = s != nullptr ? s : "";
    size_t b = t.find_first_not_of(" \t\r\n"), e = t.find_last_not_of(" \t\r\n");
    // Text of blanks alone, or null, gives an empty string; the test must come before substr,
    // which throws on npos as a start. "\n 2.0 " becomes "2.0".
    return b == std::string::npos ? std::string() : t.substr(b, e - b + 1);
}

// Mini-XML's messages on the file being loaded (start-up, one file at a time).
std::string XmlError;

void keepXmlError(const char *message)
{
    // Keeps the first message of a load and drops those after it. ADTF_DDL_Load clears the string
    // beforehand, otherwise an earlier file's message would be reported for this one.
    if (XmlError.empty() && message != nullptr) XmlError = message;
}

// A struct or stream name defined twice (in the file's list of them, the tag's plural): which
// of them a stream gets would be chance.
bool namesOnce(tADTF_DDL *ddl, const char *tag)
{
    std::vector<std::string> seen;
    const std::string list = std::string(tag) + "s";
    // Walks every element with this tag and a name attribute in document order, each search
    // resuming after the last hit. The name attribute is therefore present on each n.
    for (mxml_node_t *n = mxmlFindElement(ddl->xml, ddl->xml, tag, "name", nullptr, MXML_DESCEND);
         n != nullptr; n = mxmlFindElement(n, ddl->xml, tag, "name", nullptr, MXML_DESCEND)) {
        const char *parent = mxmlGetElement(mxmlGetParent(n));
        // A tag counts as a definition when its parent is the list: "struct" under "structs",
        // "stream" under "streams". The same tag elsewhere, such as a struct used inside a stream,
        // may repeat a name.
        if (parent == nullptr || list != parent) continue;
        const std::string name = mxmlElementGetAttr(n, "name");
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) {
            LogErrF(1, "ADTF: %s '%s' is defined twice in DDL file '%s'", tag, name.c_str(),
                    ddl->fname.c_str());
            return false;
        }
        seen.push_back(name);
    }
    return true;
}

// An element name twice within one struct: the second would be a part of the same name, of
// which mappings and requests find the first only.
bool elementsOnce(tADTF_DDL *ddl)
{
    for (mxml_node_t *n =
             mxmlFindElement(ddl->xml, ddl->xml, "struct", "name", nullptr, MXML_DESCEND);
         n != nullptr; n = mxmlFindElement(n, ddl->xml, "struct", "name", nullptr, MXML_DESCEND)) {
        // Begun anew for each struct, so two different structs may both have an element "x".
        std::vector<std::string> seen;
        for (mxml_node_t *c = mxmlGetFirstChild(n); c != nullptr; c = mxmlGetNextSibling(c)) {
            const char *ename = isElement(c) ? mxmlElementGetAttr(c, "name") : nullptr;
            if (ename == nullptr) continue;
            if (std::find(seen.begin(), seen.end(), ename) != seen.end()) {
                LogErrF(1, "ADTF: Element '%s' appears twice within struct '%s', DDL file '%s'",
                        ename, mxmlElementGetAttr(n, "name"), ddl->fname.c_str());
                return false;
            }
            seen.emplace_back(ename);
        }
    }
    return true;
}

// Expands the structs of one stream by recursion: addToStream makes a struct's node, addElement
// handles each child, and addItem either adds a leaf or goes back into addToStream. The results
// passed around are 0 for a fixed layout so far, 1 once a dynamic array has been met, and -1 for
// an error already logged or a failed allocation.
struct Builder {
    tADTF_DDL *ddl;
    tADTF_Stream *stream;
    // For a stream "S" with an array "pos" of structs, element "x" of the third item is named
    // "S.pos.2.x". Struct type names do not appear. Whoever appends a part cuts the buffer back to
    // its former length before returning.
    std::string name;                // the name buffer: stream name, then one part per level
    std::vector<std::string> chain;  // structs being expanded, to refuse a struct within itself
    // Kept apart from the result -1 because ADTF_CreateStream gives up on such a stream, whereas
    // other errors in the expansion still go on to ADTF_FinishStream as ADTF_LayoutErrors.
    bool tooLarge = false;           // an array beyond the largest stream

    mxml_node_t *findStruct(const char *sname)
    {
        return mxmlFindElement(ddl->xml, ddl->xml, "struct", "name", sname, MXML_DESCEND);
    }

    // Elementary type of a type text: true with size and type, false when not elementary.
    // A tBit is refused with r := -1.
    bool elementary(const char *type, uint32_t &size, uint32_t &dtype, int &r)
    {
        // The table is asked before the structs, so a type name that begins with one of its
        // entries is settled here and not looked up as a struct.
        for (const tElemType &t : ElemTypes) {
            if (std::strncmp(type, t.name, t.compared) != 0) continue;
            if (t.size == 0) {
                LogErrF(1, "ADTF: datatype '%s' is not supported!", type);
                // True together with r = -1 means the type was recognised but refused. The caller
                // must look at r before using size and dtype, which are not both valid then.
                r = -1;
                return true;
            }
            size = t.size;
            dtype = t.type;
            // The description may replace the size given in the table, within 1 ..
            // ADTF_FragPayload; the type code stays that of the table.
            mxml_node_t *over = mxmlFindElement(ddl->xml, ddl->xml, "datatypes", "name", t.name, MXML_DESCEND);
            if (over != nullptr) {
                long s = 0;
                if (!parseInt(mxmlElementGetAttr(over, "size"), s) || s < 1 || s > ADTF_FragPayload) {
                    LogErrF(1, "ADTF: datatype '%s' has an invalid size", t.name);
                    r = -1;
                    return true;
                }
                size = static_cast<uint32_t>(s);
            }
            return true;
        }
        return false;
    }

    // Byte position of a child placed directly in a struct, against the child before it.
    bool checkBytepos(tADTF_Node *parent, long bytepos, int d, const char *what, const char *within)
    {
        // The child being checked must already be the last one in parent, which makes its
        // predecessor the one at nChildren - 2. A first child has nothing to be measured against
        // and passes.
        if (parent->nChildren < 2) return true;
        const tADTF_Node *prev = parent->children[parent->nChildren - 2];
        uint16_t min = static_cast<uint16_t>(prev->bytepos + ADTF_getSerializedSize(prev));
        // While d is 0 the positions are fixed: after a child at 4 that is 4 bytes long, 6 is
        // refused, 8 fits and 12 leaves a gap. A -1 is below any minimum and so is refused here
        // too.
        if (d == 0 && bytepos < min) {
            LogErrF(1, "ADTF: '%s' within '%s' has invalid bytepos %d (should be at least %hu)", what, within,
                    static_cast<int>(bytepos), min);
            return false;
        }
        // Once an earlier child varies in length, no fixed position can be given for those after
        // it, and -1 is the one accepted value.
        if (d != 0 && bytepos != -1) {
            LogErrF(1, "ADTF: '%s' within '%s' has invalid bytepos %d (must be -1)", what, within,
                    static_cast<int>(bytepos));
            return false;
        }
        return true;
    }

    // One item of an element under parent, named at the current end of the name buffer.
    // Result: 0, 1 (a dynamic array inside) or -1.
    int addItem(tADTF_Node *parent, const char *type, const char *structName, int &r)
    {
        // On success exactly one child has been appended to parent, a leaf or a struct node.
        // addElement relies on this when it picks the last child to set alignment and position.
        uint32_t size = 0, dtype = DDict_nTypes;
        int er = 0;
        if (elementary(type, size, dtype, er)) {
            if (er != 0) return -1;
            tADTF_Node *n = ADTF_addNodeTo(parent);
            if (n == nullptr || (n->element = ADTF_NewElement(name.c_str(), size, dtype)) == nullptr) return -1;
            return 0;
        }
        if (findStruct(type) == nullptr) {
            LogErrF(1, "ADTF: Undefined structure or data type '%s'", type);
            (void)structName;
            return -1;
        }
        int sub = addToStream(type, parent);
        // The result only rises from 0: a fixed struct after a dynamic one returns 0 but must not
        // turn the 1 back.
        if (r == 0) r = sub;
        return sub < 0 ? -1 : 0;
    }

    int addToStream(const char *sname, tADTF_Node *parent)
    {
        mxml_node_t *def = findStruct(sname);
        if (def == nullptr) {
            LogErrF(1, "ADTF: Missing definition of struct '%s'", sname);
            return -1;
        }
        // A struct found in its own chain of expansion would recurse without end. The chain holds
        // the open structs alone, so using one struct twice side by side is allowed.
        for (const std::string &s : chain)
            if (s == sname) {
                LogErrF(1, "ADTF: struct '%s' contains itself", sname);
                return -1;
            }
        // A struct without an alignment attribute gets 1, whereas addElement demands the attribute
        // of each element.
        long salign = 1;
        const char *sa = mxmlElementGetAttr(def, "alignment");
        if (sa != nullptr && (!parseInt(sa, salign) || !validAlignment(salign))) {
            LogErrF(1, "ADTF: struct '%s' has invalid alignment", sname);
            return -1;
        }
        tADTF_Node *snode = ADTF_addNodeTo(parent);
        if (snode == nullptr) return -1;
        snode->alignment = static_cast<uint16_t>(salign);
        // A provisional position: the caller overwrites it with the bytepos of the element or
        // stream entry that uses this struct. It remains 0 when a stream names its struct by type
        // alone.
        snode->bytepos = 0;
        chain.push_back(sname);
        int r = 0;
        for (mxml_node_t *c = mxmlGetFirstChild(def); c != nullptr && r >= 0; c = mxmlGetNextSibling(c)) {
            if (!isElement(c)) continue;
            // The result before this child. An element that itself brings the first dynamic array
            // may still have a fixed position; the -1 rule starts with the next one.
            int d = r;
            r = addElement(c, snode, sname, r, d);
        }
        chain.pop_back();
        return r;
    }

    // One child element of a struct; the struct's new result.
    int addElement(mxml_node_t *c, tADTF_Node *snode, const char *sname, int r, int d)
    {
        const char *ename = mxmlElementGetAttr(c, "name");
        if (ename == nullptr) {
            LogErrF(1, "ADTF: Element tag without attribute name within struct '%s'", sname);
            return -1;
        }
        const char *type = mxmlElementGetAttr(c, "type");
        if (type == nullptr) {
            LogErrF(1, "ADTF: Element tag without attribute type within struct '%s'", sname);
            return -1;
        }
        const char *bp = mxmlElementGetAttr(c, "bytepos");
        long bytepos = 0, align = 0, count = 0;
        if (bp == nullptr) {
            LogErrF(1, "ADTF: Element '%s' without attribute bytepos within struct '%s'", ename, sname);
            return -1;
        }
        if (!parseInt(bp, bytepos) || bytepos < -1 || bytepos > INT32_MAX) {
            LogErrF(1, "ADTF: Element '%s' within struct '%s' has invalid bytepos", ename, sname);
            return -1;
        }
        const char *al = mxmlElementGetAttr(c, "alignment");
        if (al == nullptr) {
            LogErrF(1, "ADTF: Element '%s' without attribute alignment within struct '%s'", ename, sname);
            return -1;
        }
        if (!parseInt(al, align) || !validAlignment(align)) {
            LogErrF(1, "ADTF: Element '%s' within struct '%s' has invalid alignment", ename, sname);
            return -1;
        }
        const char *as = mxmlElementGetAttr(c, "arraysize");
        if (as == nullptr) {
            LogErrF(1, "ADTF: Element '%s' without attribute arraysize within struct '%s'", ename, sname);
            return -1;
        }
        // An arraysize that is no number is not an error yet; it is taken further down as the name
        // of the element holding the length.
        bool numeric = parseInt(as, count);
        // An empty array gets no node, so the next element's position is measured against the one
        // before it.
        if (numeric && count == 0) return r;
        if (numeric && count < 0) {
            LogErrF(1, "ADTF: Invalid arraysize '%s' within element '%s' of struct '%s'", as, ename, sname);
            return -1;
        }
        // Refused before the loop below, which would otherwise create a node for each of the
        // items. As an item has at least one byte, more items than bytes cannot fit.
        if (numeric && count > ADTF_MaxStreamSize) {
            LogErrF(1,
                    "ADTF: Element '%s' of struct '%s' in DDL file '%s': arraysize '%s' is more than the %d bytes "
                    "of the largest stream (Maximum stream size reached)",
                    ename, sname, ddl->fname.c_str(), as, ADTF_MaxStreamSize);
            tooLarge = true;
            return -1;
        }
        const size_t len = name.size();
        if (numeric && count == 1) {
            name += '.';
            name += ename;
            int res = addItem(snode, type, sname, r);
            name.resize(len);
            if (res < 0) return -1;
            tADTF_Node *item = snode->children[snode->nChildren - 1];
            // Replaces what addToStream set from the struct's definition: for a nested struct, the
            // element's own alignment and position count.
            item->alignment = static_cast<uint16_t>(align);
            item->bytepos = static_cast<int>(bytepos);
            return checkBytepos(snode, bytepos, d, ename, sname) ? r : -1;
        }
        // An array, static (count items) or dynamic (one item, its length in a size element).
        tADTF_Node *sizeRef = nullptr;
        if (!numeric) {
            // Searches the children already built, so the length has to come before the array. An
            // element's name holds the whole dotted path, hence the search for the text within it.
            // Arrays and nested structs have no element and are passed over; of several matches
            // the last is kept.
            for (uint32_t i = 0; i < snode->nChildren; i++) {
                const tADTF_Element *e = snode->children[i]->element;
                if (e != nullptr && std::strstr(e->name, as) != nullptr &&
                    (e->type == DDict_UChar || e->type == DDict_UShort || e->type == DDict_UInt ||
                     e->type == DDict_ULLong))
                    sizeRef = snode->children[i];
            }
            if (sizeRef == nullptr) {
                LogErrF(1, "ADTF: Invalid arraysize '%s' within element '%s' of struct '%s'", as, ename, sname);
                return -1;
            }
            // A dynamic array is described by a single item, from which its layout is known; the
            // actual count comes from the element behind sizeRef.
            count = 1;
        }
        tADTF_Node *array = ADTF_addNodeTo(snode);
        if (array == nullptr) return -1;
        array->isArray = 1;
        array->alignment = static_cast<uint16_t>(align);
        array->bytepos = static_cast<int>(bytepos);
        array->sizeRef = sizeRef;
        // The array node must be in place for this check, but the name buffer is not yet extended,
        // so returning here needs no cut.
        if (!checkBytepos(snode, bytepos, d, ename, sname)) return -1;
        name += '.';
        name += ename;
        if (ADTF_SetPrefix(array, name.c_str()) != 0) {
            name.resize(len);
            return -1;
        }
        // Set after the position check, which works on d: the dynamic array itself may sit at a
        // fixed position, its successors may not.
        if (sizeRef != nullptr) r = 1;
        uint32_t itemSize = 0;
        for (long i = 0; i < count; i++) {
            const size_t alen = name.size();
            name += '.';
            name += std::to_string(i);
            int res = addItem(array, type, sname, r);
            name.resize(alen);
            if (res < 0) {
                name.resize(len);
                return -1;
            }
            tADTF_Node *item = array->children[array->nChildren - 1];
            if (i == 0) {
                itemSize = ADTF_getSerializedSize(item);
                // The size of an item is known only once the first is built, so the total is
                // checked then, before the others follow. The product is formed in 64 bits, as
                // 65536 * 65536 would wrap to 0 in 32.
                if (static_cast<uint64_t>(itemSize) * static_cast<uint64_t>(count) > ADTF_MaxStreamSize) {
                    LogErrF(1,
                            "ADTF: Element '%s' of struct '%s' in DDL file '%s': arraysize '%s' of %u-byte items "
                            "is more than the %d bytes of the largest stream (Maximum stream size reached)",
                            ename, sname, ddl->fname.c_str(), as, itemSize, ADTF_MaxStreamSize);
                    tooLarge = true;
                    name.resize(len);
                    return -1;
                }
            }
            item->alignment = 1;
            // Items whose size changes with the data follow one another.
            item->bytepos = ADTF_HasDynamic(item) ? -1 : static_cast<int>(static_cast<uint64_t>(i) * itemSize);
        }
        name.resize(len);
        return r;
    }
};

} // namespace

// Returns null if the file can't be opened or parsed, or if it defines a name twice. Otherwise the
// caller owns the result and gives it back with ADTF_DDL_Free.
tADTF_DDL *ADTF_DDL_Load(const char *fname)
{
    FILE *fp = std::fopen(fname, "r");
    if (fp == nullptr) {
        LogWarnF(1, "ADTF IF: Can't open DDL file '%s'", fname);
        return nullptr;
    }
    XmlError.clear();
    mxmlSetErrorCallback(keepXmlError);
    // The opaque mode keeps text as whole strings, blanks included; ADTF_DDL_Version depends on it
    // when it reads with mxmlGetOpaque.
    mxml_node_t *xml = mxmlLoadFile(nullptr, fp, MXML_OPAQUE_CALLBACK);
    mxmlSetErrorCallback(nullptr);
    std::fclose(fp);
    if (xml == nullptr) {
        // (a file cut short: "Missing close tag </structs> under parent <adtf:ddl> on line 17.")
        LogWarnF(1, "ADTF IF: Can't read DDL file '%s': %s", fname,
                 XmlError.empty() ? "not an XML document" : XmlError.c_str());
        return nullptr;
    }
    tADTF_DDL *ddl = new (std::nothrow) tADTF_DDL{xml, ADTF_DDL_Unknown, {}, fname};
    if (ddl == nullptr) {
        mxmlDelete(xml);
        return nullptr;
    }
    // Checked once here, because the later lookups by name simply take the first hit in the tree.
    if (!namesOnce(ddl, "struct") || !namesOnce(ddl, "stream") || !elementsOnce(ddl)) {
        ADTF_DDL_Free(ddl);
        return nullptr;
    }
    return ddl;
}

void ADTF_DDL_Free(tADTF_DDL *ddl)
{
    if (ddl == nullptr) return;
    mxmlDelete(ddl->xml);
    delete ddl;
}

// Returns the version code, or -1 without touching *text if the header has no language_version.
// Version 3.0 and unknown texts draw a warning but are returned like the others, leaving the
// decision to the caller.
int ADTF_DDL_Version(tADTF_DDL *ddl, const char **text)
{
    mxml_node_t *header = mxmlFindElement(ddl->xml, ddl->xml, "header", nullptr, nullptr, MXML_DESCEND);
    mxml_node_t *lv = header != nullptr
                          ? mxmlFindElement(header, header, "language_version", nullptr, nullptr, MXML_DESCEND)
                          : nullptr;
    if (lv == nullptr) {
        LogErrF(1, "Failed to get version of DDL file %s", ddl->fname.c_str());
        LogErrF(1, "ADTF: DDL version '%s' is not supported.", "");
        return -1;
    }
    std::string t;
    // The text may come in several nodes, for instance when a comment splits it, so the pieces are
    // joined before trimming.
    for (mxml_node_t *c = mxmlGetFirstChild(lv); c != nullptr; c = mxmlGetNextSibling(c))
        if (const char *o = mxmlGetOpaque(c)) t += o;
    ddl->versionText = trimmed(t.c_str());
    const std::string &v = ddl->versionText;
    ddl->version = v == "1.0+" ? ADTF_DDL_1_0 : v == "1.02" ? ADTF_DDL_1_02 : v == "2.0" ? ADTF_DDL_2_0
                 : v == "3.0"  ? ADTF_DDL_3_0 : ADTF_DDL_Unknown;
    if (ddl->version == ADTF_DDL_3_0 || ddl->version == ADTF_DDL_Unknown)
        LogWarnF(1, "ADTF: DDL version '%s' is not supported.", v.c_str());
    if (text != nullptr) *text = ddl->versionText.c_str();
    return ddl->version;
}

// Builds the tree for the stream whose name and ddlName are already filled in, as
// ADTF_ScanStreamLine does. ddlName finds the definition in the file, while name starts the
// element names. On failure the partial tree stays with the stream; calling again frees it first.
int ADTF_CreateStream(tADTF_DDL *ddl, tADTF_Stream *stream)
{
    ADTF_FreeStream(stream);
    stream->ddlVersion = ddl->version;
    stream->tree = ADTF_createNode();
    if (stream->tree == nullptr) return -1;
    mxml_node_t *def = mxmlFindElement(ddl->xml, ddl->xml, "stream", "name", stream->ddlName, MXML_DESCEND);
    if (def == nullptr) {
        LogErrF(1, "ADTF: Can't find definition of '%s' in ddl file '%s'", stream->ddlName,
                ddl->fname.c_str());
        return -1;
    }
    const char *type = mxmlElementGetAttr(def, "type");
    if (type == nullptr) {
        LogErrF(1, "ADTF: Stream '%s' without attribute type", stream->ddlName);
        return -1;
    }
    Builder b{ddl, stream, stream->name, {}};
    int r = 0;
    bool any = false;
    for (mxml_node_t *c = mxmlGetFirstChild(def); c != nullptr && r >= 0; c = mxmlGetNextSibling(c)) {
        if (!isElement(c)) continue;
        any = true;
        const char *st = mxmlElementGetAttr(c, "type");
        if (st == nullptr) {
            LogErrF(1, "ADTF: Struct tag without type attribute in stream '%s'", stream->ddlName);
            r = -1;
            break;
        }
        const char *bp = mxmlElementGetAttr(c, "bytepos");
        long bytepos = 0;
        if (bp == nullptr) {
            LogErrF(1, "ADTF: Struct tag without bytepos attribute in stream '%s'", stream->ddlName);
            r = -1;
            break;
        }
        if (!parseInt(bp, bytepos) || bytepos < -1 || bytepos > INT32_MAX) {
            LogErrF(1, "ADTF: Struct '%s' of stream '%s' has invalid bytepos", st, stream->ddlName);
            r = -1;
            break;
        }
        // As within a struct: the check needs the result from before this entry, while sub tells
        // about the entry itself.
        int d = r;
        int sub = b.addToStream(st, stream->tree);
        if (sub < 0) {
            r = -1;
            break;
        }
        // addToStream has appended the struct's node as the last child with position 0; the
        // entry's own position must be in place before the check.
        stream->tree->children[stream->tree->nChildren - 1]->bytepos = static_cast<int>(bytepos);
        if (!b.checkBytepos(stream->tree, bytepos, d, st, stream->ddlName)) {
            r = -1;
            break;
        }
        if (r == 0) r = sub;
    }
    // A stream without child elements consists of the one struct its type attribute names. With
    // children, that attribute must be present but is not used for the layout.
    if (!any) r = b.addToStream(type, stream->tree);
    // Leaves before the layout is set and ADTF_FinishStream is called, unlike the other expansion
    // errors.
    if (b.tooLarge) return -1;
    stream->dynamic = r < 0 ? ADTF_LayoutErrors : r > 0 ? ADTF_LayoutDynamic : ADTF_LayoutFixed;
    return ADTF_FinishStream(stream);
}

// Returns 1 with name, ddlName and rate stored, 0 if the line is no stream line, and -1 if it is
// one but is refused with a message. The stream is written to only in the first case. Words beyond
// those needed are ignored.
int ADTF_ScanStreamLine(const char *line, const char *key, int lineNo, int withRate, tADTF_Stream *stream)
{
    std::vector<std::string> words;
    // Splits at white space. The cast to unsigned char is needed because isspace is undefined for
    // negative values, which bytes above 127 can be as plain char.
    for (const char *p = line; *p != '\0';) {
        while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) p++;
        const char *b = p;
        while (*p != '\0' && !std::isspace(static_cast<unsigned char>(*p))) p++;
        // Blanks at the end of the line leave p at b, which would otherwise add an empty word and
        // upset the count below.
        if (p > b) words.emplace_back(b, p);
    }
    long rate = 0;
    // With a rate, "Cam CamData 100" has the three words needed; without one, the first two are
    // enough and rate is stored as 0.
    if (words.size() < (withRate ? 3u : 2u)) return 0;
    if (withRate) {
        // the cycles between two sends, a whole number in the readers' one grammar ("1e3",
        // "0x10"); one with a tail or a fraction, or beyond the record, is refused rather than
        // taken as its leading digits or the line passed over; a word leaves the line unscanned
        const int r = iWordWhole(words[2].c_str(), 0, UINT32_MAX, &rate);
        if (r < 0) {
            LogErrF(1, "ADTF: %s, line %d: rate '%s' is %s (0 .. %u)", key, lineNo, words[2].c_str(),
                    r == -2 ? "out of range" : "no whole number of cycles", UINT32_MAX);
            return -1;
        }
        if (r != 1) return 0;
    }
    // The terminating zero needs a byte: a field of 64 holds 63 characters. Both names are checked
    // before either is copied, so snprintf cannot shorten one into a different name.
    if (words[0].size() >= sizeof(stream->name)) {
        LogErrF(1, "ADTF: %s, line %d: stream name longer than %d characters", key, lineNo,
                static_cast<int>(sizeof(stream->name) - 1));
        return -1;
    }
    if (words[1].size() >= sizeof(stream->ddlName)) {
        LogErrF(1, "ADTF: %s, line %d: DDL stream name longer than %d characters", key, lineNo,
                static_cast<int>(sizeof(stream->ddlName) - 1));
        return -1;
    }
    std::snprintf(stream->name, sizeof(stream->name), "%s", words[0].c_str());
    std::snprintf(stream->ddlName, sizeof(stream->ddlName), "%s", words[1].c_str());
    stream->rate = static_cast<uint32_t>(rate);
    return 1;
}
