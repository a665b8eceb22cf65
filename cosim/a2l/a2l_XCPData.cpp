// The reader of the XCP part of an A2L file: goes once through the file (and the files it
// includes) and collects the IF_DATA XCP blocks of the project's module into one tA2L_XCP
// record: the protocol layer, the DAQ description with its predefined lists and events, and the
// transport-layer blocks. Syntax errors are not reported: unknown keywords are ignored, unknown
// blocks skipped. One reader per call, from one thread at a time (the path helpers it uses keep
// static buffers).
#include "cosim/a2l/a2l.h"

#include "cosim/a2l/a2l_Words.h"

namespace {

using namespace a2lwords;

void freeDAQ(tA2L_XCP_DAQ *d)
{
    if (d == nullptr || d->Options == nullptr) return;
    tA2L_XCP_DAQOptions *o = d->Options;
    for (uint32_t i = 0; o->DAQList != nullptr && i < o->nDAQList; i++) {
        tA2L_XCP_DAQListDetails *det = o->DAQList[i].Details;
        if (det == nullptr) continue;
        for (uint32_t k = 0; det->ODT != nullptr && k < det->nODT; k++) free(det->ODT[k].Entry);
        free(det->ODT);
        free(det);
    }
    free(o->DAQList);
    for (uint32_t i = 0; o->Event != nullptr && i < o->nEvent; i++) {
        free(o->Event[i].Name);
        free(o->Event[i].ShortName);
    }
    free(o->Event);
    free(o);
    d->Options = nullptr;
}

void freeNested(tA2L_XCP_ProtocolLayer *&pl, tA2L_XCP_DAQ *&daq)
{
    free(pl);
    pl = nullptr;
    freeDAQ(daq);
    free(daq);
    daq = nullptr;
}

void freeAltSetting(tA2L_XCP_USBAltSetting *a)
{
    if (a == nullptr) return;
    free(a->OutEPOnlyStim);
    free(a->InEPOnlyDAQ);
    free(a->DAQListEP);
    free(a);
}

// The block readers: each takes the words of its block until its /end (and the block name that
// follows it); /include is followed wherever a keyword may stand.
class tReader {
  public:
    tReader(tWords &words, tA2L_XCP *xcp) : W(words), X(xcp) {}

    void file()
    {
        std::string w, name;
        while (!Stop && W.next(w)) {
            if (w != "/begin" || !W.next(name)) continue;
            if (name == "PROJECT")
                project();
            else
                skip(name);
        }
    }

  private:
    // The next word where a keyword may stand, include files followed.
    bool key(std::string &w)
    {
        while (W.next(w)) {
            if (w != "/include") return true;
            std::string name;
            if (!W.next(name)) return false;
            W.include(text(name, ' '));
        }
        return false;
    }
    std::string value()
    {
        std::string v;
        key(v);
        return v;
    }
    static bool structural(const std::string &w) { return w == "/begin" || w == "/end" || w == "/include"; }

    std::string text(const std::string &first, char sep) { return W.text(first, sep); }
    void skip(const std::string &name) { W.skip(name); }

    // Runs a block: every word but /begin and /end goes to word(w, pos) with its place among
    // the block's words, /begin X to begin(X) (false: X is skipped); /end ends the block (only
    // with the block's own name when own is set). A reader that could not allocate sets Failed:
    // the rest of its block is passed over.
    template <class Word, class Begin> void block(const char *name, bool own, Word word, Begin begin)
    {
        std::string w, b;
        int pos = 0;
        while (!Stop && key(w)) {
            if (w == "/begin") {
                if (!W.next(b)) return;
                if (!begin(b)) skip(b);
            } else if (w == "/end") {
                if (!W.next(b) || !own || b == name) return;
            } else {
                word(w, pos++);
            }
            if (Failed) {
                Failed = false;
                skip(name);
                return;
            }
        }
    }
    template <class Word> void block(const char *name, bool own, Word word)
    {
        block(name, own, word, [](const std::string &) { return false; });
    }

    template <class T> T *make()
    {
        auto *p = (T *)calloc(1, sizeof(T));
        if (p == nullptr) Failed = true;
        return p;
    }

    void project()
    {
        block(
            "PROJECT", false,
            [&](const std::string &w, int pos) {
                if (pos == 1) text(w, ' '); // the long identifier
            },
            [&](const std::string &b) {
                if (b != "MODULE") return false;
                if (HaveProtocol) { // the XCP settings of one module only
                    Stop = true;
                    return true;
                }
                module();
                return true;
            });
    }

