// Test-side reader of ASAM MDF 4.1 files, written from the standard's block layout alone (no code
// of the writer): walks the chain from the ID and HD blocks checking ids, alignment, lengths,
// link counts and overlaps, reads history, attachments, groups, channels and conversions, and
// rebuilds the records from DT, DZ (inflated, un-transposed), DL and HL blocks. A file marked
// unfinalized ("UnFinMF ") is read as the standard tells a reader to repair it: cycle counts
// are recounted from the data found, the last DT block's length is taken from the file size.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace mdfread {

struct Conversion {
    uint64_t Pos = 0; // 0: the channel has none
    std::string Name, Unit;
    int Type = -1;
    std::vector<std::string> Refs; // texts of the references
    std::vector<double> Val;
};

struct Channel {
    uint64_t Pos = 0;
    std::string Name, Unit, Comment;
    uint64_t NameLink = 0, UnitLink = 0; // positions of the text blocks
    int Type = 0, SyncType = 0, DataType = 0, BitOffset = 0;
    uint32_t ByteOffset = 0, BitCount = 0, Flags = 0;
    double LimitMin = 0, LimitMax = 0;
    Conversion Conv;
};

struct Source {
    uint64_t Pos = 0; // 0: none
    std::string Name, Path, Comment;
    int Type = 0, BusType = 0;
};

struct DataBlock {
    uint64_t Pos = 0;
    std::string Id;                // "DT" or "DZ"
    int ZipType = -1;              // DZ only
    uint32_t ZipParam = 0;         // DZ only
    uint64_t Length = 0;           // record bytes it holds
    uint64_t End = 0;              // file position after the block (before its padding)
    std::vector<uint8_t> Inflated; // DZ: the inflated bytes before un-transposing
};

struct DataList {
    uint64_t Pos = 0;
    int Flags = 0;
    uint64_t EqualLength = 0;
    std::vector<uint64_t> Offsets;
    std::vector<uint64_t> Links;
};

struct Group {
    uint64_t DGPos = 0, CGPos = 0;
    uint64_t CycleCount = 0;
    uint64_t CycleCountInFile = 0; // cg_cycle_count as written (CycleCount may be recounted)
    uint64_t ListedBytes = 0;      // record bytes of the data blocks its data lists name
    uint32_t DataBytes = 0, InvalBytes = 0;
    int PathSeparator = 0;
    Source Src;
    std::vector<Channel> Channels; // in chain order, from cg_cn_first
    std::string DataId;            // id of the block dg_data links: "", "DT", "DZ", "DL", "HL"
    int HLFlags = -1, HLZipType = -1;
    std::vector<DataList> Lists;
    std::vector<DataBlock> Blocks;
    std::vector<uint8_t> Data; // the records, one after the other

    uint32_t RecordLength() const { return DataBytes + InvalBytes; }
    const Channel *Find(const std::string &name) const
    {
        for (const Channel &c : Channels)
            if (c.Name == name) return &c;
        return nullptr;
    }
    // The channel's bytes in record i (whole bytes from its byte offset, bit count / 8 rounded up).
    std::vector<uint8_t> Raw(const Channel &c, uint64_t i) const
    {
        size_t n = (c.BitOffset + c.BitCount + 7) / 8;
        const uint8_t *p = Data.data() + i * RecordLength() + c.ByteOffset;
        return {p, p + n};
    }
    // The integer value of an integer channel (data types 0 to 3) in record i: its bytes
    // composed in its byte order, shifted right by the bit offset, cut to the bit count and,
    // for signed types, sign-extended. Bit offset and count must fit into 64 bits together.
    int64_t Int(const Channel &c, uint64_t i) const
    {
        std::vector<uint8_t> b = Raw(c, i);
        bool bigEndian = c.DataType == 1 || c.DataType == 3;
        uint64_t v = 0;
        for (size_t k = 0; k < b.size() && k < 8; k++)
            v |= (uint64_t)b[bigEndian ? b.size() - 1 - k : k] << (8 * k);
        v >>= c.BitOffset;
        if (c.BitCount < 64) {
            v &= (UINT64_C(1) << c.BitCount) - 1;
            bool negative = (c.DataType == 2 || c.DataType == 3) && c.BitCount > 0 &&
                            (v >> (c.BitCount - 1)) & 1;
            if (negative) v |= ~((UINT64_C(1) << c.BitCount) - 1);
        }
        return (int64_t)v;
    }
    // The value of a little-endian floating-point channel (data type 4, 32 or 64 bits) in
    // record i.
    double Real(const Channel &c, uint64_t i) const
    {
        std::vector<uint8_t> b = Raw(c, i);
        if (c.BitCount == 32 && b.size() >= 4) {
            float f;
            memcpy(&f, b.data(), 4);
            return f;
        }
        double d = 0;
        if (b.size() >= 8) memcpy(&d, b.data(), 8);
        return d;
    }
};

