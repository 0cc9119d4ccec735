// The directory of the host's executable, the base of relative module and descriptor paths.
#pragma once

#include <string>

namespace zant::detail {

/// The executable's directory up to and including its last separator (the platform's: a
/// backslash on Windows, where a forward slash does not count); empty when the path has none.
const std::wstring& GetExecutableDirectory();

/// The directory "Teigha" beside the executable, as FilePath::Combine joins it; asked once.
const std::wstring& GetTeighaDirectory();

}  // namespace zant::detail
