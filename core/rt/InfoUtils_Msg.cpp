// Named and key values that a front end sets by message (ZID channel 2, tags "ifnval",
// "ifkval", "ifkvalt"): applies them to the parameter-file library, keeps copies of the
// messages until the next test-run start, and exports the values in force into info handles.
#include "core/rt/InfoUtils.h"

#include "core/rt/InfoUtils_Internal.h"
#include "core/rt/Log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int TagSize = 8;      // tag field of a message
constexpr int HeaderSize = 9;   // tag and mode byte
constexpr int KindSize = 2;     // kind in front of a stored block
constexpr int QueueInitial = 9; // first capacity of the stored-message queue
constexpr int KeySize = 64;     // export keys "NamedValues.%d.Value" and the like

struct tNKValueMsg {
    char *Block; // kind (16-bit big-endian), then the message from its mode byte on
    int Size;    // bytes of Block
    int Kind;    // InfoUtils_MsgKind_*
};

tNKValueMsg *NKValueMsgs = nullptr; // oldest first
int nNKValueMsgs = 0;
int maxNKValueMsgs = 0;
int nNKValueBytes = 0;  // bytes of all kept blocks
int NKValueRefused = 0; // a refusal was reported since the queue was last empty

// Walks the zero-terminated fields of the records behind the header; every field must end
// inside the message.
struct tRecordReader {
    const char *Msg;
    int Len;
    int Pos;

    // The next zero-terminated field, or NULL when it does not end inside the message.
    const char *field()
    {
        if (Pos >= Len) return nullptr;
        const char *start = Msg + Pos;
        const void *zero = memchr(start, '\0', (size_t)(Len - Pos));
        if (zero == nullptr) return nullptr;
        Pos = (int)((const char *)zero - Msg) + 1;
        return start;
    }

    // The next byte as a count, or -1 when the message has ended.
    int byte()
    {
        if (Pos >= Len) return -1;
        return (unsigned char)Msg[Pos++];
    }
};

} // namespace

// ---- applying messages ----

int InfoUtils_Set_NValues(const char *msg, int len)
{
    if (msg == nullptr || len < HeaderSize) return 0;
    if (msg[TagSize] == 0) {
        InfoUnsetAllValues();
        InfoClearUnresolved();
    }
    tRecordReader rd{msg, len, HeaderSize};
    int n = 0;
    for (;;) {
        const char *name = rd.field();
        const char *value = name != nullptr ? rd.field() : nullptr;
        if (value == nullptr) break;
        InfoSetValue(name, value);
        n++;
    }
    return n;
}

int InfoUtils_Set_StrKValues(const char *msg, int len)
{
    if (msg == nullptr || len < HeaderSize) return 0;
    if (msg[TagSize] == 0) InfoUnsetAllKeyValues();
    tRecordReader rd{msg, len, HeaderSize};
    int n = 0;
    for (;;) {
        const char *keyName = rd.field();
        const char *value = keyName != nullptr ? rd.field() : nullptr;
        if (value == nullptr) break;
        InfoSetKeyValueStr(keyName, value);
        n++;
    }
    return n;
}

int InfoUtils_Set_TxtKValues(const char *msg, int len)
{
    if (msg == nullptr || len < HeaderSize) return 0;
    tRecordReader rd{msg, len, HeaderSize};
    std::vector<const char *> lines;
    int n = 0;
    for (;;) {
        const char *keyName = rd.field();
        int count = keyName != nullptr ? rd.byte() : -1;
        if (count < 0) break;
        lines.clear();
        for (int i = 0; i < count; ++i) {
            const char *line = rd.field();
            if (line == nullptr) break;
            lines.push_back(line);
        }
        if ((int)lines.size() < count) break;
        lines.push_back(nullptr);
        InfoSetKeyValueTxt(keyName, lines.data());
        n++;
    }
    return n;
}

// ---- stored copies ----