    void module()
    {
        block(
            "MODULE", false,
            [&](const std::string &w, int pos) {
                if (pos == 1) text(w, ' ');
            },
            [&](const std::string &b) {
                if (b != "IF_DATA") return false;
                ifData();
                return true;
            });
    }

    void ifData()
    {
        bool xcp = false;
        block(
            "IF_DATA", false,
            [&](const std::string &w, int pos) {
                if (pos == 0) xcp = w == "XCP" || w == "XCPplus";
                if (pos == 1 && xcp) X->XCPplusVersion = (uint16_t)toSigned(w);
            },
            [&](const std::string &b) {
                if (!xcp) return false;
                if (b == "PROTOCOL_LAYER") {
                    protocolLayer(&X->ProtocolLayer, true);
                } else if (b == "DAQ") {
                    daq(&X->DAQ);
                } else if (b == "XCP_ON_CAN") {
                    onCAN(&X->OnCAN);
                } else if (b == "XCP_ON_UDP_IP") {
                    onIP(&X->OnUDP, 0, "XCP_ON_UDP_IP");
                } else if (b == "XCP_ON_TCP_IP") {
                    onIP(&X->OnTCP, 1, "XCP_ON_TCP_IP");
                } else if (b == "XCP_ON_FLX") {
                    onFlx(&X->OnFlx);
                } else if (b == "XCP_ON_SXI") {
                    onSxI(&X->OnSxI);
                } else if (b == "XCP_ON_USB") {
                    onUSB(&X->OnUSB);
                } else {
                    return false;
                }
                return true;
            });
    }

    // PROTOCOL_LAYER, PROTOCOL_LAYER and DAQ of a transport layer into their nested records.
    bool nested(const std::string &b, tA2L_XCP_ProtocolLayer *&pl, tA2L_XCP_DAQ *&d)
    {
        if (b == "PROTOCOL_LAYER") {
            if (pl == nullptr) pl = make<tA2L_XCP_ProtocolLayer>();
            if (pl != nullptr) protocolLayer(pl, false);
            return true;
        }
        if (b == "DAQ") {
            if (d == nullptr) d = make<tA2L_XCP_DAQ>();
            if (d != nullptr) daq(d);
            return true;
        }
        return false;
    }

    void protocolLayer(tA2L_XCP_ProtocolLayer *p, bool main)
    {
        block("PROTOCOL_LAYER", false, [&](const std::string &w, int pos) {
            if (pos == 0) {
                p->Version = (uint16_t)toSigned(w);
                if (main) HaveProtocol = true;
            } else if (pos <= 7) {
                p->T[pos - 1] = (uint16_t)toSigned(w);
            } else if (pos == 8) {
                p->MaxCTO = (uint8_t)toSigned(w);
            } else if (pos == 9) {
                p->MaxDTO = (uint16_t)toSigned(w);
            } else if (pos == 10) {
                p->ByteOrder = (uint32_t)a2l_StrToByteOrder(w.c_str());
            } else if (pos == 11) {
                p->AddrGranularity = (uint32_t)a2l_StrToAddrGranularity(w.c_str());
            } else if (w == "OPTIONAL_CMD") {
                const int code = a2l_StrToXCP_Cmd(value().c_str());
                if (code >= 1 && code <= 254) p->OptCmd[code - 1] = 1;
            } else if (w == "MAX_DTO_STIM") {
                p->MaxDTOStim = (uint16_t)toSigned(value());
            } else if (w == "COMMUNICATION_MODE_SUPPORTED") {
                commMode(p);
            }
        });
    }

    // BLOCK with SLAVE and MASTER MAX_BS MIN_ST, or INTERLEAVED with the queue size. The word
    // that ends the list is dropped, unless it belongs to the block structure. A word where MAX_BS
    // or MIN_ST may stand ("BLOCK MASTER SLAVE") is the list's next word, never a number of 0.
    void commMode(tA2L_XCP_ProtocolLayer *p)
    {
        std::string w = value();
        if (w == "BLOCK") {
            p->CommMode = 1;
            for (;;) {
                w = value();
                if (w == "SLAVE") {
                    p->CommModeFlags |= 1;
                } else if (w == "MASTER") {
                    p->CommModeFlags |= 2;
                    for (uint8_t *field : {&p->MaxBS, &p->MinST}) {
                        const std::string n = value();
                        long x = 0;
                        if (iWordWhole(n.c_str(), LONG_MIN, LONG_MAX, &x) == 0) {
                            if (!n.empty()) W.unget(n);
                            break;
                        }
                        *field = (uint8_t)toSigned(n);
                    }
                } else {
                    break;
                }
            }
        } else if (w == "INTERLEAVED") {
            p->CommMode = 2;
            w = value();
            long q = 0;
            if (iTextWhole(w.c_str(), LONG_MIN, LONG_MAX, &q) != 1) { // no queue size: the next keyword
                if (structural(w)) W.unget(w);
                return;
            }
            p->CommModeFlags = (uint8_t)q;
            return;
        }
        if (structural(w)) W.unget(w);
    }

