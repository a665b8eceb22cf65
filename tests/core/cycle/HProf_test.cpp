// Tests of the histogram profiler: bins and extremes of samples inside and outside the range,
// direct bin counts, coverage, and the printed histogram (runs of empty bins, markers, bars,
// digits by range, statistics and coverage lines).
#include "core/cycle/HProf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Text collected by capture(); it lives outside the function because the print hook passes no
// context along. It keeps the last output after show() returns.
std::string Printed;

// Stands in for HProf_printf. One call may deliver just part of a line, so the pieces are
// appended; a piece longer than 511 characters would be cut.
void capture(const char *fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    Printed += buf;
}

// Prints h with layout and returns the lines.
std::vector<std::string> show(tHProf *h, const char *layout)
{
    Printed.clear();
    // The hook is global, so the previous function is put back right after printing.
    auto saved = HProf_printf;
    HProf_printf = capture;
    HProfShow(h, layout);
    HProf_printf = saved;
    std::vector<std::string> lines;
    std::istringstream in(Printed);
    // getline drops the newlines but keeps blank lines in the middle as empty strings, so line
    // indexes match the printed output.
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// Returns a copy, which later samples do not change.
std::vector<unsigned> bins(const tHProf *h)
{
    return std::vector<unsigned>(h->bins, h->bins + h->n);
}

} // namespace

// Eleven bins over 0 to 10 have their centres at 0, 1, ... 10, so 4.4 goes to bin 4 and 4.6 to bin
// 5. Samples outside the range are counted in the end bins, while minSeen and maxSeen keep their
// real values.
TEST(HProfTest, SamplesGoToTheNearestBinCentreAndExtremesAreKept)
{
    tHProf *h = HProfNew(0, 10, 11);
    ASSERT_NE(h, nullptr);
    HProfAddSample(h, 4.4);
    HProfAddSample(h, 4.6);
    HProfAddSample(h, -3);
    HProfAddSample(h, 12);
    HProfAddSample(h, 10);
    EXPECT_EQ(bins(h), (std::vector<unsigned>{1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 2}));
    EXPECT_EQ(h->minSeen, -3);
    EXPECT_EQ(h->maxSeen, 12);
    EXPECT_EQ(h->total, 5);

    // Between the lower edge of bin 0 and lo: bin 0 both ways, but only the weighted form
    // lowers the smallest sample seen.
    HProfAddSample(h, -0.2);
    EXPECT_EQ(h->minSeen, -3);
    tHProf *g = HProfNew(0, 10, 11);
    HProfAddSample(g, -0.2);
    EXPECT_EQ(g->minSeen, 0);
    HProfAddSampleN(g, -0.2, 3);
    EXPECT_EQ(g->minSeen, -0.2);
    HProfAddSampleN(g, 7.2, 2);
    HProfAddSampleN(g, 99, 1);
    // Bin 0 holds the single sample plus the weight of 3, bin 7 the weight of 2, and 99 lands in
    // the last bin. The total adds up weights, not calls.
    EXPECT_EQ(bins(g), (std::vector<unsigned>{4, 0, 0, 0, 0, 0, 0, 2, 0, 0, 1}));
    EXPECT_EQ(g->total, 7);
    EXPECT_EQ(g->maxSeen, 99);

    // Here the argument is a bin index, not a sample value; index 50 is beyond the end and is
    // counted in bin 10.
    HProfAddSampleI(g, 50);
    HProfAddSampleI(g, 3);
    EXPECT_EQ(g->bins[10], 2u);
    EXPECT_EQ(g->bins[3], 1u);
    EXPECT_EQ(g->total, 9);
    HProfDelete(g);

    // Re-initialising gives fresh bins; one bin is raised to two.
    HProfInit(h, 0, 1, 1);
    EXPECT_EQ(h->n, 2);
    EXPECT_EQ(bins(h), (std::vector<unsigned>{0, 0}));
    // With two bins centred at 0 and 1, the border between them is at 0.5.
    HProfAddSample(h, 0.4);
    HProfAddSample(h, 0.6);
    EXPECT_EQ(bins(h), (std::vector<unsigned>{1, 1}));
    HProfDelete(h);
}

// Equal limits leave no bin width to divide by, and a NaN cannot be converted to an index in a
// defined way. The test fixes no particular bin, just that the weights 1 + 2 + 1 are found inside
// the array.
TEST(HProfTest, DegenerateRangeAndNaNSamplesStayInsideTheBins)
{
    tHProf *h = HProfNew(5, 5, 4);
    HProfAddSample(h, 5);
    HProfAddSampleN(h, 5, 2);
    HProfAddSample(h, NAN);
    unsigned sum = 0;
    for (unsigned b : bins(h)) sum += b;
    EXPECT_EQ(sum, 4u);
    HProfDelete(h);
}