int InfoUtils_Push_NKValueMsg(const char *msg, int len, int kind)
{
    if (msg == nullptr || len < TagSize) return -1;
    const int size = len - TagSize + KindSize;
    if (nNKValueMsgs >= InfoUtils_NKValueMsgs_Max || size > InfoUtils_NKValueMsg_MaxBlock ||
        nNKValueBytes + size > InfoUtils_NKValueMsgs_MaxBytes) {
        if (!NKValueRefused)
            LogWarnF(EC_General,
                     "Named/key value message of %d bytes refused: at most %d messages of %d "
                     "bytes, %d bytes in all, are kept until the next start (%d messages, %d "
                     "bytes kept)",
                     len, (int)InfoUtils_NKValueMsgs_Max, (int)InfoUtils_NKValueMsg_MaxBlock,
                     (int)InfoUtils_NKValueMsgs_MaxBytes, nNKValueMsgs, nNKValueBytes);
        NKValueRefused = 1;
        return -2;
    }
    if (nNKValueMsgs == maxNKValueMsgs) {
        int cap = maxNKValueMsgs > 0 ? maxNKValueMsgs * 2 : QueueInitial;
        auto *q = (tNKValueMsg *)realloc(NKValueMsgs, (size_t)cap * sizeof(tNKValueMsg));
        if (q == nullptr) return -1;
        NKValueMsgs = q;
        maxNKValueMsgs = cap;
    }
    char *block = (char *)malloc((size_t)size);
    if (block == nullptr) return -1;
    block[0] = (char)((kind >> 8) & 0xFF);
    block[1] = (char)(kind & 0xFF);
    memcpy(block + KindSize, msg + TagSize, (size_t)(len - TagSize));
    NKValueMsgs[nNKValueMsgs++] = {block, size, kind};
    nNKValueBytes += size;
    return 0;
}

void *InfoUtils_Pop_NKValueMsg(int *size, int *kind)
{
    if (nNKValueMsgs == 0) {
        NKValueRefused = 0; // the start took them all: a new refusal is worth a warning
        if (size != nullptr) *size = 0;
        if (kind != nullptr) *kind = 0;
        return nullptr;
    }
    tNKValueMsg m = NKValueMsgs[0];
    memmove(NKValueMsgs, NKValueMsgs + 1, (size_t)(nNKValueMsgs - 1) * sizeof(tNKValueMsg));
    nNKValueMsgs--;
    nNKValueBytes -= m.Size;
    if (size != nullptr) *size = m.Size;
    if (kind != nullptr) *kind = m.Kind;
    return m.Block;
}

// ---- export ----

void WriteNamedValues(tInfo *inf)
{
    char key[KeySize];
    int n = InfoGetValueCount();
    InfoSetInt(inf, "NamedValues.Count", n);
    for (int i = 0; i < n; ++i) {
        const char *name = nullptr, *value = nullptr;
        if (InfoGetValueInfo(i, &name, &value) != 0) continue;
        snprintf(key, sizeof key, "NamedValues.%d.Name", i);
        InfoSetStr(inf, key, name);
        snprintf(key, sizeof key, "NamedValues.%d.Value", i);
        InfoSetStr(inf, key, value);
    }
    InfoAddLineBehind(inf, nullptr, "");
}

void WriteKeyValues(tInfo *inf)
{
    char key[KeySize];
    int n = InfoGetKeyValueCount();
    InfoSetInt(inf, "KeyValues.Count", n);
    for (int i = 0; i < n; ++i) {
        const char *keyName = nullptr, *value = nullptr, **txt = nullptr;
        if (InfoGetKeyValueInfo2(i, &keyName, &value, &txt) != 0) continue;
        snprintf(key, sizeof key, "KeyValues.%d.Key", i);
        InfoSetStr(inf, key, keyName);
        snprintf(key, sizeof key, "KeyValues.%d.Type", i);
        InfoSetStr(inf, key, txt != nullptr ? "txt" : "str");
        snprintf(key, sizeof key, "KeyValues.%d.Value", i);
        if (txt != nullptr) {
            InfoSetTxt(inf, key, txt);
            free(txt);
        } else {
            InfoSetStr(inf, key, value);
        }
    }
    InfoAddLineBehind(inf, nullptr, "");
}

// ---- clean-up ----

void InfoUtils_Cleanup()
{
    InfoUtils_ReadCleanup();
    for (int i = 0; i < nNKValueMsgs; ++i) free(NKValueMsgs[i].Block);
    free(NKValueMsgs);
    NKValueMsgs = nullptr;
    nNKValueMsgs = maxNKValueMsgs = nNKValueBytes = NKValueRefused = 0;
}
