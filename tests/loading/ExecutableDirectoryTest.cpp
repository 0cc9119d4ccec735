// The executable's directory, the base of relative module paths, in the platform's own form.
#include "zant/addin/internal/ExecutableDirectory.h"

#include "zant/os/OsLayer.h"
#include "zant/platform/FileInfo.h"

#include <gtest/gtest.h>

namespace zant::test {
namespace {

TEST(ExecutableDirectoryTest, EndsWithThePlatformsSeparatorAndHoldsTheExecutable)
{
    const std::wstring directory = detail::GetExecutableDirectory();
    ASSERT_FALSE(directory.empty());
    EXPECT_EQ(directory.back(), os::PathSeparator());
    EXPECT_TRUE(FileInfo(directory).IsDirectory());
    EXPECT_EQ(os::GetExecutablePath().rfind(directory, 0), 0u) << "a prefix of the executable's path";
    if (os::PathSeparator() == L'\\') {
        // Windows: a drive, backslashes only; a forward slash would not count as a separator.
        EXPECT_EQ(directory.find(L'/'), std::wstring::npos);
        ASSERT_GE(directory.size(), 3u);
        EXPECT_EQ(directory.substr(1, 2), L":\\");
    } else {
        EXPECT_EQ(directory.front(), L'/');
    }
}

}  // namespace
}  // namespace zant::test
