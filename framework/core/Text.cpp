/*
 * UTF-8 text helpers in the manner of BASIC string functions. Positions count code points from 1
 * and are found by walking lead bytes (ByteOffset, Len), while Decode and Chr convert between
 * bytes and code points. Case-insensitive search and comparison fold both texts to one code point
 * per character with Qt's simple case folding, so an index in the folded text is also a character
 * position. The number conversions clamp or fall back instead of failing: Val reads the longest
 * numeric prefix, Str(double) gives round-trip text, and ToInt32 clamps.
 */
#include "framework/core/Text.h"

#include <QChar>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <system_error>

namespace {

// Byte offset of character `index` (0-based) in s, or s.size() when s has fewer characters.
size_t ByteOffset(const std::string& s, int64_t index) {
    size_t pos = 0;
    // Each step moves past one byte and then past any continuation bytes (10xxxxxx) after it. E.g.
    // in "é!" (C3 A9 21), index 1 stops at offset 2.
    while (index > 0 && pos < s.size()) {
        ++pos;
        while (pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) {
            ++pos;
        }
        --index;
    }
    return pos;
}

char32_t LowerAscii(char32_t c) {
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

// Decodes one code point at pos (advancing it); malformed bytes count as themselves.
char32_t Decode(const std::string& s, size_t& pos) {
    auto b = static_cast<unsigned char>(s[pos++]);
    // The lead byte's high bits give the count of continuation bytes, and its low bits start the
    // code point. E.g. C3 A9: extra is 1 and c starts at 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    char32_t c = extra == 3 ? b & 0x07 : extra == 2 ? b & 0x0F : extra == 1 ? b & 0x1F : b;
    for (int i = 0; i < extra && pos < s.size(); ++i) {
        auto n = static_cast<unsigned char>(s[pos]);
        // A byte that is not a continuation ends the sequence without being consumed, so the next
        // call starts at it. A truncated sequence returns the bits gathered so far.
        if ((n & 0xC0) != 0x80) {
            break;
        }
        c = (c << 6) | (n & 0x3F);
        ++pos;
    }
    return c;
}

// Unicode's simple case folding, one code point to one, so folded texts keep their character positions.
char32_t Fold(char32_t c) {
    if (c < 0x80) {
        return LowerAscii(c);
    }
    // Malformed lead bytes F8..FF can decode past 0x10FFFF; such values pass through unfolded
    // instead of going to Qt.
    return c > 0x10FFFF ? c : QChar::toCaseFolded(c);
}

std::u32string Folded(const std::string& s) {
    std::u32string out;
    size_t pos = 0;
    while (pos < s.size()) {
        // One element per code point, which keeps folded indices equal to character positions.
        out.push_back(Fold(Decode(s, pos)));
    }
    return out;
}

} // namespace

std::string Str(int32_t value) {
    return std::to_string(value);
}

std::string Str(int64_t value) {
    return std::to_string(value);
}

std::string Str(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "INF" : "-INF";
    }
    std::array<char, 64> buf{};
    // to_chars without a format gives the shortest text that parses back to exactly the same
    // double.
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    if (ec != std::errc()) {
        return "0";
    }
    return std::string(buf.data(), end);
}

double Val(const std::string& s) {
    // Only a prefix shaped [blanks][sign]digits[.digits][e[sign]digits] is parsed. E.g. "
    // -12.5e3kg" gives -12500, and "3e" reads as 3 because an exponent without digits is left out.
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) {
        ++i;
    }
    size_t start = i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        ++i;
    }
    size_t digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
        ++i, ++digits;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            ++i, ++digits;
        }
    }
    // A lone sign or "." has no digits, so it gives 0 rather than a parse failure.
    if (digits == 0) {
        return 0;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t e = i + 1;
        if (e < s.size() && (s[e] == '+' || s[e] == '-')) {
            ++e;
        }
        if (e < s.size() && std::isdigit(static_cast<unsigned char>(s[e]))) {
            i = e;
            while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
                ++i;
            }
        }
    }
    std::string number = s.substr(start, i - start);
    // from_chars does not accept a leading '+', so it is dropped first.
    if (!number.empty() && number[0] == '+') {
        number.erase(0, 1);
    }
    double value = 0;
    auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    (void)ptr;
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves value untouched here: overflow saturates, underflow is 0.
        bool negative = number[0] == '-';
        size_t ePos = number.find_first_of("eE");
        // A '-' after the exponent mark means a negative exponent. E.g. "1e-400" gives 0 and
        // "-1e400" gives -infinity.
        bool tiny = ePos != std::string::npos && number.find('-', ePos) != std::string::npos;
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        return negative ? -value : value;
    }
    return value;
}

