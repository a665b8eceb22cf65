// ADTF stream transport without the sockets: headers written and read little-endian, payloads
// and samples cut into messages of at most 65000 bytes, fragments collected per sample, and a
// TCP byte stream cut into messages again after garbage or an impossible header. Main thread;
// nothing here allocates.
#include "cosim/adtf/ADTF_Stream.h"

#include "core/rt/Log.h"
#include "core/rt/Log_Peer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

tLogPeerFaults Unowned; // the faults of a link or an assembly that was given no record

// One fault of kind (a constant text) sent by peer: warned the first time from that peer, then
// counted, outside the log's warning limit.
void __attribute__((format(printf, 5, 6)))
peerFault(tLogPeerFaults *f, unsigned errClass, const char *peer, const char *kind, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    LogPeerFaultV(f != nullptr ? f : &Unowned, errClass, peer, kind, fmt, ap);
    va_end(ap);
}

// The kinds of ADTF_Fault..., as the count at the end of a run names them.
const char *faultKind(int fault)
{
    switch (fault) {
    case ADTF_FaultHeader: return "message shorter than its header says";
    case ADTF_FaultFragment: return "fragment index beyond its count";
    case ADTF_FaultCount: return "fragment count other than the stream's";
    case ADTF_FaultTotal: return "total other than the stream's";
    case ADTF_FaultLength: return "fragment length other than the stream's";
    case ADTF_FaultData: return "array lengths the stream cannot take";
    case ADTF_FaultForeign: return "datagram of another sender";
    default: return "message not taken";
    }
}

void put32(unsigned char *p, uint32_t v)
{
    // Shifting instead of copying keeps the byte order apart from the host's: 0x01020304 is
    // written as 04 03 02 01.
    for (int i = 0; i < 4; i++) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint32_t get32(const unsigned char *p)
{
    // Each byte is widened to uint32_t before its shift; as a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void putHeader(unsigned char *buf, const char *id, int64_t ts, uint32_t length, uint32_t total, int fragment,
               int fragments)
{
    // Zeroing the whole header first gives the bytes not set below a fixed value and ends the ID,
    // which is copied without its terminator. The caller must have checked that the ID is shorter
    // than ADTF_IdSize.
    std::memset(buf, 0, ADTF_HeaderSize);
    put32(buf, ADTF_Magic);
    buf[4] = 0x01;
    buf[5] = 0xFF;
    buf[6] = 0x01;
    uint64_t u = static_cast<uint64_t>(ts);
    for (int i = 0; i < 8; i++) buf[9 + i] = static_cast<unsigned char>(u >> (8 * i));
    put32(buf + 17, length);
    std::memcpy(buf + 32, id, std::strlen(id));
    put32(buf + 162, total);
    buf[166] = static_cast<unsigned char>(fragment);
    buf[167] = static_cast<unsigned char>(fragments);
}

bool magicAt(const unsigned char *p)
{
    return get32(p) == ADTF_Magic;
}

// Drops the first n bytes of the assembly buffer: warned about the first time, counted always.
void drop(tADTF_TcpAsm *a, uint32_t n)
{
    peerFault(a->peerFaults, 0, a->peer, "bytes before a message", "Discarding %lld bytes", static_cast<long long>(n));
    a->nDiscards++;
    a->nDiscardedBytes += n;
    // The bytes kept move within the same buffer and may overlap their old place, so memmove is
    // needed. n must not exceed fill.
    std::memmove(a->buf, a->buf + n, a->fill - n);
    a->fill -= n;
    // What now stands at the front has not been judged yet; msgLen 0 makes ADTF_TcpScan examine it
    // as a new header.
    a->msgLen = 0;
}

// Drops the bytes before the next magic after position 0; with none, all but the last 4 bytes
// (they may begin one).
void resync(tADTF_TcpAsm *a)
{
    // The search begins at 1, so a magic at position 0 whose header was refused is dropped too. At
    // least one byte goes each time, and that keeps the receive loop from judging the same header
    // for ever.
    uint32_t p = 1;
    while (p + 4 < a->fill && !magicAt(a->buf + p)) p++;
    drop(a, p + 4 < a->fill ? p : a->fill - 4);
}

} // namespace