struct Attachment {
    uint64_t Pos = 0;
    std::string FileName, MimeType;
    int Flags = 0;
    uint64_t OriginalSize = 0, EmbeddedSize = 0;
    std::vector<uint8_t> Data;
};

struct File {
    std::vector<uint8_t> Bytes;
    std::vector<std::string> Problems; // everything that breaks the layout
    std::string IdFile, IdVersion, IdProgram;
    int IdVersionNo = 0, UnfinFlags = 0, CustomUnfinFlags = 0;
    uint64_t StartTimeNs = 0;
    std::vector<uint64_t> HDLinks;
    uint64_t FHTimeNs = 0;
    std::string FHComment;
    std::vector<Attachment> Attachments;   // in chain order
    std::vector<Group> Groups;             // in chain order
    std::map<uint64_t, std::string> Texts; // every TX/MD block read: position -> id

    bool Finalized() const { return IdFile == "MDF     " && UnfinFlags == 0; }

    // The unfinalized flags that the file's state needs, found from its blocks alone: bit 0
    // when a channel group's cycle count is behind the records its data names; bit 4 when a
    // whole data block lies in the file that no data list names (a list that a block cut short
    // by the end of the file would enter does not count: the block is not whole). A data block
    // that only a data list no one links names needs no flag: no reader finds either.
    int NeededUnfinFlags = 0;
    std::vector<uint64_t> UnlistedBlocks; // whole DT/DZ blocks that no list names
    bool EndsInsideABlock = false;        // the last block reaches beyond the end of the file
    struct Walked {
        uint64_t Pos, Len;
        std::string Id;
    };
    std::vector<Walked> Blocks; // every block in file order, the one cut short last
};

// ---------------------------------------------------------------------------------------------

class Reader {
  public:
    explicit Reader(File &f) : F(f) {}