    void daq(tA2L_XCP_DAQ *d)
    {
        uint32_t capLists = d->Options != nullptr ? d->Options->nDAQList : 0;
        uint32_t capEvents = d->Options != nullptr ? d->Options->nEvent : 0;
        const auto options = [&]() -> tA2L_XCP_DAQOptions * {
            if (d->Options == nullptr) d->Options = make<tA2L_XCP_DAQOptions>();
            return d->Options;
        };
        int positional = 0;
        block(
            "DAQ", false,
            [&](const std::string &w, int pos) {
                positional = pos + 1;
                switch (pos) {
                case 0: d->ConfigType = w == "STATIC" ? 0 : 1; return;
                case 1: d->MaxDAQ = (uint16_t)toSigned(w); return;
                case 2: d->MaxEventChannel = (uint16_t)toSigned(w); return;
                case 3: d->MinDAQ = (uint8_t)toSigned(w); return;
                case 4: d->OptType = (uint32_t)a2l_StrToOptType(w.c_str()); return;
                case 5: d->AddrExt = (uint32_t)a2l_StrToAddrExt(w.c_str()); return;
                case 6: d->IdentField = (uint32_t)a2l_StrToIdentField(w.c_str()); return;
                case 7: d->Granularity = (uint32_t)a2l_StrToGranODTEntrySizeDAQ(w.c_str()); return;
                case 8: d->MaxODTEntrySizeDAQ = (uint8_t)toSigned(w); return;
                case 9: d->OverloadInd = (uint32_t)a2l_StrToOvldInd(w.c_str()); return;
                default: break;
                }
                tA2L_XCP_DAQOptions *o = options();
                if (o == nullptr) return;
                if (w == "PRESCALER_SUPPORTED") o->Flags |= A2LXcpDaq_Prescaler;
                if (w == "RESUME_SUPPORTED") o->Flags |= A2LXcpDaq_Resume;
                if (w == "PID_OFF_SUPPORTED") o->Flags |= A2LXcpDaq_PidOff;
            },
            [&](const std::string &b) {
                if (positional < 10) return false;
                tA2L_XCP_DAQOptions *o = options();
                if (o == nullptr) return true;
                if (b == "STIM") {
                    stim(o);
                } else if (b == "TIMESTAMP_SUPPORTED") {
                    timestamp(o);
                } else if (b == "DAQ_LIST") {
                    if (tA2L_XCP_DAQList *l = grow(o->DAQList, o->nDAQList, capLists, 4))
                        daqList(l);
                    else
                        Failed = true;
                } else if (b == "EVENT") {
                    if (tA2L_XCP_Event *e = grow(o->Event, o->nEvent, capEvents, 4))
                        event(e);
                    else
                        Failed = true;
                } else {
                    return false;
                }
                return true;
            });
        if (d->Options != nullptr) {
            shrink(d->Options->DAQList, d->Options->nDAQList);
            shrink(d->Options->Event, d->Options->nEvent);
        }
    }

    void stim(tA2L_XCP_DAQOptions *o)
    {
        o->Flags |= A2LXcpDaq_Stim;
        block("STIM", false, [&](const std::string &w, int pos) {
            if (pos == 0)
                o->StimGranularity = (uint32_t)a2l_StrToGranODTEntrySizeStim(w.c_str());
            else if (pos == 1)
                o->MaxODTEntrySizeStim = (uint8_t)toSigned(w);
            else if (w == "BIT_STIM_SUPPORTED")
                o->Flags |= A2LXcpDaq_BitStim;
        });
    }

