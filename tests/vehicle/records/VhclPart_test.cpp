// Vehicle part ids and their encrypted-parameter flags.
#include "vehicle/records/VhclPart.h"

#include "infofile/Info.h"

#include <gtest/gtest.h>

class VhclPartTest : public ::testing::Test {
  protected:
    void SetUp() override { VH.VhclPart_ClearEncrypted(); }
    void TearDown() override { VH.VhclPart_ClearEncrypted(); }
};

TEST_F(VhclPartTest, NamesOfTheIds)
{
    static const char *const names[] = {"General", "Vehicle", "Susp",         "Brake",
                                        "PowerTrain", "PTEngine", "PTClutch", "PTGearBox",
                                        "PTDriverLine", "Steer", "Aero",      "Tires"};
    for (int id = 0; id < VhclPart_n; id++) EXPECT_STREQ(VH.VhclPart_Id2Str(id), names[id]) << id;
    EXPECT_STREQ(VH.VhclPart_Id2Str(12), "");
    EXPECT_STREQ(VH.VhclPart_Id2Str(-1), "");
}

TEST_F(VhclPartTest, MarksStayUntilCleared)
{
    tInfo *plain = InfoNew();
    EXPECT_EQ(VH.VhclPart_MarkEncrypted(VhclPart_Steer, plain), 0);
    EXPECT_EQ(VH.VhclPart_IsEncrypted(VhclPart_Steer), 0); // a plain handle marks nothing

    EXPECT_EQ(VH.VhclPart_MarkEncrypted(VhclPart_Aero, nullptr), 0); // no handle: hidden
    EXPECT_EQ(VH.VhclPart_IsEncrypted(VhclPart_Aero), 1);
    VH.VhclPart_MarkEncrypted(VhclPart_Aero, plain); // a plain file later keeps the mark
    VH.VhclPart_MarkEncrypted(VhclPart_Aero, plain);
    EXPECT_EQ(VH.VhclPart_IsEncrypted(VhclPart_Aero), 1);
    EXPECT_EQ(VH.VhclPart_IsEncrypted(VhclPart_Tires), 0);

    // Ids outside the table: marking does nothing, the query answers "hidden".
    EXPECT_EQ(VH.VhclPart_MarkEncrypted(12, nullptr), 0);
    EXPECT_EQ(VH.VhclPart_IsEncrypted(12), 1);
    EXPECT_EQ(VH.VhclPart_IsEncrypted(-1), 1);

    VH.VhclPart_ClearEncrypted();
    for (int id = 0; id < VhclPart_n; id++) EXPECT_EQ(VH.VhclPart_IsEncrypted(id), 0) << id;
    InfoDelete(plain);
}