    void Read(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) return Problem("cannot open %s", path.c_str());
        F.Bytes.assign(std::istreambuf_iterator<char>(in), {});
        if (F.Bytes.size() < 64) return Problem("file shorter than the ID block");
        ReadID();
        Block hd;
        if (!Get(64, "HD", 6, hd)) return;
        if (hd.Len != 104) Problem("HD length %llu", (unsigned long long)hd.Len);
        F.HDLinks = hd.Links;
        F.StartTimeNs = U64(hd.Data);
        ReadHistory(hd.Links[1]);
        ReadAttachments(hd.Links[3]);
        if (hd.Links[2] != 0) Problem("channel hierarchy not expected");
        if (hd.Links[4] != 0) Problem("events not expected");
        if (hd.Links[5] != 0) ReadText(hd.Links[5], nullptr);
        for (uint64_t dg = hd.Links[0]; dg != 0;) dg = ReadGroup(dg);
        FindNeededFlags();
    }

  private:
    // Walks the file block by block from the header (a block's length to the next one, zero
    // words of a data list's spare room skipped) and compares what is there with what the
    // chain from the header names.
    void FindNeededFlags()
    {
        for (const Group &g : F.Groups)
            if (g.RecordLength() > 0 && g.CycleCountInFile * g.RecordLength() != g.ListedBytes)
                F.NeededUnfinFlags |= 0x01;
        std::map<uint64_t, bool> listed; // data blocks named by the chain
        for (const Group &g : F.Groups)
            for (const DataBlock &d : g.Blocks) listed[d.Pos] = true;
        std::vector<uint64_t> whole, namedByAList;
        const std::vector<uint8_t> &b = F.Bytes;
        for (uint64_t pos = 64; pos + 24 <= b.size();) {
            if (b[pos] != '#' || b[pos + 1] != '#') {
                pos += 8; // spare room of a data list
                continue;
            }
            const std::string id((const char *)&b[pos + 2], 2);
            const uint64_t len = U64(&b[pos + 8]), nLinks = U64(&b[pos + 16]);
            F.Blocks.push_back({pos, len, id});
            if (len < 24 || len > b.size() - pos) {
                F.EndsInsideABlock = true;
                break;
            }
            if (id == "DT" || id == "DZ") whole.push_back(pos);
            if (id == "DL")
                for (uint64_t i = 1; i < nLinks && 24 + 8 * (i + 1) <= len; i++)
                    namedByAList.push_back(U64(&b[pos + 24 + 8 * i]));
            pos += (len + 7) / 8 * 8;
        }
        for (uint64_t w : whole) {
            if (listed.count(w) != 0) continue;
            F.UnlistedBlocks.push_back(w);
            if (std::find(namedByAList.begin(), namedByAList.end(), w) == namedByAList.end())
                F.NeededUnfinFlags |= 0x10;
        }
    }

    struct Block {
        uint64_t Pos = 0;
        std::string Id;
        uint64_t Len = 0;
        std::vector<uint64_t> Links;
        const uint8_t *Data = nullptr; // after the links
        uint64_t DataLen = 0;
    };

    File &F;
    std::map<uint64_t, uint64_t> Seen; // block position -> length

    void Problem(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        char buf[256];
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        F.Problems.push_back(buf);
    }

    static uint64_t U64(const uint8_t *p)
    {
        uint64_t v = 0;
        for (int i = 7; i >= 0; i--) v = v << 8 | p[i];
        return v;
    }
    static uint32_t U32(const uint8_t *p)
    {
        return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
    }
    static uint16_t U16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }
    static double Real(const uint8_t *p)
    {
        uint64_t u = U64(p);
        double d;
        memcpy(&d, &u, 8);
        return d;
    }

    void ReadID()
    {
        const uint8_t *b = F.Bytes.data();
        F.IdFile.assign((const char *)b, 8);
        F.IdVersion.assign((const char *)b + 8, 8);
        F.IdProgram.assign((const char *)b + 16, 8);
        F.IdVersionNo = U16(b + 28);
        F.UnfinFlags = U16(b + 60);
        F.CustomUnfinFlags = U16(b + 62);
        const bool unfinished = F.IdFile == "UnFinMF ";
        if (F.IdFile != "MDF     " && !unfinished) Problem("id_file '%s'", F.IdFile.c_str());
        if (F.IdVersion.compare(0, 4, "4.10") != 0) Problem("id_vers '%s'", F.IdVersion.c_str());
        if (F.IdVersionNo != 410) Problem("id_ver %d", F.IdVersionNo);
        if (!unfinished && (F.UnfinFlags != 0 || F.CustomUnfinFlags != 0))
            Problem("finalized file with unfinalized flags");
        if (unfinished && F.CustomUnfinFlags != 0) Problem("custom unfinalized flags set");
    }

    // Reads the block at pos, which must carry one of the ids ("DT|DZ") and, when nLinks >= 0,
    // that link count. Checks alignment, bounds, padding and overlap with other blocks.
    bool Get(uint64_t pos, const std::string &ids, int nLinks, Block &b)
    {
        const uint64_t size = F.Bytes.size();
        if (pos % 8 != 0) Problem("block at %llu not 8-byte aligned", (unsigned long long)pos);
        if (pos < 64 || pos > size || size - pos < 24) {
            Problem("link %llu outside the file", (unsigned long long)pos);
            return false;
        }
        const uint8_t *p = F.Bytes.data() + pos;
        if (p[0] != '#' || p[1] != '#') {
            Problem("no block at %llu", (unsigned long long)pos);
            return false;
        }
        b.Pos = pos;
        b.Id.assign((const char *)p + 2, 2);
        if (ids.find(b.Id) == std::string::npos || b.Id.size() != 2) {
            Problem("block at %llu is %s, expected %s", (unsigned long long)pos, b.Id.c_str(),
                    ids.c_str());
            return false;
        }
        if (U32(p + 4) != 0)
            Problem("%s at %llu: reserved bytes set", b.Id.c_str(), (unsigned long long)pos);
        b.Len = U64(p + 8);
        uint64_t n = U64(p + 16);
        // The last DT block of an unfinished file may say more than reached the file.
        if ((F.UnfinFlags & 0x04) && b.Id == "DT" && b.Len > size - pos) b.Len = size - pos;
        if (nLinks >= 0 && n != (uint64_t)nLinks) {
            Problem("%s at %llu: %llu links, expected %d", b.Id.c_str(), (unsigned long long)pos,
                    (unsigned long long)n, nLinks);
            return false;
        }
        if (b.Len < 24 + 8 * n || b.Len > size - pos) {
            Problem("%s at %llu: bad length %llu", b.Id.c_str(), (unsigned long long)pos,
                    (unsigned long long)b.Len);
            return false;
        }
        for (uint64_t i = 0; i < n; i++) b.Links.push_back(U64(p + 24 + 8 * i));
        b.Data = p + 24 + 8 * n;
        b.DataLen = b.Len - 24 - 8 * n;
        // padding up to the next 8-byte boundary is zero
        for (uint64_t i = pos + b.Len; i % 8 != 0 && i < size; i++)
            if (F.Bytes[i] != 0) {
                Problem("%s at %llu: padding not zero", b.Id.c_str(), (unsigned long long)pos);
                break;
            }
        auto it = Seen.find(pos);
        if (it == Seen.end()) {
            auto next = Seen.lower_bound(pos);
            if (next != Seen.end() && next->first < pos + b.Len)
                Problem("%s at %llu overlaps the block at %llu", b.Id.c_str(),
                        (unsigned long long)pos, (unsigned long long)next->first);
            if (next != Seen.begin()) {
                auto prev = std::prev(next);
                if (prev->first + prev->second > pos)
                    Problem("%s at %llu overlaps the block at %llu", b.Id.c_str(),
                            (unsigned long long)pos, (unsigned long long)prev->first);
            }
            Seen[pos] = b.Len;
        }
        return true;
    }

    // Text of a TX (or, when allowed, MD) block; "" for link 0.
    std::string ReadText(uint64_t pos, uint64_t *at, const char *ids = "TX|MD")
    {
        if (at != nullptr) *at = pos;
        if (pos == 0) return "";
        Block b;
        if (!Get(pos, ids, 0, b)) return "";
        const char *t = (const char *)b.Data;
        size_t len = strnlen(t, b.DataLen);
        if (len == b.DataLen)
            Problem("%s at %llu without terminating zero", b.Id.c_str(), (unsigned long long)pos);
        F.Texts[pos] = b.Id;
        return std::string(t, len);
    }

    void ReadHistory(uint64_t fh)
    {
        if (fh == 0) Problem("no file history");
        for (bool first = true; fh != 0; first = false) {
            Block b;
            if (!Get(fh, "FH", 2, b)) return;
            if (b.Len != 56) Problem("FH length %llu", (unsigned long long)b.Len);
            std::string comment = ReadText(b.Links[1], nullptr, "MD");
            if (first) {
                F.FHTimeNs = U64(b.Data);
                F.FHComment = comment;
            }
            fh = b.Links[0];
        }
    }

    void ReadAttachments(uint64_t at)
    {
        while (at != 0) {
            Block b;
            if (!Get(at, "AT", 4, b)) return;
            Attachment a;
            a.Pos = at;
            a.FileName = ReadText(b.Links[1], nullptr, "TX");
            a.MimeType = ReadText(b.Links[2], nullptr, "TX");
            if (b.Links[3] != 0) ReadText(b.Links[3], nullptr);
            a.Flags = U16(b.Data);
            a.OriginalSize = U64(b.Data + 24);
            a.EmbeddedSize = U64(b.Data + 32);
            if (b.DataLen != 40 + a.EmbeddedSize)
                Problem("AT length does not fit its data");
            else
                a.Data.assign(b.Data + 40, b.Data + 40 + a.EmbeddedSize);
            F.Attachments.push_back(a);
            at = b.Links[0];
        }
    }

    Conversion ReadConversion(uint64_t pos)
    {
        Conversion c;
        c.Pos = pos;
        if (pos == 0) return c;
        Block b;
        if (!Get(pos, "CC", -1, b)) return c;
        if (b.Links.size() < 4 || b.DataLen < 24) {
            Problem("CC at %llu too small", (unsigned long long)pos);
            return c;
        }
        c.Type = b.Data[0];
        int nRef = U16(b.Data + 4), nVal = U16(b.Data + 6);
        if (b.Links.size() != 4u + nRef)
            Problem("CC: %d references but %zu links", nRef, b.Links.size());
        if (b.DataLen != 24 + 8u * nVal) Problem("CC: %d values do not fit its length", nVal);
        c.Name = ReadText(b.Links[0], nullptr, "TX");
        c.Unit = ReadText(b.Links[1], nullptr);
        for (size_t i = 4; i < b.Links.size(); i++)
            c.Refs.push_back(ReadText(b.Links[i], nullptr, "TX"));
        for (int i = 0; i < nVal && 24u + 8 * i + 8 <= b.DataLen; i++)
            c.Val.push_back(Real(b.Data + 24 + 8 * i));
        return c;
    }

    // One DG with its CG, channels and data; the next DG.
    uint64_t ReadGroup(uint64_t dg)
    {
        Block d;
        if (!Get(dg, "DG", 4, d)) return 0;
        if (d.Len != 64) Problem("DG length %llu", (unsigned long long)d.Len);
        if (d.Data[0] != 0) Problem("records with record ids not expected");
        Group g;
        g.DGPos = dg;
        Block c;
        if (!Get(d.Links[1], "CG", 6, c)) return 0;
        if (c.Len != 104) Problem("CG length %llu", (unsigned long long)c.Len);
        if (c.Links[0] != 0) Problem("more than one CG in a DG");
        g.CGPos = c.Pos;
        g.CycleCount = g.CycleCountInFile = U64(c.Data + 8);
        g.PathSeparator = U16(c.Data + 18);
        g.DataBytes = U32(c.Data + 24);
        g.InvalBytes = U32(c.Data + 28);
        if (c.Links[2] != 0) ReadText(c.Links[2], nullptr, "TX");
        if (c.Links[3] != 0) ReadSource(c.Links[3], g.Src);
        for (uint64_t cn = c.Links[1]; cn != 0;) cn = ReadChannel(cn, g);
        ReadData(d.Links[2], g);
        F.Groups.push_back(std::move(g));
        return d.Links[0];
    }

    void ReadSource(uint64_t pos, Source &s)
    {
        Block b;
        if (!Get(pos, "SI", 3, b)) return;
        if (b.Len != 56) Problem("SI length %llu", (unsigned long long)b.Len);
        s.Pos = pos;
        s.Name = ReadText(b.Links[0], nullptr, "TX");
        s.Path = ReadText(b.Links[1], nullptr, "TX");
        s.Comment = ReadText(b.Links[2], nullptr);
        s.Type = b.Data[0];
        s.BusType = b.Data[1];
    }

    uint64_t ReadChannel(uint64_t pos, Group &g)
    {
        Block b;
        if (!Get(pos, "CN", 8, b)) return 0;
        if (b.Len != 160) Problem("CN length %llu", (unsigned long long)b.Len);
        Channel c;
        c.Pos = pos;
        if (b.Links[1] != 0 || b.Links[3] != 0 || b.Links[5] != 0) Problem("CN: unexpected links");
        if (b.Links[2] == 0) Problem("CN at %llu without name", (unsigned long long)pos);
        c.Name = ReadText(b.Links[2], &c.NameLink, "TX");
        c.Conv = ReadConversion(b.Links[4]);
        c.Unit = ReadText(b.Links[6], &c.UnitLink);
        c.Comment = ReadText(b.Links[7], nullptr);
        const uint8_t *p = b.Data;
        c.Type = p[0];
        c.SyncType = p[1];
        c.DataType = p[2];
        c.BitOffset = p[3];
        c.ByteOffset = U32(p + 4);
        c.BitCount = U32(p + 8);
        c.Flags = U32(p + 12);
        c.LimitMin = Real(p + 40);
        c.LimitMax = Real(p + 48);
        if (c.BitOffset > 7) Problem("CN %s: bit offset %d", c.Name.c_str(), c.BitOffset);
        if (c.ByteOffset + (c.BitOffset + c.BitCount + 7) / 8 > g.DataBytes)
            Problem("CN %s lies outside the record", c.Name.c_str());
        g.Channels.push_back(c);
        return b.Links[0];
    }

    // Appends the record bytes of one DT or DZ block.
    void ReadDataBlock(uint64_t pos, Group &g)
    {
        Block b;
        if (!Get(pos, "DT|DZ", 0, b)) return;
        DataBlock d;
        d.Pos = pos;
        d.End = pos + b.Len;
        d.Id = b.Id;
        if (b.Id == "DT") {
            d.Length = b.DataLen;
            g.Data.insert(g.Data.end(), b.Data, b.Data + b.DataLen);
            g.Blocks.push_back(d);
            return;
        }
        if (b.DataLen < 24) return Problem("DZ too short");
        if (memcmp(b.Data, "DT", 2) != 0) Problem("DZ of a block type other than DT");
        d.ZipType = b.Data[2];
        d.ZipParam = U32(b.Data + 4);
        uint64_t org = U64(b.Data + 8), zipped = U64(b.Data + 16);
        if (zipped != b.DataLen - 24) return Problem("DZ data length does not fit the block");
        d.Inflated.resize(org);
        uLongf outLen = (uLongf)org;
        if (uncompress(d.Inflated.data(), &outLen, b.Data + 24, (uLong)zipped) != Z_OK ||
            outLen != org)
            return Problem("DZ at %llu does not inflate", (unsigned long long)pos);
        std::vector<uint8_t> out = d.Inflated;
        if (d.ZipType == 1) {
            // columns (all first bytes, all second bytes ...) back into rows
            uint64_t c = d.ZipParam, rows = c != 0 ? org / c : 0;
            if (c != g.RecordLength()) Problem("transposition parameter is not the record length");
            for (uint64_t i = 0; i < rows; i++)
                for (uint64_t j = 0; j < c; j++) out[i * c + j] = d.Inflated[j * rows + i];
        } else if (d.ZipType != 0) {
            Problem("unknown zip type %d", d.ZipType);
        }
        d.Length = org;
        g.Data.insert(g.Data.end(), out.begin(), out.end());
        g.Blocks.push_back(std::move(d));
    }

    void ReadData(uint64_t pos, Group &g)
    {
        if (pos == 0) return;
        Block b;
        if (!Get(pos, "DT|DZ|DL|HL", -1, b)) return;
        g.DataId = b.Id;
        if (b.Id == "DT" || b.Id == "DZ") {
            ReadDataBlock(pos, g);
        } else {
            uint64_t dl = pos;
            if (b.Id == "HL") {
                if (b.Len != 40 || b.Links.size() != 1) Problem("HL length or links");
                g.HLFlags = U16(b.Data);
                g.HLZipType = b.Data[2];
                dl = b.Links[0];
            }
            ReadLists(dl, g);
        }
        g.ListedBytes = g.Data.size();
        if ((F.UnfinFlags & 0x01) && g.RecordLength() > 0) {
            // Cycle counts may lag in an unfinished file: whole records found are what counts.
            g.CycleCount = g.Data.size() / g.RecordLength();
            g.Data.resize(g.CycleCount * g.RecordLength());
        }
        if (g.Data.size() != g.CycleCount * g.RecordLength())
            Problem("group at %llu: %zu data bytes for %llu records of %u bytes",
                    (unsigned long long)g.DGPos, g.Data.size(), (unsigned long long)g.CycleCount,
                    g.RecordLength());
    }

    void ReadLists(uint64_t dl, Group &g)
    {
        uint64_t offset = 0;
        size_t iBlock = 0;
        while (dl != 0) {
            Block b;
            if (!Get(dl, "DL", -1, b)) return;
            if (b.DataLen < 8) return Problem("DL too short");
            DataList l;
            l.Pos = dl;
            l.Flags = b.Data[0];
            uint32_t n = U32(b.Data + 4);
            if (b.Links.size() != n + 1u)
                return Problem("DL: count %u with %zu links", n, b.Links.size());
            bool equal = l.Flags & 1;
            if (b.DataLen != 8 + (equal ? 8 : 8u * n)) return Problem("DL length does not fit");
            if (equal)
                l.EqualLength = U64(b.Data + 8);
            else
                for (uint32_t i = 0; i < n; i++) l.Offsets.push_back(U64(b.Data + 8 + 8 * i));
            l.Links.assign(b.Links.begin() + 1, b.Links.end());
            if (g.HLFlags >= 0 && (g.HLFlags & 1) != (l.Flags & 1))
                Problem("HL and DL disagree on equal length");
            for (uint32_t i = 0; i < n; i++) {
                if (!equal && l.Offsets[i] != offset)
                    Problem("DL offset %llu, data at %llu", (unsigned long long)l.Offsets[i],
                            (unsigned long long)offset);
                ReadDataBlock(l.Links[i], g);
                if (g.Blocks.size() == iBlock) return; // the problem is noted
                uint64_t len = g.Blocks[iBlock++].Length;
                if (equal && len > l.EqualLength)
                    Problem("data block longer than the equal length");
                if (equal && len < l.EqualLength && (i + 1 < n || b.Links[0] != 0))
                    Problem("data block shorter than the equal length before the last");
                offset += len;
            }
            g.Lists.push_back(std::move(l));
            dl = b.Links[0];
        }
    }
};

// Reads and checks a file; File::Problems lists what breaks the layout.
inline File Read(const std::string &path)
{
    File f;
    Reader(f).Read(path);
    return f;
}

// Whether the flags of a file cut by a kill at any moment are what its state needs, as far as a
// writer can make them: equal, or one write apart. The project's writer sets a flag before the
// write that makes the file need it and clears it after the one that ends the need, so a kill
// between two of its system calls may find: the cycle-count flag set a write early or late
// (0x01 beyond the need: harmless, a reader recounts), a block whole but not yet flagged (0 for
// 0x10), or a list that already names the block while its flag is still set (0x11 for 0x01).
// Never a count behind the lists without its flag.
inline bool FlagsFitTheCut(const File &f)
{
    const int has = f.UnfinFlags, needs = f.NeededUnfinFlags;
    return has == needs || has == (needs | 0x01) || (has == 0 && needs == 0x10) ||
           (has == 0x11 && needs == 0x01);
}

} // namespace mdfread
