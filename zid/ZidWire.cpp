// ZID wire format: message-kind names, tag writers and the bounded tag walker, property sets,
// the announce and broker ident records, and the encoders and decoders of the fixed message
// bodies. Decoders trust nothing: every count and length is checked against the received bytes.
// No state of its own; safe to use from any thread.
#include "zid/ZidWire.h"
#include "zid/Zid.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

// ---- kinds ----

const char *zidStrMsg(unsigned kind)
{
    static const char *const s_names[ZidMsg_nKinds] = {
        "Void",        "Announce",   "BrokerQuery",  "BrokerReply", "Connect",    "Accept",
        "Reject",      "Disconnect", "Subscribe",    "Confirm",     "Ready",      "Data",
        "Repeat",      "Restart",    "Override",     "AppDef",      "Denounce",   "DictDelta",
        "DictAccept",  "BrokerCmd",  "BrokerReply2", "BrokerSvc",   "RemexIdent", "RemexAccept",
        "RemexReject", "RemexOpen",  "RemexClose",   "RemexStatus", "RemexKill",  "Accept2",
        "DictDelta2",  "BigConfig",  "Big",          "Control",     "Skipped",
    };
    return kind < ZidMsg_nKinds ? s_names[kind] : "??? (unknown msg kind)";
}

int zidMsgCheck(const void *msg, int len)
{
    if (!msg || len < ZidMsgHdrSize || zidMsgLength(msg) != uint32_t(len))
        return ZidErr_InvalidParam;
    return 0;
}

int zidHostIsLittleEndian(void)
{
    const uint16_t one = 1;
    uint8_t first;
    memcpy(&first, &one, 1);
    return first == 1;
}

// ---- tags ----

// Writes "name=value" (value already formatted) or only measures it.
static int putTag(char *dst, const char *name, const char *value)
{
    size_t n = strlen(name), v = strlen(value);
    if (dst) {
        memcpy(dst, name, n);
        dst[n] = '=';
        memcpy(dst + n + 1, value, v + 1);
    }
    return int(n + v + 2);
}

int zidTagAddStop(char *dst)
{
    if (dst) memcpy(dst, "$=$", 4);
    return ZidTagStopSize;
}

int zidTagAddString(char *dst, const char *name, const char *text)
{
    return putTag(dst, name, text ? text : "");
}

int zidTagAddLong(char *dst, const char *name, int32_t value)
{
    char v[16];
    snprintf(v, sizeof v, "%d", int(value));
    return putTag(dst, name, v);
}

int zidTagAddULong(char *dst, const char *name, uint32_t value)
{
    char v[16];
    snprintf(v, sizeof v, "%u", unsigned(value));
    return putTag(dst, name, v);
}

int zidTagAddDouble(char *dst, const char *name, double value)
{
    char v[40];
    snprintf(v, sizeof v, "%g", value);
    return putTag(dst, name, v);
}

int zidTagAddProperty(char *dst, const tZidProperty *property)
{
    const char *name = property->name ? property->name : "";
    const char *value = property->value ? property->value : "";
    size_t n = strlen(name), v = strlen(value);
    if (dst) {
        dst[0] = '+';
        memcpy(dst + 1, name, n);
        dst[1 + n] = '\0';
        zidTagSanitize(dst + 1);
        dst[1 + n] = '=';
        memcpy(dst + 2 + n, value, v + 1);
        zidTagSanitize(dst + 2 + n);
    }
    return int(n + v + 3);
}

int zidTagCmp(const char *tag, const char *name)
{
    size_t n = 0;
    while (n < 255 && tag[n] != '\0' && tag[n] != '=') n++;
    int c = strncmp(tag, name, n);
    if (c != 0) return c;
    return name[n] == '\0' ? 0 : -int((unsigned char)name[n]);
}

const char *zidTagValue(const char *tag)
{
    const char *eq = strchr(tag, '=');
    return eq ? eq + 1 : tag + strlen(tag);
}

char *zidTagSanitize(char *text)
{
    for (char *p = text; *p; p++)
        if (*p == '$' || *p == '=') *p = '_';
    return text;
}