    void timestamp(tA2L_XCP_DAQOptions *o)
    {
        o->Flags |= A2LXcpDaq_Timestamp;
        block("TIMESTAMP_SUPPORTED", false, [&](const std::string &w, int pos) {
            if (pos == 0)
                o->TimestampTicks = (uint16_t)toSigned(w);
            else if (pos == 1)
                o->TimestampSize = (uint32_t)a2l_StrToTStampSize(w.c_str());
            else if (pos == 2)
                o->TimestampUnit = (uint32_t)a2l_StrToTStampRes(w.c_str());
            else if (w == "TIMESTAMP_FIXED")
                o->Flags |= A2LXcpDaq_TimestampFixed;
        });
    }

    void daqList(tA2L_XCP_DAQList *l)
    {
        const auto details = [&]() -> tA2L_XCP_DAQListDetails * {
            if (l->Details == nullptr) l->Details = make<tA2L_XCP_DAQListDetails>();
            return l->Details;
        };
        block(
            "DAQ_LIST", false,
            [&](const std::string &w, int pos) {
                if (pos == 0) {
                    l->Number = (uint16_t)toSigned(w);
                    return;
                }
                tA2L_XCP_DAQListDetails *d = details();
                if (d == nullptr) return;
                if (w == "DAQ_LIST_TYPE") {
                    d->Type = (uint32_t)a2l_StrToDAQdir(value().c_str());
                } else if (w == "MAX_ODT") {
                    d->MaxODT = (uint8_t)toSigned(value());
                } else if (w == "MAX_ODT_ENTRIES") {
                    d->MaxODTEntries = (uint8_t)toSigned(value());
                } else if (w == "FIRST_PID") {
                    d->FirstPID = (uint8_t)toSigned(value());
                } else if (w == "EVENT_FIXED") {
                    d->EventFixedGiven = 1;
                    d->EventFixed = (uint16_t)toSigned(value());
                }
            },
            [&](const std::string &b) {
                if (b != "PREDEFINED") return false;
                if (tA2L_XCP_DAQListDetails *d = details()) predefined(d);
                return true;
            });
    }

    void predefined(tA2L_XCP_DAQListDetails *d)
    {
        uint32_t cap = d->nODT;
        block(
            "PREDEFINED", false, [](const std::string &, int) {},
            [&](const std::string &b) {
                if (b != "ODT") return false;
                if (tA2L_XCP_ODT *o = grow(d->ODT, d->nODT, cap, 4))
                    odt(o);
                else
                    Failed = true;
                return true;
            });
        shrink(d->ODT, d->nODT);
    }

    // Number, address, address extension, size, bit offset.
    static void entryValue(tA2L_XCP_ODTEntry *e, int k, const std::string &w)
    {
        switch (k) {
        case 0: e->Number = (uint8_t)toSigned(w); break;
        case 1: e->Address = (uint32_t)toUnsigned(w); break;
        case 2: e->AddrExt = (uint8_t)toSigned(w); break;
        case 3: e->Size = (uint8_t)toSigned(w); break;
        case 4: e->BitOffset = (uint8_t)toSigned(w); break;
        default: break;
        }
    }

    void odt(tA2L_XCP_ODT *o)
    {
        uint32_t cap = o->nEntry;
        block(
            "ODT", false,
            [&](const std::string &w, int pos) {
                if (pos == 0) {
                    o->Number = (uint8_t)toSigned(w);
                } else if (w == "ODT_ENTRY") {
                    tA2L_XCP_ODTEntry *e = grow(o->Entry, o->nEntry, cap, 4);
                    if (e == nullptr) {
                        Failed = true;
                        return;
                    }
                    for (int k = 0; k < 5; k++) entryValue(e, k, value());
                }
            },
            [&](const std::string &b) {
                if (b != "ODT_ENTRY") return false;
                tA2L_XCP_ODTEntry *e = grow(o->Entry, o->nEntry, cap, 4);
                if (e == nullptr) {
                    Failed = true;
                    return true;
                }
                block("ODT_ENTRY", false, [&](const std::string &w, int pos) { entryValue(e, pos, w); });
                return true;
            });
        shrink(o->Entry, o->nEntry);
    }

    void event(tA2L_XCP_Event *e)
    {
        block("EVENT", false, [&](const std::string &w, int pos) {
            switch (pos) {
            case 0: e->Name = strdup(text(w, '_').c_str()); break;
            case 1: e->ShortName = strdup(text(w, '_').c_str()); break;
            case 2: e->Channel = (uint16_t)toSigned(w); break;
            case 3: e->Direction = (uint32_t)a2l_StrToDAQdir(w.c_str()); break;
            case 4: e->MaxDAQList = (uint8_t)toSigned(w); break;
            case 5: e->TimeCycle = (uint8_t)toSigned(w); break;
            case 6: e->TimeUnit = (uint8_t)toSigned(w); break;
            case 7: e->Priority = (uint8_t)toSigned(w); break;
            default: break;
            }
        });
    }