std::string Chr(int32_t code) {
    // Negative values, values past 0x10FFFF and the surrogate range D800..DFFF have no UTF-8 form.
    if (code < 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return "";
    }
    auto c = static_cast<uint32_t>(code);
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

int32_t Asc(const std::string& s) {
    if (s.empty()) {
        return 0;
    }
    size_t pos = 0;
    // A malformed first byte yields its own value, as in Decode.
    return static_cast<int32_t>(Decode(s, pos));
}

std::string Left(const std::string& s, int32_t n) {
    if (n <= 0) {
        return "";
    }
    // ByteOffset stops at the end, so an n longer than the text returns all of it.
    return s.substr(0, ByteOffset(s, n));
}

std::string Right(const std::string& s, int32_t n) {
    int32_t len = Len(s);
    if (n <= 0) {
        return "";
    }
    if (n >= len) {
        return s;
    }
    // Skips len - n characters. E.g. Right("héllo", 2): len is 5, the cut is after 3 characters,
    // and the result is "lo".
    return s.substr(ByteOffset(s, len - n));
}

std::string Mid(const std::string& s, int32_t start) {
    if (start < 1) {
        start = 1;
    }
    return s.substr(ByteOffset(s, start - 1));
}

std::string Mid(const std::string& s, int32_t start, int32_t length) {
    if (start < 1) {
        start = 1;
    }
    if (length <= 0) {
        return "";
    }
    size_t from = ByteOffset(s, start - 1);
    // The end is computed in 64 bits so that a length near INT32_MAX cannot overflow. Both offsets
    // stop at s.size(). E.g. Mid("héllo", 2, 3) takes bytes 1..4, giving "éll".
    size_t to = ByteOffset(s, static_cast<int64_t>(start) - 1 + length);
    return s.substr(from, to - from);
}

int32_t Len(const std::string& s) {
    int32_t n = 0;
    for (unsigned char c : s) {
        // Counts every byte that is not a continuation byte, so each malformed byte counts as a
        // character.
        if ((c & 0xC0) != 0x80) {
            ++n;
        }
    }
    return n;
}

int32_t InStr(const std::string& s, const std::string& find) {
    if (find.empty()) {
        // An empty search text gives 0 rather than 1.
        return 0;
    }
    std::u32string hay = Folded(s);
    std::u32string needle = Folded(find);
    size_t at = hay.find(needle);
    // E.g. InStr("héllo", "LL"): "ll" is found at folded index 2, so the result is 3.
    return at == std::u32string::npos ? 0 : static_cast<int32_t>(at) + 1;
}

std::string NthField(const std::string& s, const std::string& sep, int32_t n) {
    if (n < 1) {
        return "";
    }
    // The separator is matched byte for byte, with case respected. With an empty separator the
    // whole text is field 1.
    if (sep.empty()) {
        return n == 1 ? s : "";
    }
    size_t from = 0;
    // Skips n - 1 separators. E.g. NthField("a,,b", ",", 3) is "b", and field 2 is "".
    for (int32_t field = 1; field < n; ++field) {
        size_t at = s.find(sep, from);
        if (at == std::string::npos) {
            return "";
        }
        from = at + sep.size();
    }
    size_t to = s.find(sep, from);
    return s.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

int32_t CountFields(const std::string& s, const std::string& sep) {
    if (sep.empty()) {
        return 1;
    }
    // The count is one more than the number of non-overlapping matches, so "" counts as 1 field
    // and "a,,b" as 3.
    int32_t count = 1;
    for (size_t at = s.find(sep); at != std::string::npos; at = s.find(sep, at + sep.size())) {
        ++count;
    }
    return count;
}

std::string Trim(const std::string& s) {
    const char* blanks = " \t\r\n";
    size_t from = s.find_first_not_of(blanks);
    if (from == std::string::npos) {
        return "";
    }
    size_t to = s.find_last_not_of(blanks);
    return s.substr(from, to - from + 1);
}

double Rnd() {
    // Seeded once from random_device on the first call; later calls continue the same sequence.
    static std::mt19937_64 engine{std::random_device{}()};
    // 53 random bits scaled into [0, 1): never reaches 1.
    return static_cast<double>(engine() >> 11) * (1.0 / 9007199254740992.0);
}

bool StrEq(const std::string& a, const std::string& b) {
    // Byte-identical texts skip the folding.
    if (a.size() == b.size() && a == b) {
        return true;
    }
    return Folded(a) == Folded(b);
}

int32_t ToInt32(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    // Both bounds are exact in a double, so only values strictly between them reach the cast, and
    // the cast is always defined. E.g. -2.9 gives -2 and 3e9 gives INT32_MAX.
    if (value >= 2147483647.0) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value <= -2147483648.0) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}