int zidTagNext(const char **cursor, const char *end, const char **tag)
{
    const char *p = *cursor;
    if (!p || p >= end) return ZidErr_InvalidParam;
    const char *nul = static_cast<const char *>(memchr(p, '\0', size_t(end - p)));
    if (!nul) return ZidErr_InvalidParam;
    if (strcmp(p, "$=$") == 0) return 0;
    if (!memchr(p, '=', size_t(nul - p))) return ZidErr_InvalidParam;
    *tag = p;
    *cursor = nul + 1;
    return 1;
}

// ---- property sets ----

tZidPropertySet *zidPropertySetCreate(void)
{
    auto *set = static_cast<tZidPropertySet *>(calloc(1, sizeof(tZidPropertySet)));
    if (!set) return nullptr;
    set->items = static_cast<tZidProperty *>(calloc(7, sizeof(tZidProperty)));
    if (!set->items) {
        free(set);
        return nullptr;
    }
    set->capacity = 7;
    return set;
}

void zidPropertySetDestroy(tZidPropertySet *set)
{
    if (!set) return;
    for (int i = 0; i < set->count; i++) {
        free(set->items[i].name);
        free(set->items[i].value);
    }
    free(set->items);
    free(set);
}

tZidProperty *zidPropertyLookup(tZidPropertySet *set, const char *name)
{
    if (!set || !name) return nullptr;
    for (int i = 0; i < set->count; i++)
        if (strcmp(set->items[i].name, name) == 0) return &set->items[i];
    return nullptr;
}

const char *zidPropertyAdd(tZidPropertySet *set, const char *name, const char *value)
{
    if (!set || !name) return nullptr;
    char *v = strdup(value ? value : "");
    if (!v) return nullptr;
    if (tZidProperty *p = zidPropertyLookup(set, name)) {
        free(p->value);
        return p->value = v;
    }
    if (set->count == set->capacity) {
        int cap = set->capacity * 2;
        void *items = realloc(set->items, size_t(cap) * sizeof(tZidProperty));
        if (!items) {
            free(v);
            return nullptr;
        }
        set->items = static_cast<tZidProperty *>(items);
        set->capacity = cap;
    }
    char *n = strdup(name);
    if (!n) {
        free(v);
        return nullptr;
    }
    set->items[set->count++] = {n, v};
    return v;
}

int zidPropertyRemove(tZidPropertySet *set, const char *name)
{
    tZidProperty *p = zidPropertyLookup(set, name);
    if (!p) return -1;
    free(p->name);
    free(p->value);
    *p = set->items[--set->count];
    set->items[set->count] = {nullptr, nullptr};
    return 0;
}

tZidProperty *zidPropertySet2List(const tZidPropertySet *set, int *count)
{
    int n = set ? set->count : 0;
    auto *list = static_cast<tZidProperty *>(calloc(size_t(n) + 1, sizeof(tZidProperty)));
    if (!list) return nullptr;
    for (int i = 0; i < n; i++) {
        list[i].name = strdup(set->items[i].name);
        list[i].value = strdup(set->items[i].value);
        if (!list[i].name || !list[i].value) {
            free(list[i].name);
            free(list[i].value);
            list[i] = {nullptr, nullptr};
            ZidFreePropertyList(list);
            return nullptr;
        }
    }
    if (count) *count = n;
    return list;
}

void ZidFreePropertyList(tZidProperty *list)
{
    if (!list) return;
    for (tZidProperty *p = list; p->name || p->value; p++) {
        free(p->name);
        free(p->value);
    }
    free(list);
}

// ---- announce record ----

// Copies text (cut at a character boundary to fit field bytes with NUL) to dst; returns the
// bytes written, NUL included.
static int putText(uint8_t *dst, const char *text, int field)
{
    char *end = ZID_U8_maxcpy(reinterpret_cast<char *>(dst), text ? text : "", field);
    return int(strlen(end)) + 1;
}