int ADTF_MsgCount(uint32_t size)
{
    // The division rounds up: exactly ADTF_FragPayload bytes make one message, one byte more makes
    // two. An empty payload still needs one message to carry its header.
    uint32_t n = size == 0 ? 1 : (size + ADTF_FragPayload - 1) / ADTF_FragPayload;
    // The count and the index each have one byte in the header, so 255 messages are the most it
    // can express.
    return n > 255 ? -1 : static_cast<int>(n);
}

int ADTF_MsgBuild(unsigned char *buf, const char *id, int64_t timeStamp, const void *payload, uint32_t size, int i)
{
    int n = ADTF_MsgCount(size);
    if (n < 0 || i < 0 || i >= n || std::strlen(id) >= ADTF_IdSize) return -1;
    // Every message but the last is full and the last takes the rest: with ADTF_FragPayload + 10
    // bytes, message 0 is full and message 1 has 10.
    uint32_t len = i < n - 1 ? static_cast<uint32_t>(ADTF_FragPayload) : size - ADTF_FragPayload * static_cast<uint32_t>(n - 1);
    putHeader(buf, id, timeStamp, len, size, i, n);
    if (payload != nullptr && len > 0)
        std::memcpy(buf + ADTF_HeaderSize, static_cast<const unsigned char *>(payload) + ADTF_FragPayload * i, len);
    else
        std::memset(buf + ADTF_HeaderSize, 0, len);
    return ADTF_HeaderSize + static_cast<int>(len);
}

int ADTF_MsgBuildStream(unsigned char *buf, const tADTF_Stream *stream, int64_t timeStamp, int i)
{
    // The sizes are not computed here as in ADTF_MsgBuild but taken from the stream, so fragSize,
    // serSize and nFragments must fit its present data before the call.
    if (i < 0 || i >= stream->nFragments || std::strlen(stream->name) >= ADTF_IdSize) return -1;
    putHeader(buf, stream->name, timeStamp, stream->fragSize[i], stream->serSize, i, stream->nFragments);
    // The header is already in buf when the serialization fails; after -1 the buffer holds no
    // message to send.
    if (ADTF_serialize(buf + ADTF_HeaderSize, stream, i) != 0) return -1;
    return ADTF_HeaderSize + static_cast<int>(stream->fragSize[i]);
}

int ADTF_MsgParse(const unsigned char *buf, uint32_t n, tADTF_MsgHeader *hdr)
{
    // Fault and ID are set before any check, so a datagram too short for a header leaves an empty
    // ID, which ADTF_LinkRefuse reads as no name to report.
    hdr->fault = ADTF_FaultNone;
    hdr->id[0] = '\0';
    if (n < ADTF_HeaderSize) {
        hdr->fault = ADTF_FaultHeader;
        std::snprintf(hdr->faultText, sizeof hdr->faultText,
                      "%u bytes, shorter than its %d-byte header", n,
                      static_cast<int>(ADTF_HeaderSize));
        return -1;
    }
    hdr->magic = get32(buf);
    uint64_t u = 0;
    for (int i = 0; i < 8; i++) u |= static_cast<uint64_t>(buf[9 + i]) << (8 * i);
    hdr->timeStamp = static_cast<int64_t>(u);
    hdr->length = get32(buf + 17);
    std::memcpy(hdr->id, buf + 32, ADTF_IdSize);
    // The sender may fill the whole ID field without a terminator; this extra zero ends the string
    // for the comparisons that follow.
    hdr->id[ADTF_IdSize] = '\0';
    hdr->total = get32(buf + 162);
    hdr->fragment = buf[166];
    hdr->fragments = buf[167];
    // n is at least the header size here, so the subtraction cannot wrap. Bytes beyond the
    // announced length are accepted and ignored.
    if (hdr->length > ADTF_FragPayload || n - ADTF_HeaderSize < hdr->length) {
        hdr->fault = ADTF_FaultHeader;
        std::snprintf(hdr->faultText, sizeof hdr->faultText,
                      "its header announces %u payload bytes, %u came", hdr->length,
                      n - ADTF_HeaderSize);
        return -1;
    }
    if (hdr->fragments == 0 || hdr->fragment >= hdr->fragments) {
        hdr->fault = ADTF_FaultFragment;
        std::snprintf(hdr->faultText, sizeof hdr->faultText, "fragment %u of %u", hdr->fragment,
                      hdr->fragments);
        return -1;
    }
    // Another magic is no refusal: the header is filled in as usual and 1 tells the caller about
    // it.
    return hdr->magic == ADTF_Magic ? 0 : 1;
}

