// Info files that a fixture reads from texts and owns: info() reads one (a parse error fails the
// test, naming the text), deleteInfos() frees all, which the fixture calls in its TearDown.
#pragma once

#include "infofile/Info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class InfoTexts {
  protected:
    tInfo *info(const std::string &text)
    {
        tInfo *inf = InfoNew();
        tInfoError *errs = nullptr;
        EXPECT_EQ(InfoReadMem(&errs, inf, text.c_str(), (int)text.size()), 0) << text;
        infos.push_back(inf);
        return inf;
    }
    void deleteInfos()
    {
        for (tInfo *inf : infos) InfoDelete(inf);
        infos.clear();
    }

    std::vector<tInfo *> infos;
};