int zidAnnounce2Msg(void *dst, const tZidAnnounce *info)
{
    uint8_t *d = static_cast<uint8_t *>(dst);
    memset(d, 0, ZidAnnounceFixedSize);
    zidPut32(d, info->startTime);
    zidPut16(d + 4, info->nClients);
    zidPut16(d + 6, info->maxClients);
    zidPut16(d + 12, info->port);
    int n = ZidAnnounceFixedSize;
    n += putText(d + n, info->user, sizeof info->user);
    n += putText(d + n, info->host, sizeof info->host);
    n += putText(d + n, info->appClass, sizeof info->appClass);
    n += putText(d + n, info->version, sizeof info->version);
    n += putText(d + n, info->state, sizeof info->state);
    return n;
}

// Takes the terminated text at *p (before end) into field; false when unterminated.
static bool takeText(const uint8_t **p, const uint8_t *end, char *field, int size)
{
    const void *nul = memchr(*p, '\0', size_t(end - *p));
    if (!nul) return false;
    ZID_U8_maxcpy(field, reinterpret_cast<const char *>(*p), size);
    *p = static_cast<const uint8_t *>(nul) + 1;
    return true;
}

int zidMsg2Announce(tZidAnnounce *info, const void *src, int srcLen, uint32_t third)
{
    if (!info || !src || srcLen < ZidAnnounceFixedSize) return ZidErr_InvalidParam;
    const uint8_t *s = static_cast<const uint8_t *>(src);
    const uint8_t *end = s + srcLen;
    tZidAnnounce a{};
    a.startTime = zidGet32(s);
    a.nClients = zidGet16(s + 4);
    a.maxClients = zidGet16(s + 6);
    a.third = third;
    a.port = zidGet16(s + 12);
    const uint8_t *p = s + ZidAnnounceFixedSize;
    if (!takeText(&p, end, a.user, sizeof a.user) || !takeText(&p, end, a.host, sizeof a.host) ||
        !takeText(&p, end, a.appClass, sizeof a.appClass) ||
        !takeText(&p, end, a.version, sizeof a.version) ||
        !takeText(&p, end, a.state, sizeof a.state))
        return ZidErr_InvalidParam;
    if (const char *slash = strrchr(a.host, '/')) {
        char host[sizeof a.host];
        snprintf(host, sizeof host, "%s%s", zidGetClassicHostname(), slash);
        ZID_U8_maxcpy(a.host, host, sizeof a.host);
    }
    *info = a;
    return int(p - s);
}

int zidAnnounceMsg(void *msg, const tZidAnnounce *info, uint32_t pid, double maxFreq,
                   int runsRemote)
{
    char *m = static_cast<char *>(msg);
    zidPut16(m + 16, ZidBrokerMagic);
    zidPut16(m + 18, 0);
    int n = 20 + zidAnnounce2Msg(m + 20, info);
    n += zidTagAddULong(m + n, "PID", pid);
    n += zidTagAddLong(m + n, "VER", ZidProtoVersion);
    n += zidTagAddDouble(m + n, "MAXFREQ", maxFreq);
    if (runsRemote) n += zidTagAddLong(m + n, "RUNSREMOTE", 1);
    n += zidTagAddStop(m + n);
    zidMsgSetHeader(m, ZidMsg_Announce, uint32_t(n));
    return n;
}

// ---- broker ident ----

void zidClearIdent(tZidIdent *ident)
{
    *ident = tZidIdent{};
}

void zidFreeIdent(tZidIdent *ident)
{
    if (!ident) return;
    free(ident->version);
    free(ident->arch);
    free(ident->user);
    free(ident->prog);
    zidClearIdent(ident);
}

static void replaceText(char **field, const char *value)
{
    free(*field);
    *field = strdup(value);
}

