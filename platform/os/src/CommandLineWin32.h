// The command line CreateProcessW is given for a program and its arguments (Win32 backend).
#pragma once

#include <string>
#include <vector>

namespace zant::os::detail {

/// The program and each argument quoted as CommandLineToArgvW and the C run time read them back:
/// the backslashes before a quote (or before the closing quote) doubled and quotes escaped;
/// separated by spaces.
inline std::wstring CommandLine(const std::wstring& program, const std::vector<std::wstring>& arguments)
{
    std::wstring line;
    const auto append = [&line](const std::wstring& argument) {
        line += L'"';
        std::size_t backslashes = 0;
        for (const wchar_t c : argument) {
            if (c == L'\\') {
                ++backslashes;
                continue;
            }
            line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
            backslashes = 0;
            line += c;
        }
        line.append(backslashes * 2, L'\\');
        line += L'"';
    };
    append(program);
    for (const std::wstring& argument : arguments) {
        line += L' ';
        append(argument);
    }
    return line;
}

}  // namespace zant::os::detail