TEST(HProfTest, CoverageIsTheCentreOfTheBinWhereTheShareIsReached)
{
    tHProf *h = HProfNew(0, 10, 11);
    EXPECT_EQ(HProfCoverage(h, 0.5), 10) << "no samples: never reached";
    HProfAddSampleN(h, 3, 20);
    EXPECT_EQ(HProfCoverage(h, 0.5), 3);
    EXPECT_EQ(HProfCoverage(h, 0), 3) << "a share of 0 means the first counted bin";
    EXPECT_EQ(HProfCoverage(h, 1), 3);
    for (int i = 0; i <= 9; ++i) HProfAddSampleN(h, i, 2);
    // 40 samples: bin 3 holds 22. Half is reached at bin 3, 90 % (36) at bin 7.
    EXPECT_EQ(HProfCoverage(h, 0.5), 3);
    // The running count is 6 before bin 3, then 28, 30, 32, 34 and 36 at bin 7: reaching the share
    // exactly is enough.
    EXPECT_EQ(HProfCoverage(h, 0.9), 7);
    EXPECT_EQ(HProfCoverage(h, 1.1), 10) << "a share never reached gives hi";
    HProfDelete(h);
}

// The columns are bin centre, count, share up to and including the bin, share above it, and bar.
// The first and last bins are printed even when empty. Here '=' stands at the bin where half the
// samples are reached and '*' at the bin of the mean. Coverage lines give the distance from the
// mean: 2 - 3 = -1, which is -33.3% of 3. The deviation of 1.00 divides by the sample count, not
// by one less.
TEST(HProfTest, ShowPrintsOccupiedBinsTheirNeighboursAndOneLinePerEmptyRun)
{
    tHProf *h = HProfNew(0, 10, 11);
    HProfAddSampleN(h, 2, 2);
    HProfAddSampleN(h, 4, 2);
    std::vector<std::string> lines = show(h, nullptr);
    std::vector<std::string> expected = {
        "    dt      n      %      %",
        "     0:     0   0.00 100.00 ",
        "     1:     0   0.00 100.00 ",
        "     2=     2  50.00  50.00 ##",
        "     3*     0  50.00  50.00 ",
        "     4:     2 100.00   0.00 ##",
        "     5:     0 100.00   0.00 ",
        "   ...      0",
        "    10:     0 100.00   0.00 ",
        "min=2 max=4  avg=3.0 dev=1.00",
        "",
        "Coverage dt_max(n%):",
        "  0.1%:      2   avg -1      -33.3%",
        "    1%:      2   avg -1      -33.3%",
        "   10%:      2   avg -1      -33.3%",
        "   50%:      2   avg -1      -33.3%",
        "   90%:      4   avg +1      +33.3%",
        "   99%:      4   avg +1      +33.3%",
        " 99.9%:      4   avg +1      +33.3%",
    };
    EXPECT_EQ(lines, expected);
    // Printing leaves the counts as they were.
    EXPECT_EQ(h->total, 4);
    HProfDelete(h);
}

// Up to the width, a bar has one '#' per sample; beyond it, '*' characters grow with the logarithm
// of the count. The layout "t:2:10" supplies the heading, the width and the logarithmic factor.
TEST(HProfTest, BarsGrowLogarithmicallyBeyondTheWidthAndAreCutAtOneHundred)
{
    tHProf *h = HProfNew(0, 10, 11);
    HProfAddSampleN(h, 5, 20);
    std::vector<std::string> lines = show(h, "t:2:10");
    EXPECT_EQ(lines[0], "     t      n      %      %");
    // 10 * log10(20 / 2) + 2 + 0.5 => 12 characters: 2 '#' then '*'.
    EXPECT_EQ(lines[2], "   ...      0");
    EXPECT_EQ(lines[4], "     5*    20 100.00   0.00 ##**********");
    EXPECT_EQ(lines.back().substr(0, 12), " 99.9%:     ");
    EXPECT_NE(Printed.find("Coverage t_max(n%):"), std::string::npos);

    HProfAddSampleN(h, 5, 1000000000);
    lines = show(h, nullptr);
    std::string bar = lines[4].substr(lines[4].rfind(' ') + 1);
    EXPECT_EQ(bar.size(), 100u);
    EXPECT_EQ(bar.substr(0, 6), "#####*");
    HProfDelete(h);
}

TEST(HProfTest, DigitsFollowTheRange)
{
    struct {
        double lo, hi;
        int n;
        const char *firstCentre;
    } cases[] = {
        {0, 10, 11, "     0"},    // integer bins
        {0, 2000, 5, "     0"},   // large values
        {0, 500, 5, "   0.0"},    // 100 or more
        {0, 50, 5, "  0.00"},     // 10 or more
        {0, 5, 5, " 0.000"},      // 1 or more
        {0.2, 0.5, 4, "0.2000"},  // |lo| 0.1 or more
        {0, 0.5, 6, "0.0000"},    // |hi| 0.1 or more
        {0, 0.01, 6, "0.000000"}, // small values
    };
    for (auto c : cases) {
        tHProf *h = HProfNew(c.lo, c.hi, c.n);
        HProfAddSample(h, c.lo);
        std::vector<std::string> lines = show(h, nullptr);
        EXPECT_EQ(lines[1].substr(0, lines[1].find_first_of(":*=")), c.firstCentre)
            << c.lo << " .. " << c.hi;
        HProfDelete(h);
    }
}