int zidMsg2Ident(const void *msg, int len, tZidIdent *ident)
{
    if (!ident) return ZidErr_InvalidParam;
    zidFreeIdent(ident);
    if (!msg || len < ZidMsgHdrSize || zidMsgLength(msg) > uint32_t(len))
        return ZidErr_InvalidParam;
    const char *m = static_cast<const char *>(msg);
    const char *cursor = m + ZidMsgHdrSize, *end = m + zidMsgLength(msg), *tag;
    tZidIdent id{};
    int rc;
    while ((rc = zidTagNext(&cursor, end, &tag)) == 1) {
        const char *v = zidTagValue(tag);
        if (zidTagCmp(tag, "ZIDNUMVER") == 0)
            id.numVersion = atoi(v);
        else if (zidTagCmp(tag, "VER") == 0)
            replaceText(&id.version, v);
        else if (zidTagCmp(tag, "ARCH") == 0)
            replaceText(&id.arch, v);
        else if (zidTagCmp(tag, "USER") == 0)
            replaceText(&id.user, v);
        else if (zidTagCmp(tag, "PROG") == 0)
            replaceText(&id.prog, v);
        else if (zidTagCmp(tag, "START") == 0)
            id.start = strtoull(v, nullptr, 10);
        else if (zidTagCmp(tag, "TIME") == 0)
            id.time = strtoull(v, nullptr, 10);
        else if (zidTagCmp(tag, "PID") == 0)
            id.pid = uint32_t(strtoul(v, nullptr, 10));
    }
    if (rc != 0) {
        zidFreeIdent(&id);
        return ZidErr_InvalidParam;
    }
    *ident = id;
    return 0;
}

// ---- message decoding helpers ----

// A received message of the given kind: len bytes, at least minLen, length field == len.
static bool isMsg(const void *msg, int len, uint32_t kind, int minLen)
{
    return zidMsgCheck(msg, len) == 0 && len >= minLen && zidMsgKind(msg) == kind;
}

// Tags from offset to the message end, or none when the offset is at the end.
static void tagsAt(const void *msg, int len, int offset, const char **tags, int *tagsLen)
{
    if (offset < len) {
        *tags = static_cast<const char *>(msg) + offset;
        *tagsLen = len - offset;
    } else {
        *tags = nullptr;
        *tagsLen = 0;
    }
}

// ---- Connect ----

int zidConnect2Msg(void *msg, int room, int version, uint16_t dataPortNet, uint32_t chanMask,
                   const char *identity, const tZidPropertySet *props)
{
    char *m = static_cast<char *>(msg);
    if (room < 24) return ZidErr_DictOverflow;
    zidPut16(m + 16, uint16_t(version));
    memcpy(m + 18, &dataPortNet, 2);
    zidPut32(m + 20, chanMask);
    int n = 24;
    int need = 0;
    if (identity) need += zidTagAddString(nullptr, "IDENTITY", identity);
    for (int i = 0; props && i < props->count; i++)
        need += zidTagAddProperty(nullptr, &props->items[i]);
    if (need > 0) {
        if (n + need + ZidTagStopSize > room) return ZidErr_DictOverflow;
        if (identity) n += zidTagAddString(m + n, "IDENTITY", identity);
        for (int i = 0; props && i < props->count; i++)
            n += zidTagAddProperty(m + n, &props->items[i]);
        n += zidTagAddStop(m + n);
    }
    zidMsgSetHeader(m, ZidMsg_Connect, uint32_t(n));
    return n;
}

int zidMsg2Connect(tZidConnectMsg *connect, const void *msg, int len)
{
    if (!isMsg(msg, len, ZidMsg_Connect, 24)) return ZidErr_InvalidParam;
    const uint8_t *m = static_cast<const uint8_t *>(msg);
    connect->version = zidGet16(m + 16);
    memcpy(&connect->dataPortNet, m + 18, 2);
    connect->chanMask = zidGet32(m + 20);
    tagsAt(msg, len, 24, &connect->tags, &connect->tagsLen);
    return 0;
}

int zidConnectTags(char **identity, tZidPropertySet *props, const char *tags, int tagsLen)
{
    if (!tags || tagsLen <= 0) return 0;
    const char *cursor = tags, *end = tags + tagsLen, *tag;
    int rc;
    while ((rc = zidTagNext(&cursor, end, &tag)) == 1) {
        if (tag[0] == '+') {
            const char *eq = strchr(tag, '=');
            std::string name(tag + 1, eq);
            if (props && !zidPropertyAdd(props, name.c_str(), eq + 1)) return ZidErr_NoMem;
        } else if (zidTagCmp(tag, "IDENTITY") == 0 && identity) {
            char *id = strdup(zidTagValue(tag));
            if (!id) return ZidErr_NoMem;
            free(*identity);
            *identity = id;
        }
    }
    return rc == 0 ? 0 : ZidErr_InvalidParam;
}

