// A road file of straight links as text, for the tests of large roads (the road library's
// limits and interrupts, and the program ended during a long road read): plain keys, no library.
#pragma once

#include <string>

// A road file of n straight links of the given length, side by side 20 m apart, each with a
// lane of 3.5 m on either side.
inline std::string straightLinks(int n, double length)
{
    std::string t = "#INFOFILE1.1 (UTF-8) - Do not remove this line!\nFileIdent = QORRoad 14.0\n";
    t += "nLinks = " + std::to_string(n) + "\n";
    int id = 0;
    for (int i = 0; i < n; i++, id += 8) {
        const std::string L = "Link." + std::to_string(i), y = std::to_string(20 * i);
        const auto key = [&](const std::string &k, const std::string &v) {
            t += L + k + " = " + v + "\n";
        };
        const std::string len = std::to_string(length);
        key(".ID", std::to_string(id));
        key(".Node0", "0 " + y + " 0 0");
        key(".Node1", len + " " + y + " 0 0");
        key(".RL.ID", std::to_string(id + 1));
        key(".Seg.0.ID", std::to_string(id + 2));
        key(".Seg.0.Type", "Straight");
        key(".Seg.0.Param", len + " 0 0 0 0 0 0 0");
        key(".Seg.0.Curve.ID", std::to_string(id + 3));
        key(".LaneSection.0.ID", std::to_string(id + 4));
        key(".LaneSection.0.Start", "0");
        key(".LaneSection.0.LaneL.0.ID", std::to_string(id + 5));
        key(".LaneSection.0.LaneL.0", "0 3.5 3.5 0 0 0 0");
        key(".LaneSection.0.LaneR.0.ID", std::to_string(id + 6));
        key(".LaneSection.0.LaneR.0", "0 3.5 3.5 0 0 0 0");
    }
    return t + "MaxUsedObjId = " + std::to_string(id) + "\n"; // the reader's own objects above
}