// Changes nothing in the stream, so ADTF_StreamTakeFragment asks it for the verdict alone, with no
// text, and ADTF_LinkHandle asks again for the words of the log line.
int ADTF_FragmentFault(const tADTF_Stream *stream, const tADTF_MsgHeader *hdr, char *text,
                       unsigned cap)
{
    const int k = hdr->fragment;
    auto fault = [&](int f, const char *fmt, auto... args) {
        if (text != nullptr) std::snprintf(text, cap, fmt, args...);
        return f;
    };
    if (k >= hdr->fragments)
        return fault(ADTF_FaultFragment, "fragment %d of %u", k, hdr->fragments);
    if (stream->dynamic == ADTF_LayoutFixed) {
        // A fixed layout knows every size: a peer's header must agree with it.
        if (hdr->fragments != stream->nFragments)
            return fault(ADTF_FaultCount, "%u fragments, the stream has %u", hdr->fragments,
                         stream->nFragments);
        if (hdr->total != stream->serSize)
            return fault(ADTF_FaultTotal, "a total of %u bytes, the stream has %u", hdr->total,
                         stream->serSize);
        // The count was found equal above, so k lies below nFragments and is a valid index of
        // fragSize.
        if (hdr->length != stream->fragSize[k])
            return fault(ADTF_FaultLength, "fragment %d of %u bytes, the stream's has %u", k,
                         hdr->length, stream->fragSize[k]);
        return ADTF_FaultNone;
    }
    if (hdr->fragments > ADTF_MaxFragments)
        return fault(ADTF_FaultCount, "%u fragments, a stream has at most %d", hdr->fragments,
                     static_cast<int>(ADTF_MaxFragments));
    if (hdr->total > ADTF_MaxStreamSize)
        return fault(ADTF_FaultTotal, "a total of %u bytes, a stream has at most %d", hdr->total,
                     static_cast<int>(ADTF_MaxStreamSize));
    // In a stream that is not of fixed layout the number of fragments can differ from sample to
    // sample, so the index is held against the count the stream has at this moment.
    if (k >= stream->nFragments)
        return fault(ADTF_FaultFragment, "fragment %d, the stream has %u now", k,
                     stream->nFragments);
    return ADTF_FaultNone;
}

// Collects the fragments of one sample, in whatever order they come, under a common time stamp.
// Returns 2 when the sample is complete, 1 when parts are still missing, 0 for a late fragment and
// -1 for a refused one.
int ADTF_StreamTakeFragment(tADTF_Stream *stream, const tADTF_MsgHeader *hdr,
                            const unsigned char *payload)
{
    const int k = hdr->fragment;
    if (ADTF_FragmentFault(stream, hdr, nullptr, 0) != ADTF_FaultNone) return -1;
    const uint64_t ts = static_cast<uint64_t>(hdr->timeStamp);
    if (ts < stream->lastTS) return 0; // a late fragment of an earlier sample
    // A newer time stamp starts a new sample at once. Parts of an unfinished older one are given
    // up, as the bits are cleared and its late fragments are turned away above.
    if (ts > stream->lastTS) {
        stream->fragReceived = 0;
        stream->lastTS = ts;
        stream->status = ADTF_StreamFilling;
    }
    if (ADTF_deserialize(payload, hdr->length, stream, k) != 0) return -1;
    // The bit is set only after the payload was taken, so a refused fragment cannot help to
    // complete the sample. A repeated one sets the same bit again and does no harm to the count.
    stream->fragReceived |= static_cast<uint8_t>(1u << k);
    // For 3 fragments the mask is 7. Fragments 0 and 2 give 5, not complete; fragment 1 makes it
    // 7. It is formed after the deserialization, from the count valid then.
    const uint8_t all = static_cast<uint8_t>((1u << stream->nFragments) - 1u);
    if ((stream->fragReceived & all) == all) {
        stream->status = ADTF_StreamComplete;
        return 2;
    }
    return 1;
}

