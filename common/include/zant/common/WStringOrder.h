// The one ordering of wide-string keys: UTF-16 code units compared as unsigned 16-bit numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace zant {

/// Orders wide strings by their UTF-16 code units as unsigned numbers, a prefix before its
/// extensions, with no case folding and no locale. Where wchar_t holds UTF-32 (Linux), a
/// character above U+FFFF sorts as its surrogate pair would: before U+E000..U+FFFF.
struct Utf16Less {
    bool operator()(const std::wstring& left, const std::wstring& right) const noexcept
    {
        return Compare(left, right) < 0;
    }

    /// Negative, zero or positive as `left` sorts before, equal to or after `right`.
    static int Compare(const std::wstring& left, const std::wstring& right) noexcept
    {
        if constexpr (sizeof(wchar_t) == 2) {
            // wchar_t is an unsigned 16-bit code unit here, so the plain comparison is the order.
            return left.compare(right);
        } else {
            const std::size_t common = left.size() < right.size() ? left.size() : right.size();
            const std::size_t i = CommonPrefix(left.data(), right.data(), common);
            if (i == common) {
                return left.size() < right.size() ? -1 : (left.size() > right.size() ? 1 : 0);
            }
            const char32_t a = static_cast<char32_t>(left[i]);
            const char32_t b = static_cast<char32_t>(right[i]);
            const bool aWide = a > 0xFFFF;
            const bool bWide = b > 0xFFFF;
            if (aWide == bWide) {
                // Two BMP units, or two surrogate pairs: code-point order is code-unit order.
                return a < b ? -1 : 1;
            }
            return CompareUnits(left, right, i);
        }
    }

private:
    // How many units from the start the two texts share, of the first `count`. Ids tend to share
    // long prefixes (a company's dotted name), and a look-up in an ordered map compares its key
    // with a dozen of them: sixteen bytes are compared at a time, then unit by unit.
    static std::size_t CommonPrefix(const wchar_t* left, const wchar_t* right, std::size_t count) noexcept
    {
        constexpr std::size_t kStep = 16 / sizeof(wchar_t);
        std::size_t i = 0;
        for (; i + kStep <= count; i += kStep) {
            std::uint64_t a[2];
            std::uint64_t b[2];
            std::memcpy(a, left + i, sizeof a);
            std::memcpy(b, right + i, sizeof b);
            if (((a[0] ^ b[0]) | (a[1] ^ b[1])) != 0) {
                break;
            }
        }
        while (i < count && left[i] == right[i]) {
            ++i;
        }
        return i;
    }

    // Walks both texts as UTF-16 code units from `start`; only reached when a supplementary
    // character meets a BMP one, which is where code-point and code-unit order differ.
    static int CompareUnits(const std::wstring& left, const std::wstring& right, std::size_t start) noexcept
    {
        struct Units {
            const std::wstring& text;
            std::size_t index;
            bool low = false;  // the next unit is the low surrogate of text[index]
            bool AtEnd() const { return index >= text.size(); }
            unsigned Next()
            {
                const unsigned long c = static_cast<unsigned long>(text[index]);
                if (c <= 0xFFFF) {
                    ++index;
                    return static_cast<unsigned>(c);
                }
                const unsigned long v = c - 0x10000;
                if (!low) {
                    low = true;
                    return static_cast<unsigned>(0xD800 + (v >> 10));
                }
                low = false;
                ++index;
                return static_cast<unsigned>(0xDC00 + (v & 0x3FF));
            }
        };
        Units a{left, start};
        Units b{right, start};
        while (!a.AtEnd() && !b.AtEnd()) {
            const unsigned ua = a.Next();
            const unsigned ub = b.Next();
            if (ua != ub) {
                return ua < ub ? -1 : 1;
            }
        }
        if (a.AtEnd() && b.AtEnd()) {
            return 0;
        }
        return a.AtEnd() ? -1 : 1;
    }
};

/// Ordered set of wide strings (ids, directories, dependency sets).
using WStringSet = std::set<std::wstring, Utf16Less>;

/// Ordered map keyed by wide strings (the registry, the loaded-module table).
template <class T>
using WStringMap = std::map<std::wstring, T, Utf16Less>;

}  // namespace zant