    void onCAN(tA2L_XCP_OnCAN *c)
    {
        uint32_t cap = c->nDAQListCANId;
        block(
            "XCP_ON_CAN", false,
            [&](const std::string &w, int pos) {
                if (pos == 0) {
                    c->Version = (uint16_t)toSigned(w);
                    c->MaxDLC = 8;
                } else if (w == "CAN_ID_BROADCAST") {
                    c->CANIdBroadcast = (uint32_t)toUnsigned(value());
                } else if (w == "CAN_ID_MASTER") {
                    c->CANIdMaster = (uint32_t)toUnsigned(value());
                } else if (w == "CAN_ID_SLAVE") {
                    c->CANIdSlave = (uint32_t)toUnsigned(value());
                } else if (w == "BAUDRATE") {
                    c->Baudrate = (uint32_t)toUnsigned(value());
                } else if (w == "SAMPLE_POINT") {
                    c->SamplePoint = (uint8_t)toSigned(value());
                } else if (w == "SAMPLE_RATE") {
                    c->SampleRate = (uint32_t)a2l_StrToCAN_Sample(value().c_str());
                } else if (w == "BTL_CYCLES") {
                    c->BTLCycles = (uint8_t)toSigned(value());
                } else if (w == "SJW") {
                    c->SJW = (uint8_t)toSigned(value());
                } else if (w == "SYNC_EDGE") {
                    c->SyncEdge = (uint32_t)a2l_StrToCAN_Sample(value().c_str());
                } else if (w == "MAX_DLC_REQUIRED") {
                    c->MaxDLCRequired = 1;
                }
            },
            [&](const std::string &b) {
                if (nested(b, c->ProtocolLayer, c->DAQ)) return true;
                if (b == "CAN_FD") {
                    canFD(c);
                } else if (b == "DAQ_LIST_CAN_ID") {
                    tA2L_XCP_DAQListCANId *e = grow(c->DAQListCANId, c->nDAQListCANId, cap, 4);
                    if (e == nullptr) {
                        Failed = true;
                        return true;
                    }
                    block("DAQ_LIST_CAN_ID", false, [&](const std::string &w, int pos) {
                        if (pos == 0)
                            e->DAQList = (uint16_t)toSigned(w);
                        else if (w == "VARIABLE")
                            e->CANId = 0;
                        else if (w == "FIXED")
                            e->CANId = (uint32_t)toUnsigned(value());
                    });
                } else {
                    return false;
                }
                return true;
            });
        shrink(c->DAQListCANId, c->nDAQListCANId);
    }

    void canFD(tA2L_XCP_OnCAN *c)
    {
        c->CANFD = 1;
        block("CAN_FD", false, [&](const std::string &w, int) {
            if (w == "CAN_FD_DATA_TRANSFER_BAUDRATE")
                c->FDDataBaudrate = (uint32_t)toUnsigned(value());
            else if (w == "SAMPLE_POINT")
                c->FDSamplePoint = (uint8_t)toSigned(value());
            else if (w == "SECONDARY_SAMPLE_POINT")
                c->FDSecondarySamplePoint = (uint8_t)toUnsigned(value());
            else if (w == "BTL_CYCLES")
                c->FDBTLCycles = (uint8_t)toSigned(value());
            else if (w == "SJW")
                c->FDSJW = (uint8_t)toSigned(value());
            else if (w == "SYNC_EDGE")
                c->FDSyncEdge = (uint32_t)a2l_StrToCAN_Sample(value().c_str());
            else if (w == "MAX_DLC")
                c->MaxDLC = (uint8_t)toUnsigned(value());
            else if (w == "TRANSCEIVER_DELAY_COMPENSATION")
                c->TransceiverDelayComp = (uint32_t)a2l_StrToCAN_TDC(value().c_str());
            else if (w == "MAX_DLC_REQUIRED")
                c->MaxDLCRequired = 1;
        });
    }