uint32_t ADTF_TcpWant(const tADTF_TcpAsm *a)
{
    // Header first, then exactly the payload it announced. By these two steps the assembly never
    // holds bytes of a following message.
    if (a->fill < ADTF_HeaderSize) return ADTF_HeaderSize - a->fill;
    return ADTF_HeaderSize + a->msgLen - a->fill;
}

int ADTF_TcpScan(tADTF_TcpAsm *a)
{
    if (a->fill < ADTF_HeaderSize) return 0;
    // ADTF_TcpWant stops at the end of the header, so each header is seen once at exactly this
    // fill, before payload is added. A message without payload keeps msgLen 0 and is complete
    // right here.
    if (a->msgLen == 0 && a->fill == ADTF_HeaderSize) {
        if (!magicAt(a->buf)) {
            resync(a);
            return 0;
        }
        uint32_t length = get32(a->buf + 17);
        if (length > ADTF_FragPayload) {
            // More than any message holds: not a header, whatever its first bytes say.
            peerFault(a->peerFaults, 0, a->peer, "header announcing more than a message holds",
                      "ADTF: Message length %u beyond %d bytes, header dropped", length, ADTF_FragPayload);
            a->nBadHeaders++;
            resync(a);
            return 0;
        }
        a->msgLen = length;
    }
    uint32_t whole = ADTF_HeaderSize + a->msgLen;
    return a->fill >= whole ? static_cast<int>(whole) : 0;
}

void ADTF_TcpConsume(tADTF_TcpAsm *a)
{
    // Emptying the buffer loses nothing, since it held this one message only. Until this call
    // ADTF_TcpScan reports the same message again.
    a->fill = 0;
    a->msgLen = 0;
}

void ADTF_TcpReport(tADTF_TcpAsm *a, const char *peer)
{
    if (a->nDiscards > 0)
        Log("ADTF: %llu bytes dropped from the byte stream of %s (%u drops, %u of them at a "
            "header announcing more than a message holds)\n",
            static_cast<unsigned long long>(a->nDiscardedBytes), peer, a->nDiscards,
            a->nBadHeaders);
    // Counting starts afresh, so the next report covers only what is dropped after this one.
    a->nDiscards = a->nBadHeaders = 0;
    a->nDiscardedBytes = 0;
}