// ---- Accept, Accept2, DictDelta2 ----

void zidAcceptHead2Msg(void *msg, uint32_t chanMask, int nEntries)
{
    uint8_t *m = static_cast<uint8_t *>(msg);
    zidMsgSetHeader(m, ZidMsg_Accept, ZidAcceptHdrSize);
    zidPut32(m + 16, chanMask);
    zidPut16(m + 20, uint16_t(zidHostIsLittleEndian()));
    zidPut16(m + 22, ZidProtoVersion);
    zidPut16(m + 24, uint16_t(nEntries));
}

int zidAccept2Head2Msg(void *msg, uint32_t chanMask, uint32_t nRecords, uint32_t zlen)
{
    uint8_t *m = static_cast<uint8_t *>(msg);
    int n = int(ZidAccept2HdrSize + zlen);
    zidMsgSetHeader(m, ZidMsg_Accept2, uint32_t(n));
    zidPut32(m + 16, chanMask);
    m[20] = uint8_t(zidHostIsLittleEndian());
    m[21] = 0;
    zidPut16(m + 22, ZidProtoVersion);
    zidPut32(m + 24, nRecords);
    zidPut32(m + 28, zlen);
    zidPut32(m + 32, 0);
    return n;
}

int zidDictDelta2Head2Msg(void *msg, uint32_t nRecords, uint32_t zlen)
{
    uint8_t *m = static_cast<uint8_t *>(msg);
    int n = int(ZidDictDelta2HdrSize + zlen);
    zidMsgSetHeader(m, ZidMsg_DictDelta2, uint32_t(n));
    zidPut32(m + 16, nRecords);
    zidPut32(m + 20, zlen);
    zidPut32(m + 24, 0);
    return n;
}

int zidMsg2Accept(tZidAcceptMsg *accept, const void *msg, int len)
{
    const uint8_t *m = static_cast<const uint8_t *>(msg);
    if (isMsg(msg, len, ZidMsg_Accept, ZidAcceptHdrSize)) {
        accept->chanMask = zidGet32(m + 16);
        accept->littleEndian = zidGet16(m + 20) == 1;
        accept->version = zidGet16(m + 22);
        accept->nEntries = zidGet16(m + 24);
        accept->data = m + ZidAcceptHdrSize;
        accept->dataLen = len - ZidAcceptHdrSize;
        accept->zlib = 0;
        return 0;
    }
    if (isMsg(msg, len, ZidMsg_Accept2, ZidAccept2HdrSize)) {
        uint32_t zlen = zidGet32(m + 28);
        if (zlen != uint32_t(len - ZidAccept2HdrSize)) return ZidErr_InvalidParam;
        accept->chanMask = zidGet32(m + 16);
        accept->littleEndian = m[20] == 1;
        accept->version = zidGet16(m + 22);
        accept->nEntries = zidGet32(m + 24);
        accept->data = m + ZidAccept2HdrSize;
        accept->dataLen = int(zlen);
        accept->zlib = 1;
        return 0;
    }
    return ZidErr_InvalidParam;
}

int zidMsg2DictDelta2(uint32_t *nRecords, const uint8_t **data, int *dataLen, const void *msg,
                      int len)
{
    if (!isMsg(msg, len, ZidMsg_DictDelta2, ZidDictDelta2HdrSize)) return ZidErr_InvalidParam;
    const uint8_t *m = static_cast<const uint8_t *>(msg);
    uint32_t zlen = zidGet32(m + 20);
    if (zlen != uint32_t(len - ZidDictDelta2HdrSize)) return ZidErr_InvalidParam;
    *nRecords = zidGet32(m + 16);
    *data = m + ZidDictDelta2HdrSize;
    *dataLen = int(zlen);
    return 0;
}

// ---- Reject, Disconnect ----

int zidReject2Msg(void *msg)
{
    zidMsgSetHeader(msg, ZidMsg_Reject, ZidMsgHdrSize);
    return ZidMsgHdrSize;
}

