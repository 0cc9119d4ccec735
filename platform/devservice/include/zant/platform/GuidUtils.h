// The 16-byte GUID and its text form.
#pragma once

#include "zant/platform/DevServiceExport.h"

#include <cstdint>
#include <string>

namespace zant {

/// A GUID laid out as on Windows (16 bytes).
struct Guid {
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::uint8_t Data4[8] = {};

    bool IsNull() const noexcept { return *this == Guid(); }
    friend bool operator==(const Guid& a, const Guid& b) noexcept
    {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) {
            return false;
        }
        for (int i = 0; i < 8; ++i) {
            if (a.Data4[i] != b.Data4[i]) {
                return false;
            }
        }
        return true;
    }
    friend bool operator!=(const Guid& a, const Guid& b) noexcept { return !(a == b); }
};
static_assert(sizeof(Guid) == 16, "a GUID is 16 bytes");

class ZANT_DEVSERVICE_API GuidUtils {
public:
    GuidUtils() = delete;

    /// Reads "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (hex digits in any case), with or without
    /// surrounding braces; any other text gives the null GUID.
    static Guid FromString(const std::wstring& text);

    /// The GUID in braces, upper-case hex digits.
    static std::wstring ToString(const Guid& guid);
};

}  // namespace zant
