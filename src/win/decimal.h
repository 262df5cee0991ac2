#pragma once

#include <cstdint>
#include <string>

// `value` in decimal digits, as std::to_wstring writes an unsigned number.
// Written by hand: the library's version goes through the C runtime's wide
// printf, whose engine alone is a fifth of the exe.
inline std::wstring DecimalText(std::uint32_t value)
{
    wchar_t digits[10]; // 4294967295 has ten
    wchar_t* first = digits + 10;
    do {
        *--first = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    } while (value != 0);
    return std::wstring(first, digits + 10);
}