int zidDisconnect2Msg(void *msg, const char *reason)
{
    uint8_t *m = static_cast<uint8_t *>(msg);
    zidMsgSetHeader(m, ZidMsg_Disconnect, ZidDisconnectSize);
    memset(m + 16, 0, ZidDisconnectSize - 16);
    ZID_U8_maxcpy(reinterpret_cast<char *>(m + 16), reason ? reason : "",
                  ZidDisconnectMaxReason + 1);
    return ZidDisconnectSize;
}

int zidMsg2Disconnect(char reason[64], const void *msg, int len)
{
    if (!isMsg(msg, len, ZidMsg_Disconnect, ZidMsgHdrSize)) return ZidErr_InvalidParam;
    const char *text = static_cast<const char *>(msg) + 16;
    int n = len - 16;
    int k = 0;
    while (k < n && k < ZidDisconnectMaxReason && text[k] != '\0') k++;
    memcpy(reason, text, size_t(k));
    reason[k] = '\0';
    reason[ZID_U8_fix_maxlen(reason, k, k)] = '\0';
    return 0;
}

// ---- Subscribe ----

void zidSubscribeHead2Msg(void *msg, int period_ms, int queueLen)
{
    uint8_t *m = static_cast<uint8_t *>(msg);
    zidMsgSetHeader(m, ZidMsg_Subscribe, 22);
    zidPut16(m + 16, uint16_t(period_ms));
    zidPut16(m + 18, uint16_t(queueLen));
}

int zidMsg2Subscribe(tZidSubscribeMsg *subscribe, const void *msg, int len, int clientVersion)
{
    if (!isMsg(msg, len, ZidMsg_Subscribe, 22)) return ZidErr_InvalidParam;
    const uint8_t *m = static_cast<const uint8_t *>(msg);
    int n = zidGet16(m + 20);
    int wide = clientVersion >= 120;
    long end = wide ? 24 + 4L * n : 22 + 2L * n;
    if (end > len) return ZidErr_InvalidParam;
    subscribe->period_ms = zidGet16(m + 16);
    subscribe->queueLen = zidGet16(m + 18);
    subscribe->n = n;
    subscribe->wide = wide;
    subscribe->indices = m + (wide ? 24 : 22);
    // Tags follow behind the indices; the narrow form leaves four bytes before them.
    long tagsAtOffset = wide ? end : end + 4;
    tagsAt(msg, len, int(std::min<long>(tagsAtOffset, len)), &subscribe->tags, &subscribe->tagsLen);
    return 0;
}

uint32_t zidSubscribeIndex(const tZidSubscribeMsg *subscribe, int i)
{
    return subscribe->wide ? zidGet32(subscribe->indices + 4 * i)
                           : zidGet16(subscribe->indices + 2 * i);
}

int zidSubscribeTags(double *frequency, int *useAppTime, const char *tags, int tagsLen)
{
    if (frequency) *frequency = 0;
    if (useAppTime) *useAppTime = 0;
    if (!tags || tagsLen <= 0) return 0;
    const char *cursor = tags, *end = tags + tagsLen, *tag;
    int rc;
    while ((rc = zidTagNext(&cursor, end, &tag)) == 1) {
        if (zidTagCmp(tag, "FREQUENCY") == 0 && frequency)
            *frequency = strtod(zidTagValue(tag), nullptr);
        else if (zidTagCmp(tag, "USEAPPTIME") == 0 && useAppTime)
            *useAppTime = atoi(zidTagValue(tag));
    }
    return rc == 0 ? 0 : ZidErr_InvalidParam;
}

// ---- Confirm, Ready, Data, Repeat ----

int zidConfirm2Msg(void *msg, int queueLen, int restartId, int dataPort)
{
    char *m = static_cast<char *>(msg);
    zidPut16(m + 16, uint16_t(queueLen));
    zidPut16(m + 18, 0);
    int n = 20;
    n += zidTagAddLong(m + n, "RESTARTID", restartId);
    if (dataPort >= 0) n += zidTagAddLong(m + n, "DATAPORT", dataPort);
    n += zidTagAddStop(m + n);
    zidMsgSetHeader(m, ZidMsg_Confirm, uint32_t(n));
    return n;
}