    void onIP(tA2L_XCP_OnIP *ip, uint32_t protocol, const char *name)
    {
        ip->Protocol = protocol;
        block(
            name, true,
            [&](const std::string &w, int pos) {
                if (pos == 0) {
                    ip->Version = (uint16_t)toSigned(w);
                } else if (pos == 1) {
                    ip->Port = (uint16_t)toSigned(w);
                } else if (w == "HOST_NAME") {
                    free(ip->HostName);
                    ip->HostName = strdup(value().c_str());
                    ip->AddrKind = 0;
                    ip->Address = 0;
                } else if (w == "ADDRESS") {
                    free(ip->HostName);
                    ip->HostName = nullptr;
                    ip->AddrKind = 1;
                    ip->Address = a2l_StrToIP(value().c_str());
                }
            },
            [&](const std::string &b) { return nested(b, ip->ProtocolLayer, ip->DAQ); });
    }

    void onFlx(tA2L_XCP_OnFlx *f)
    {
        uint32_t cap = f->nPoolBuffer;
        block(
            "XCP_ON_FLX", false,
            [&](const std::string &w, int pos) {
                switch (pos) {
                case 0: f->Version = (uint16_t)toSigned(w); break;
                case 1: f->T1Flx = (uint16_t)toSigned(w); break;
                case 2:
                    free(f->FibexFile);
                    f->FibexFile = strdup(w.c_str());
                    break;
                case 3:
                    free(f->ClusterId);
                    f->ClusterId = strdup(w.c_str());
                    break;
                case 4: f->NAX = (uint8_t)toSigned(w); break;
                case 5: f->HeaderType = (uint32_t)a2l_StrToFlx_HdrNAX(w.c_str()); break;
                case 6: f->PacketAlign = (uint32_t)a2l_StrToPcktAlign(w.c_str()); break;
                default: break;
                }
            },
            [&](const std::string &b) {
                if (nested(b, f->ProtocolLayer, f->DAQ)) return true;
                if (b == "INITIAL_CMD_BUFFER") {
                    flxBuffer(&f->InitialCmdBuffer, "INITIAL_CMD_BUFFER");
                } else if (b == "INITIAL_RES_ERR_BUFFER") {
                    flxBuffer(&f->InitialResErrBuffer, "INITIAL_RES_ERR_BUFFER");
                } else if (b == "POOL_BUFFER") {
                    if (tA2L_XCP_FlxBuffer *p = grow(f->PoolBuffer, f->nPoolBuffer, cap, 4))
                        flxBuffer(p, "POOL_BUFFER");
                    else
                        Failed = true;
                } else {
                    return false;
                }
                return true;
            });
        shrink(f->PoolBuffer, f->nPoolBuffer);
    }

    void flxBuffer(tA2L_XCP_FlxBuffer *f, const char *name)
    {
        block(
            name, true,
            [&](const std::string &w, int pos) {
                if (pos == 0) {
                    f->Number = (uint8_t)toSigned(w);
                } else if (w == "MAX_FLX_LEN_BUF") {
                    f->MaxFlxLenKind = (uint8_t)a2l_VariableStrToBool(value().c_str());
                    f->MaxFlxLen = (uint8_t)toSigned(value());
                }
            },
            [&](const std::string &b) {
                if (b == "LPDU_ID") {
                    lpdu(f);
                } else if (b == "XCP_PACKET") {
                    block("XCP_PACKET", false, [&](const std::string &w, int) {
                        uint32_t *t = w == "CMD"       ? &f->PcktCmd
                                      : w == "RES_ERR" ? &f->PcktResErr
                                      : w == "EV_SERV" ? &f->PcktEvServ
                                      : w == "DAQ"     ? &f->PcktDAQ
                                      : w == "STIM"    ? &f->PcktStim
                                                       : nullptr;
                        if (t != nullptr) *t = (uint32_t)a2l_StrToFlx_PcktAssignType(value().c_str());
                    });
                } else {
                    return false;
                }
                return true;
            });
    }

    // FLX_SLOT_ID, OFFSET, CYCLE_REPETITION and CHANNEL, each FIXED with its value, VARIABLE,
    // or with an INITIAL_VALUE.
    void lpdu(tA2L_XCP_FlxBuffer *f)
    {
        uint8_t *kind = nullptr;
        int field = -1;
        const auto store = [&](const std::string &v) {
            switch (field) {
            case 0: f->SlotId = (uint16_t)toSigned(v); break;
            case 1: f->Offset = (uint8_t)toSigned(v); break;
            case 2: f->CycleRep = (uint8_t)toSigned(v); break;
            case 3: f->Channel = (uint32_t)a2l_StrToFlx_Channel(v.c_str()); break;
            default: break;
            }
        };
        block("LPDU_ID", false, [&](const std::string &w, int) {
            if (w == "FLX_SLOT_ID") {
                field = 0;
                kind = &f->SlotIdKind;
            } else if (w == "OFFSET") {
                field = 1;
                kind = &f->OffsetKind;
            } else if (w == "CYCLE_REPETITION") {
                field = 2;
                kind = &f->CycleRepKind;
            } else if (w == "CHANNEL") {
                field = 3;
                kind = &f->ChannelKind;
            } else if (kind != nullptr && w == "FIXED") {
                *kind = 0;
                store(value());
            } else if (kind != nullptr && w == "VARIABLE") {
                *kind = 1;
            } else if (kind != nullptr && w == "INITIAL_VALUE") {
                store(value());
            }
        });
    }

