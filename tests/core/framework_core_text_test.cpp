// Text and number helpers as one table each, and Date's 1904-based seconds.
#include "framework/core/Date.h"
#include "framework/core/Text.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <gtest/gtest.h>
#include <limits>
#include <thread>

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

// Latin Extended-A pairs capital and small letters on even code points in some runs and on odd ones
// in others (U+0139-U+0148, U+0179-U+017E), and has letters without a partner of the same run.
TEST(Text, EqualityFoldsLatinExtendedA) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"\u0100", "\u0101", true},  // Ā ā: capital on an even code point
        {"\u0136", "\u0137", true},  // Ķ ķ
        {"\u0139", "\u013A", true},  // Ĺ ĺ: capital on an odd code point
        {"\u013A", "\u013B", false}, // ĺ Ļ: neighbours of two different letters
        {"\u013D", "\u013E", true},  // Ľ ľ
        {"\u0147", "\u0148", true},  // Ň ň
        {"\u0148", "\u0149", false}, // ň ŉ
        {"\u014A", "\u014B", true},  // Ŋ ŋ: even again from here
        {"\u0150", "\u0151", true},  // Ő ő
        {"\u0176", "\u0177", true},  // Ŷ ŷ
        {"\u0178", "\u00FF", true},  // Ÿ ÿ: the small letter is in Latin-1
        {"\u0178", "\u0179", false}, // Ÿ Ź
        {"\u0179", "\u017A", true},  // Ź ź
        {"\u017B", "\u017C", true},  // Ż ż
        {"\u017D", "\u017E", true},  // Ž ž
        {"\u017A", "\u017B", false}, // ź Ż
        {"\u017F", "s", true},       // ſ, the long s
        {"\u0130", "i", false},      // İ has no one-letter folding
        {"\u0131", "I", false},      // ı neither
        {"\u0138", "\u0139", false}, // ĸ has no capital
        {"\u0141ód\u017A", "\u0142ÓD\u0179", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StrEq(c.a, c.b), c.equal) << c.a << " / " << c.b;
    }
    EXPECT_EQ(InStr("Mi\u0142o\u015B\u0107 \u0179d\u017Ab\u0142o", "\u017AD\u0179"), 8)
        << "positions still count characters";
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

TEST(DateTest, NewDatesFollowTheLocalClockFromSecondToSecond) {
    // The system's local time of a second of the clock, in seconds since 1904.
    auto localSeconds = [](std::time_t t) {
        std::tm local{};
        localtime_r(&t, &local);
        return static_cast<double>(timegm(&local)) + 2082844800.0;
    };
    auto clockSecond = [] { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); };
    for (int i = 0; i < 3; ++i) {
        const std::time_t before = clockSecond();
        const double made = Date().TotalSeconds();
        const std::time_t after = clockSecond();
        EXPECT_GE(made, localSeconds(before)) << i;
        EXPECT_LT(made, localSeconds(after) + 1.0) << i;
        // The next one is made in a later second.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (clockSecond() == after && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

} // namespace