int zidMsg2Confirm(int *queueLen, int *restartId, int *dataPort, const void *msg, int len)
{
    if (!isMsg(msg, len, ZidMsg_Confirm, 20)) return ZidErr_InvalidParam;
    const char *m = static_cast<const char *>(msg);
    *queueLen = zidGet16(m + 16);
    *restartId = -1;
    *dataPort = -1;
    const char *cursor = m + 20, *end = m + len, *tag;
    int rc;
    while ((rc = zidTagNext(&cursor, end, &tag)) == 1) {
        if (zidTagCmp(tag, "RESTARTID") == 0)
            *restartId = atoi(zidTagValue(tag));
        else if (zidTagCmp(tag, "DATAPORT") == 0)
            *dataPort = atoi(zidTagValue(tag));
    }
    return rc == 0 ? 0 : ZidErr_InvalidParam;
}

int zidReady2Msg(void *msg, uint32_t firstSeq)
{
    zidMsgSetHeader(msg, ZidMsg_Ready, 20);
    zidPut32(static_cast<uint8_t *>(msg) + 16, firstSeq);
    return 20;
}

int zidMsg2Ready(uint32_t *firstSeq, const void *msg, int len)
{
    if (!isMsg(msg, len, ZidMsg_Ready, 20)) return ZidErr_InvalidParam;
    *firstSeq = zidGet32(static_cast<const uint8_t *>(msg) + 16);
    return 0;
}

void zidDataHead2Msg(void *msg, int length, uint32_t seq, int restartId, int subsId)
{
    uint8_t *m = static_cast<uint8_t *>(msg);
    zidMsgSetHeader(m, ZidMsg_Data, uint32_t(length));
    zidPut32(m + 16, seq);
    m[20] = uint8_t(restartId);
    m[21] = uint8_t(subsId);
    m[22] = m[23] = 0;
}

int zidMsg2DataHead(uint32_t *seq, int *restartId, int *subsId, const void *msg, int len)
{
    if (!isMsg(msg, len, ZidMsg_Data, ZidDataHdrSize)) return ZidErr_InvalidParam;
    const uint8_t *m = static_cast<const uint8_t *>(msg);
    *seq = zidGet32(m + 16);
    *restartId = m[20];
    *subsId = m[21];
    return 0;
}

int zidRepeat2Msg(void *msg, int room, int n, const uint32_t *seqs)
{
    if (n < 0 || 20 + 4L * n > room) return ZidErr_DictOverflow;
    uint8_t *m = static_cast<uint8_t *>(msg);
    int len = 20 + 4 * n;
    zidMsgSetHeader(m, ZidMsg_Repeat, uint32_t(len));
    zidPut32(m + 16, uint32_t(n));
    memcpy(m + 20, seqs, 4 * size_t(n));
    return len;
}

int zidMsg2Repeat(int *n, const uint8_t **seqs, const void *msg, int len)
{
    if (!isMsg(msg, len, ZidMsg_Repeat, 20)) return ZidErr_InvalidParam;
    const uint8_t *m = static_cast<const uint8_t *>(msg);
    uint32_t count = zidGet32(m + 16);
    if (count > uint32_t(len - 20) / 4) return ZidErr_InvalidParam;
    *n = int(count);
    *seqs = m + 20;
    return 0;
}

uint32_t zidRepeatSeq(const uint8_t *seqs, int i)
{
    uint32_t v;
    memcpy(&v, seqs + 4 * i, 4);
    return v;
}

// ---- AppDef, Denounce, DictAccept, BigConfig, Big ----

int zidAppMsgHead2Msg(void *msg, uint32_t serial, int channel, int payloadLen)
{
    uint8_t *m = static_cast<uint8_t *>(msg);
    int len = ZidAppHdrSize + payloadLen;
    zidMsgSetHeader(m, ZidMsg_AppDef, uint32_t(len));
    zidPut32(m + 16, serial);
    zidPut16(m + 20, uint16_t(channel));
    return len;
}

int zidMsg2AppMsg(uint32_t *serial, int *channel, const uint8_t **payload, int *payloadLen,
                  const void *msg, int len)
{
    if (!isMsg(msg, len, ZidMsg_AppDef, ZidAppHdrSize)) return ZidErr_InvalidParam;
    const uint8_t *m = static_cast<const uint8_t *>(msg);
    *serial = zidGet32(m + 16);
    *channel = zidGet16(m + 20);
    *payload = m + ZidAppHdrSize;
    *payloadLen = len - ZidAppHdrSize;
    return 0;
}