    void onSxI(tA2L_XCP_OnSxI *s)
    {
        block(
            "XCP_ON_SXI", false,
            [&](const std::string &w, int pos) {
                // parity and stop bits stand only in the asynchronous mode
                const int k = pos <= 2 || s->TransferMode == 0 ? pos : pos + 2;
                switch (k) {
                case 0: s->Version = (uint16_t)toSigned(w); break;
                case 1: s->Baudrate = (uint32_t)toUnsigned(w); break;
                case 2: s->TransferMode = (uint32_t)a2l_StrToSxI_TransferMode(w.c_str()); break;
                case 3: s->Parity = (uint32_t)a2l_StrToSxI_Parity(w.c_str()); break;
                case 4: s->StopBits = (uint32_t)a2l_StrToSxI_StopBit(w.c_str()); break;
                case 5: s->HeaderLen = (uint32_t)a2l_StrToHdrLen(w.c_str()); break;
                case 6: s->Checksum = (uint32_t)a2l_StrToSxI_ChkSum(w.c_str()); break;
                default: break;
                }
            },
            [&](const std::string &b) { return nested(b, s->ProtocolLayer, s->DAQ); });
    }

    void endpoint(tA2L_XCP_USBEndpoint *e, const std::string &name)
    {
        block(name.c_str(), true, [&](const std::string &w, int pos) {
            switch (pos) {
            case 0: e->Number = (uint8_t)toSigned(w); return;
            case 1: e->TransferType = (uint32_t)a2l_StrToUSBxmitType(w.c_str()); return;
            case 2: e->MaxPacketSize = (uint16_t)toSigned(w); return;
            case 3: e->PollingInterval = (uint8_t)toSigned(w); return;
            case 4: e->MsgPacking = (uint32_t)a2l_StrToUSB_MsgPacking(w.c_str()); return;
            case 5: e->Alignment = (uint32_t)a2l_StrToPcktAlign(w.c_str()); return;
            default: break;
            }
            if (w == "RECOMMENDED_HOST_BUFSIZE") e->RecommendedHostBufSize = (uint32_t)toSigned(value());
        });
    }

    // An endpoint list of the alternate setting grows one entry at a time.
    template <class T> T *growOne(T *&list, uint32_t &n)
    {
        uint32_t cap = n;
        return grow(list, n, cap, 1);
    }

