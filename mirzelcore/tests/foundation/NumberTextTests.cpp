/*
 * Checks FormatGeneral, which writes a value in the manner of printf's %g at the given precision
 * with an exponent of at least two digits, returning the text length.
 */
#include "containers/NumberText.h"

#include <gtest/gtest.h>

#include <string>

namespace mirzel {
namespace {

TEST(NumberText, GeneralNotationHasTwoExponentDigitsEverywhere)
{
    struct Case {
        double Value;
        int Precision;
        const char* Expected;
    };
    const Case cases[] = {
        { 16.666, 3, "16.7" },  { 1234.5, 2, "1.2e+03" }, { 0.00012, 2, "0.00012" }, { 1.5e-7, 2, "1.5e-07" },
        { 1e300, 1, "1e+300" }, { -42.0, 5, "-42" },      { 0.0, 3, "0" },
    };
    for (const Case& c : cases) {
        char text[32];
        const int length = FormatGeneral(text, sizeof(text), c.Value, c.Precision);
        EXPECT_STREQ(text, c.Expected) << c.Value;
        EXPECT_EQ(length, static_cast<int>(std::string(c.Expected).size()));
    }
    // A 4-byte buffer is too small: the call returns -1 yet leaves the first three characters,
    // terminated.
    char small[4];
    EXPECT_EQ(FormatGeneral(small, sizeof(small), 1234.5, 2), -1);
    EXPECT_STREQ(small, "1.2");
}

} // namespace
} // namespace mirzel