int ADTF_LinkHandle(tADTF_Link *link, const tADTF_MsgHeader *hdr, int wrongMagic, const unsigned char *payload,
                    double now)
{
    if (wrongMagic) LogErrF(2, "ADTF: Wrong Byte-Order, byte swapping is not supported!");
    // now is in seconds and the time stamps are in microseconds: 2.5 becomes 2500000.
    const int64_t wc = static_cast<int64_t>(1e6 * now);
    // An offset of 0 stands for not yet known, so the first message sets it; the confirmation of
    // the subscription sets it anew below.
    if (link->timeOffset == 0) link->timeOffset = hdr->timeStamp - wc;
    link->lastRecvTS = hdr->timeStamp;
    link->lastRecvWC = now;
    const bool isSync = link->syncStreamIn != nullptr && std::strcmp(hdr->id, link->syncStreamIn) == 0;
    if (isSync && link->syncMode == ADTF_SyncCycles) link->syncCycleCount = 0;
    if (isSync && link->syncMode == ADTF_SyncCount) link->syncCountIn += 1;

    // The protocol's ids are compared on their own bytes only.
    if (std::memcmp(hdr->id, "subscribed", 10) == 0) {
        // Only the answer to a pending subscription changes the state; a repeated "subscribed"
        // later on leaves state and time offset alone.
        if (link->state == ADTF_SubscribeSent) {
            link->subscribedWC = now;
            link->state = ADTF_Subscribed;
            link->timeOffset = hdr->timeStamp - wc;
        }
        return ADTF_ReplyNone;
    }
    if (link->state == ADTF_UnsubscribeSent) {
        if (std::memcmp(hdr->id, "unsubscribed", 12) == 0) link->state = ADTF_Unsubscribed;
    } else if (link->state == ADTF_Subscribed) {
        if (std::memcmp(hdr->id, "plugin_version", 14) == 0) {
            int32_t v = 0;
            // Both lengths are checked before the four bytes are read. A shorter message leaves
            // version 0, which is ignored like any other version that does not fit.
            if (hdr->total >= 4 && hdr->length >= 4) {
                uint32_t u = static_cast<uint32_t>(payload[0]) | static_cast<uint32_t>(payload[1]) << 8 |
                             static_cast<uint32_t>(payload[2]) << 16 | static_cast<uint32_t>(payload[3]) << 24;
                v = static_cast<int32_t>(u);
            }
            link->pluginVersion = v;
            // Two decimal digits each for minor and patch: 10105 is 1.1.5 and gets the reply,
            // 10203 is 1.2.3 and is ignored. The state stays ADTF_Subscribed in both cases.
            const int major = v / 10000, minor = v / 100 % 100, patch = v % 100;
            if (major == 1 && minor == 1) return ADTF_ReplyVersion;
            peerFault(link->peerFaults, 1, link->peer, "plug-in of another version",
                      "ADTF: Ignoring plugin with version %hhd.%hhd.%hhd", static_cast<signed char>(major),
                      static_cast<signed char>(minor), static_cast<signed char>(patch));
        } else if (now > link->subscribedWC + link->versionTimeout) {
            LogErrF(1, "ADTF: Protocol error. Failed to identify ADTF-3 plug-in.");
        }
    } else if (link->state == ADTF_Connected) {
        for (int i = 0; i < link->nStreamsIn; i++) {
            tADTF_Stream *s = &link->streamsIn[i];
            if (std::strcmp(hdr->id, s->name) != 0) continue;
            // Only a negative result is a fault; a late fragment gives 0 and passes without a
            // word.
            if (ADTF_StreamTakeFragment(s, hdr, payload) < 0) {
                char why[96];
                int f = ADTF_FragmentFault(s, hdr, why, sizeof why);
                // When the header agrees with the stream, the refusal came from ADTF_deserialize,
                // so the payload itself did not fit.
                if (f == ADTF_FaultNone) {
                    f = ADTF_FaultData;
                    std::snprintf(why, sizeof why, "array lengths beyond what the stream takes");
                }
                ADTF_LinkRefuse(link, f, hdr->id, why);
            }
            return ADTF_ReplyNone;
        }
        peerFault(link->peerFaults, 0, link->peer, "message of an unknown ID", "ADTF: Ignoring message with ID '%s'",
                  hdr->id);
    }
    return ADTF_ReplyNone;
}

void ADTF_LinkRefuse(tADTF_Link *link, int fault, const char *id, const char *why)
{
    // Each refusal is counted here, whether or not the log still prints it. The numbers of the
    // single case go into the message text, while the kind stays a constant text, so that equal
    // faults of a peer are counted together.
    link->nRefused++;
    const char *peer = link->peer != nullptr && link->peer[0] != '\0' ? link->peer : "the session";
    if (id != nullptr && id[0] != '\0')
        peerFault(link->peerFaults, EC_General, peer, faultKind(fault),
                  "ADTF: Message '%s' from %s not taken: %s (further ones are counted)", id, peer, why);
    else
        peerFault(link->peerFaults, EC_General, peer, faultKind(fault),
                  "ADTF: Message from %s not taken: %s (further ones are counted)", peer, why);
}