int zidDenounce2Msg(void *msg, int port)
{
    uint8_t *m = static_cast<uint8_t *>(msg);
    zidMsgSetHeader(m, ZidMsg_Denounce, 20);
    zidPut16(m + 16, ZidBrokerMagic);
    zidPut16(m + 18, uint16_t(port));
    return 20;
}

int zidMsg2Denounce(int *port, const void *msg, int len)
{
    if (!isMsg(msg, len, ZidMsg_Denounce, 20)) return ZidErr_InvalidParam;
    *port = zidGet16(static_cast<const uint8_t *>(msg) + 18);
    return 0;
}

int zidDictAccept2Msg(void *msg, int subsCounter)
{
    zidMsgSetHeader(msg, ZidMsg_DictAccept, 18);
    zidPut16(static_cast<uint8_t *>(msg) + 16, uint16_t(subsCounter));
    return 18;
}

int zidMsg2DictAccept(int *subsCounter, const void *msg, int len)
{
    if (!isMsg(msg, len, ZidMsg_DictAccept, 18)) return ZidErr_InvalidParam;
    *subsCounter = zidGet16(static_cast<const uint8_t *>(msg) + 16);
    return 0;
}

int zidBigConfig2Msg(void *msg, int bigId, uint32_t maxSize)
{
    uint8_t *m = static_cast<uint8_t *>(msg);
    zidMsgSetHeader(m, ZidMsg_BigConfig, 24);
    zidPut16(m + 16, uint16_t(bigId));
    zidPut16(m + 18, 0);
    zidPut32(m + 20, maxSize);
    return 24;
}

int zidMsg2BigConfig(int *bigId, uint32_t *maxSize, const void *msg, int len)
{
    if (!isMsg(msg, len, ZidMsg_BigConfig, 24)) return ZidErr_InvalidParam;
    const uint8_t *m = static_cast<const uint8_t *>(msg);
    *bigId = zidGet16(m + 16);
    *maxSize = zidGet32(m + 20);
    return 0;
}

int zidBigHead2Msg(void *msg, uint32_t serial, int channel, int bigId, int payloadLen)
{
    uint8_t *m = static_cast<uint8_t *>(msg);
    int len = ZidBigHdrSize + payloadLen;
    zidMsgSetHeader(m, ZidMsg_Big, uint32_t(len));
    zidPut32(m + 16, serial);
    zidPut16(m + 20, uint16_t(channel));
    zidPut16(m + 22, uint16_t(bigId));
    zidPut32(m + 24, 0);
    return len;
}

int zidMsg2Big(uint32_t *serial, int *channel, int *bigId, const uint8_t **payload, int *payloadLen,
               const void *msg, int len)
{
    if (!isMsg(msg, len, ZidMsg_Big, ZidBigHdrSize)) return ZidErr_InvalidParam;
    const uint8_t *m = static_cast<const uint8_t *>(msg);
    *serial = zidGet32(m + 16);
    *channel = zidGet16(m + 20);
    *bigId = zidGet16(m + 22);
    *payload = m + ZidBigHdrSize;
    *payloadLen = len - ZidBigHdrSize;
    return 0;
}

int zidMsg2BrokerCmd(char cmd[128], const void *msg, int len)
{
    if (!isMsg(msg, len, ZidMsg_BrokerCmd, 20)) return ZidErr_InvalidParam;
    const char *m = static_cast<const char *>(msg);
    if (zidGet16(m + 16) != ZidBrokerMagic) return ZidErr_InvalidParam;
    cmd[0] = '\0';
    const char *cursor = m + 20, *end = m + len, *tag;
    int rc;
    while ((rc = zidTagNext(&cursor, end, &tag)) == 1)
        if (zidTagCmp(tag, "CMD") == 0) zidStringCopy(cmd, 128, zidTagValue(tag));
    return rc == 0 && cmd[0] != '\0' ? 0 : ZidErr_InvalidParam;
}