    void onUSB(tA2L_XCP_OnUSB *u)
    {
        // ALTERNATE_SETTING_NO opens the alternate setting: its words follow, up to the first
        // word of none of its kinds once its IN_EP_ONLY_EVSERV endpoint has been read (that word
        // is dropped, a /begin or /end of the block is not).
        tA2L_XCP_USBAltSetting *alt = nullptr;
        bool altNumber = false, evServ = false;
        block(
            "XCP_ON_USB", false,
            [&](const std::string &w, int pos) {
                if (alt != nullptr) {
                    if (altNumber) {
                        alt->Number = (uint8_t)toSigned(w);
                        altNumber = false;
                    } else if (w == "INTERFACE_STRING_DESCRIPTOR") {
                        snprintf(alt->InterfaceString, sizeof alt->InterfaceString, "%s", value().c_str());
                    } else if (evServ) {
                        alt = nullptr;
                    }
                    return;
                }
                switch (pos) {
                case 0: u->Version = (uint16_t)toSigned(w); return;
                case 1: u->VendorId = (uint16_t)toSigned(w); return;
                case 2: u->ProductId = (uint16_t)toSigned(w); return;
                case 3: u->nInterfaces = (uint8_t)toSigned(w); return;
                case 4: u->HeaderLen = (uint32_t)a2l_StrToHdrLen(w.c_str()); return;
                default: break;
                }
                if (w == "ALTERNATE_SETTING_NO") {
                    auto *a = (tA2L_XCP_USBAltSetting *)calloc(1, sizeof(tA2L_XCP_USBAltSetting));
                    if (a == nullptr) return;
                    freeAltSetting(u->AltSetting);
                    u->AltSetting = alt = a;
                    altNumber = true;
                    evServ = false;
                }
            },
            [&](const std::string &b) {
                if (alt != nullptr) {
                    tA2L_XCP_USBEndpoint *e = nullptr;
                    if (b == "OUT_EP_ONLY_STIM") {
                        e = growOne(alt->OutEPOnlyStim, alt->nOutEPOnlyStim);
                    } else if (b == "IN_EP_ONLY_DAQ") {
                        e = growOne(alt->InEPOnlyDAQ, alt->nInEPOnlyDAQ);
                    } else if (b == "IN_EP_ONLY_EVSERV") {
                        e = &alt->InEPOnlyEvServ;
                        evServ = true;
                    } else if (b == "DAQ_LIST_USB_ENDPOINT") {
                        tA2L_XCP_USBDAQListEP *d = growOne(alt->DAQListEP, alt->nDAQListEP);
                        if (d == nullptr) {
                            alt = nullptr; // abandoned
                            return false;
                        }
                        block("DAQ_LIST_USB_ENDPOINT", false, [&](const std::string &w, int pos) {
                            if (pos == 0) {
                                d->DAQList = (uint16_t)toSigned(w);
                            } else if (w == "FIXED_IN") {
                                d->FixedInGiven = 1;
                                d->FixedIn = (uint8_t)toSigned(value());
                            } else if (w == "FIXED_OUT") {
                                d->FixedOutGiven = 1;
                                d->FixedOut = (uint8_t)toSigned(value());
                            }
                        });
                        return true;
                    } else {
                        alt = nullptr; // another block ends the alternate setting
                    }
                    if (alt != nullptr) {
                        if (e == nullptr) {
                            alt = nullptr;
                            return false;
                        }
                        endpoint(e, b);
                        return true;
                    }
                }
                if (nested(b, u->ProtocolLayer, u->DAQ)) return true;
                if (b == "OUT_EP_CMD_STIM") {
                    endpoint(&u->OutEPCmdStim, b);
                } else if (b == "IN_EP_RESERR_DAQ_EVSERV") {
                    endpoint(&u->InEPResErrDAQEvServ, b);
                } else {
                    return false;
                }
                return true;
            });
    }

    tWords &W;
    tA2L_XCP *X;
    bool HaveProtocol = false; // the module's protocol layer has been read
    bool Stop = false;         // the rest of the file is not read
    bool Failed = false;       // a list or record could not be allocated
};

} // namespace

tA2L_XCP *a2l_ImportXCP_Data(const char *path)
{
    if (path == nullptr) return nullptr;
    FILE *f = a2lwords::openFile(path);
    if (f == nullptr) return nullptr;
    auto *xcp = (tA2L_XCP *)calloc(1, sizeof(tA2L_XCP));
    if (xcp == nullptr) {
        LogErrF(EC_General, "create XCP Data: %s\n", strerror(errno));
        fclose(f);
        return nullptr;
    }
    tWords words{std::string(PathDirName(path))};
    words.push(f, path);
    tReader(words, xcp).file();
    return xcp;
}

void a2l_FreeXCP_Data(tA2L_XCP *xcp)
{
    if (xcp == nullptr) return;
    freeDAQ(&xcp->DAQ);
    free(xcp->OnCAN.DAQListCANId);
    freeNested(xcp->OnCAN.ProtocolLayer, xcp->OnCAN.DAQ);
    for (tA2L_XCP_OnIP *ip : {&xcp->OnUDP, &xcp->OnTCP}) {
        free(ip->HostName);
        freeNested(ip->ProtocolLayer, ip->DAQ);
    }
    free(xcp->OnFlx.FibexFile);
    free(xcp->OnFlx.ClusterId);
    free(xcp->OnFlx.PoolBuffer);
    freeNested(xcp->OnFlx.ProtocolLayer, xcp->OnFlx.DAQ);
    freeNested(xcp->OnSxI.ProtocolLayer, xcp->OnSxI.DAQ);
    freeAltSetting(xcp->OnUSB.AltSetting);
    freeNested(xcp->OnUSB.ProtocolLayer, xcp->OnUSB.DAQ);
    free(xcp);
}
