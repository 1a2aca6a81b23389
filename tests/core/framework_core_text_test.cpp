// Text and number helpers as one table each, and Date's 1904-based seconds.
#include "framework/core/Date.h"
#include "framework/core/Text.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

TEST(Text, ValReadsTheLeadingNumber) {
    struct Case {
        const char* text;
        double value;
    };
    const Case cases[] = {
        {"2600", 2600},    {"8000 kbps", 8000},
        {"-2", -2},        {"", 0},
        {"abc", 0},        {"  12", 12},
        {"3.7", 3.7},      {"1e3", 1000},
        {"+5", 5},         {".5", 0.5},
        {"1e", 1},         {"12abc34", 12},
        {"\t7", 7},        {"-", 0},
        {"2.5e-1x", 0.25}, {"1e999", std::numeric_limits<double>::infinity()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Val(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(Text, ToInt32TruncatesAndSaturates) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        int32_t result;
    };
    const Case cases[] = {
        {std::nan(""), 0},
        {inf, 2147483647},
        {-inf, -2147483647 - 1},
        {3e9, 2147483647},
        {-3e9, -2147483647 - 1},
        {-2.7, -2},
        {2.7, 2},
        {2147483647.9, 2147483647},
        {-2147483648.0, -2147483647 - 1},
        {0.0, 0},
        {-0.5, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToInt32(c.value), c.result) << c.value;
    }
}

TEST(Text, EqualityIgnoresLetterCase) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"q", "Q", true},
        {"FilePref", "filepref", true},
        {"Ä", "ä", true},
        {"q", "q ", false},
        {"", "", true},
        {"a", "b", false},
        {"Straße", "STRASSE", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StrEq(c.a, c.b), c.equal) << c.a << " / " << c.b;
    }
}

TEST(Text, CharacterFunctionsCountCharactersNotBytes) {
    EXPECT_EQ(Len("abc"), 3);
    EXPECT_EQ(Len("Grüße"), 5);
    EXPECT_EQ(Left("Grüße", 3), "Grü");
    EXPECT_EQ(Left("abc", 0), "");
    EXPECT_EQ(Left("abc", 10), "abc");
    EXPECT_EQ(Right("Grüße", 2), "ße");
    EXPECT_EQ(Mid("Grüße", 3), "üße");
    EXPECT_EQ(Mid("Grüße", 2, 2), "rü");
    EXPECT_EQ(Mid("abc", 5, 2), "");
    EXPECT_EQ(Chr(13), "\r");
    EXPECT_EQ(Chr(0xE9), "é");
    EXPECT_EQ(Chr(0x1F600), "\xF0\x9F\x98\x80");
    EXPECT_EQ(Asc("é"), 0xE9);
    EXPECT_EQ(InStr("Hello World", "world"), 7);
    EXPECT_EQ(InStr("Hello", "x"), 0);
    EXPECT_EQ(Trim("  a b \t"), "a b");
}

TEST(Text, FieldsAreCountedFromOne) {
    EXPECT_EQ(NthField("25%,40%,35%, 0", ",", 1), "25%");
    EXPECT_EQ(NthField("25%,40%,35%, 0", ",", 4), " 0");
    EXPECT_EQ(NthField("25%,40%,35%, 0", ",", 5), "");
    EXPECT_EQ(NthField("a,,b", ",", 2), "");
    EXPECT_EQ(NthField("a::b", "::", 2), "b");
    EXPECT_EQ(NthField("abc", ",", 0), "");
    EXPECT_EQ(CountFields("25%,40%,35%, 0", ","), 4);
    EXPECT_EQ(CountFields("", ","), 1);
}

TEST(Text, StrGivesDecimalText) {
    EXPECT_EQ(Str(int32_t{-42}), "-42");
    EXPECT_EQ(Str(int64_t{5000000000}), "5000000000");
    EXPECT_EQ(Str(3.7), "3.7");
    EXPECT_EQ(Str(2600.0), "2600");
    EXPECT_EQ(Val(Str(0.1 + 0.2)), 0.1 + 0.2);
}

TEST(Text, RndStaysInItsRange) {
    bool sawLow = false;
    bool sawHigh = false;
    for (int i = 0; i < 100000; ++i) {
        double r = Rnd();
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
        sawLow |= r < 0.1;
        sawHigh |= r > 0.9;
    }
    EXPECT_TRUE(sawLow && sawHigh);
}

TEST(DateTest, TotalSecondsCountFrom1904LocalTime) {
    Date d;
    d.SetTotalSeconds(3350258237);
    EXPECT_EQ(d.Year(), 2010);
    EXPECT_EQ(d.Month(), 3);
    EXPECT_EQ(d.Day(), 1);
    EXPECT_EQ(d.Hour(), 3);
    EXPECT_EQ(d.Minute(), 17);
    EXPECT_EQ(d.Second(), 17);
    EXPECT_EQ(d.TotalSeconds(), 3350258237);
    d.SetTotalSeconds(0);
    EXPECT_EQ(d.Year(), 1904);
    EXPECT_EQ(d.Month(), 1);
    EXPECT_EQ(d.Day(), 1);
    EXPECT_EQ(d.Hour(), 0);
}

TEST(DateTest, ANewDateHoldsNow) {
    Date now;
    EXPECT_GE(now.Year(), 2024);
    EXPECT_GT(now.TotalSeconds(), 3350258237.0);
    EXPECT_FALSE(now.ShortDate().empty());
    EXPECT_FALSE(now.ShortTime().empty());
    Date fixed;
    fixed.SetTotalSeconds(3350258237);
    // Whatever the locale's short format, the day and the minute show up as digits.
    EXPECT_NE(fixed.ShortDate().find('1'), std::string::npos);
    EXPECT_NE(fixed.ShortTime().find("17"), std::string::npos);
}

} // namespace
