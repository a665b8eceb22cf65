// The example project copied for the end-to-end tests of the co-simulation links whose peer
// listens on loopback ports of its own (the ADAS platform stand-in, the ADTF session stand-in):
// the link's setting pointed at a block of free ports; for ADTF also the stand-in RPC library
// as the session's, and the session stand-in started on the block. ADTF_RPC_STANDIN_PATH and
// ADTF_PEER_PY come from the test target.
#pragma once

#include "tests/app/ExampleRun_TestUtil.h"
#include "tests/common/FreePorts_TestUtil.h"
#include "tests/common/LoopProc_TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/types.h>

// A fresh copy of the example project (its folder; the project is its "Project") in which the
// first from in the project's file rel becomes to and the first of n free ports, that port in
// *base. An empty path where the copy, the ports or the change fail: the failure reported and
// the copy removed.
inline std::filesystem::path copyExampleOnPorts(const std::string &tag, int n,
                                                const std::string &rel, const std::string &from,
                                                const std::string &to, int *base)
{
    const std::filesystem::path dir = copyExampleProject(tag);
    if (dir.empty()) {
        ADD_FAILURE() << "the example project was not copied";
        return {};
    }
    *base = freePortBlock(n);
    if (*base <= 0) {
        ADD_FAILURE() << "no block of " << n << " free ports";
    } else if (!replaceInProjectFile(rel, from, to + std::to_string(*base))(dir / "Project")) {
        ADD_FAILURE() << rel << " does not hold \"" << from << "\"";
    } else {
        return dir;
    }
    std::filesystem::remove_all(dir);
    return {};
}

// The example project for a run of its ADTF test runs against the session stand-in: the
// session's URL on the first of two free ports (RPC, then the stream) and the stand-in RPC
// library loaded as the session's.
inline std::filesystem::path adtfExampleCopy(const std::string &tag, int *base)
{
    const std::filesystem::path dir = copyExampleOnPorts(
        tag, 2, "Data/Config/ADTFParameters", "http://127.0.0.1:8000", "http://127.0.0.1:", base);
    if (dir.empty()) return {};
    if (!replaceInProjectFile("Data/Config/SimParameters.ADTF", "ADTF.useDVA = 0\n",
                              std::string("ADTF.useDVA = 0\nADTF.RPC.LibPath = ") +
                                  ADTF_RPC_STANDIN_PATH + "\n")(dir / "Project")) {
        ADD_FAILURE() << "SimParameters.ADTF does not hold \"ADTF.useDVA = 0\"";
        std::filesystem::remove_all(dir);
        return {};
    }
    return dir;
}

// The session stand-in on the block from base, echoing the example's output stream ADTFOut as
// its input stream ADTFIn; its log in the copy's peer.log, its output in peer.out.
inline pid_t adtfStartPeer(const std::filesystem::path &dir, int base)
{
    return loopproc::spawn({"/usr/bin/python3", ADTF_PEER_PY, "--rpc-port", std::to_string(base),
                            "--stream-port", std::to_string(base + 1), "--echo", "ADTFOut=ADTFIn",
                            "--log", (dir / "peer.log").string()},
                           dir / "peer.out");
}
