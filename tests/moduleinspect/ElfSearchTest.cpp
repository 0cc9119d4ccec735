// Tests of the ELF side of the module inspector: the dynamic string tokens, the loader's cache and
// configuration files, and the order in which the loader searches for a needed library.
#include "ElfReader.h"
#include "ElfSearch.h"
#include "LdCache.h"
#include "ModuleInspectTest.h"
#include "zant/os/OsLayer.h"
#include "zant/test/Files.h"
#include "zant/tool/ModuleInspector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zant::tool::detail::CacheEntry;
using zant::tool::detail::ElfSearch;
using zant::tool::detail::ModuleFacts;

// The values of $LIB and $PLATFORM are taken from the inspector itself, so the cases check where a
// token is replaced and not what this machine calls its directories. Text that is no token has to
// come back unchanged, down to a lone dollar sign at the end.
TEST(ElfSearchTest, ExpandsTheDynamicStringTokens)
{
    const std::string lib = zant::tool::detail::LibDirectoryToken();
    const std::string platform = zant::tool::detail::PlatformToken();
    const std::vector<std::pair<std::string, std::string>> cases{
        {"$ORIGIN", "/opt/app"},
        {"${ORIGIN}/../lib", "/opt/app/../lib"},
        {"$ORIGIN/$LIB/x", "/opt/app/" + lib + "/x"},
        {"/usr/${LIB}/$PLATFORM", "/usr/" + lib + "/" + platform},
        {"$ORIGINAL/$ORIGIN_x", "$ORIGINAL/$ORIGIN_x"},  // no token: a name goes on
        {"$ORIGIN$ORIGIN", "/opt/app/opt/app"},
        {"cost$", "cost$"},
        {"plain", "plain"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(zant::tool::detail::ExpandTokens(text, "/opt/app"), expected) << text;
    }
    // The last argument lists the separator characters. With both given, the text splits into five
    // parts, and the two empty ones after "/c" become ".", the current directory, instead of being
    // dropped.
    EXPECT_EQ(zant::tool::detail::ExpandSearchPath("$ORIGIN:/b;/c::", L"/o", ":;"),
              (std::vector<std::wstring>{L"/o", L"/b", L"/c", L".", L"."}));
    // With the colon as the only separator, the semicolon is an ordinary character of the
    // directory name "/a;b".
    EXPECT_EQ(zant::tool::detail::ExpandSearchPath("/a;b:${ORIGIN}/x", L"/o", ":"),
              (std::vector<std::wstring>{L"/a;b", L"/o/x"}));
}

// Appends the value low byte first whatever the host's byte order, so 48 becomes the bytes 30 00
// 00 00 in hexadecimal.
void Put32(std::string& bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// A cache in the new format: the header, the entries, then the strings they point at.
std::string NewCache(const std::vector<CacheEntry>& entries)
{
    std::string strings;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> offsets;
    // Offsets count from the start of this cache's header: 48 bytes of header, then 24 per entry.
    // With two entries the strings start at 96; "libz.so.1" and its terminator take 10 bytes, so
    // its path is at 106. The size of the header or an entry can't change below without changing
    // this sum.
    const std::uint32_t stringsStart = static_cast<std::uint32_t>(48 + entries.size() * 24);
    for (const CacheEntry& entry : entries) {
        const auto key = static_cast<std::uint32_t>(stringsStart + strings.size());
        strings += entry.first + '\0';
        const auto value = static_cast<std::uint32_t>(stringsStart + strings.size());
        strings += entry.second + '\0';
        offsets.emplace_back(key, value);
    }
    std::string bytes = "glibc-ld.so.cache1.1";
    Put32(bytes, static_cast<std::uint32_t>(entries.size()));
    Put32(bytes, static_cast<std::uint32_t>(strings.size()));
    // The 20 bytes of magic and the two 4-byte counts make 28, so this adds 20 zeros to reach the
    // 48 that the offsets assume.
    bytes.append(48 - bytes.size(), '\0');
    for (const auto& [key, value] : offsets) {
        Put32(bytes, 0x0303);
        Put32(bytes, key);
        Put32(bytes, value);
        // Fills the three 4-byte fields up to the 24 bytes of an entry.
        bytes.append(12, '\0');
    }
    return bytes + strings;
}

TEST(ElfSearchTest, ReadsTheLoaderCache)
{
    const std::vector<CacheEntry> entries{{"libz.so.1", "/lib/libz.so.1"}, {"libm.so.6", "/usr/lib/libm.so.6"}};
    // The old format's table comes first in caches of older systems; the new one follows it.
    std::string old = "ld.so-1.7.0";
    // The terminator makes the magic 12 bytes long. With the count, one 12-byte entry and the
    // padding, the old table takes 32 bytes, which puts the new header on a multiple of 8.
    old += '\0';
    Put32(old, 1);
    old.append(12, '\0');
    old.append(4, '\0');  // alignment
    struct Case {
        const char* what;
        std::string bytes;
        bool ok;
        std::vector<CacheEntry> expected;
    };
    const std::string cache = NewCache(entries);
    // The second case prepends the old table without adjusting any offset, so the parser must
    // count offsets from the new header and not from the start of the file. A cut at 60 falls
    // inside the first entry, which spans bytes 48 to 72; cutting 3 bytes off the end leaves fewer
    // string bytes than the header declares.
    const std::vector<Case> cases{
        {"new format", cache, true, entries},
        {"old and new format", old + cache, true, entries},
        {"empty cache", NewCache({}), true, {}},
        {"cut in its entries", cache.substr(0, 60), false, {}},
        {"cut in its strings", cache.substr(0, cache.size() - 3), false, {}},
        {"old format only", old, false, {}},
        {"not a cache", "just some text, long enough to be a header of something else", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The list starts with a leftover entry to show that the parser replaces its contents, and
        // leaves it empty when it fails.
        std::vector<CacheEntry> found{{"stale", "entry"}};
        EXPECT_EQ(zant::tool::detail::ParseLdCache(c.bytes, &found), c.ok);
        EXPECT_EQ(found, c.expected);
    }

    // The system's own cache names the C library, and the file it names is one the loader takes.
    std::ifstream in("/etc/ld.so.cache", std::ios::binary);
    // The skip ends the test here, after the made-up caches have been checked.
    if (!in) {
        GTEST_SKIP() << "this system has no loader cache";
    }
    const std::string system((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<CacheEntry> found;
    ASSERT_TRUE(zant::tool::detail::ParseLdCache(system, &found));
    const auto libc = std::find_if(found.begin(), found.end(), [](const CacheEntry& e) { return e.first == "libc.so.6"; });
    // Must stay fatal, since the next line dereferences the iterator.
    ASSERT_NE(libc, found.end());
    EXPECT_TRUE(zant::tool::detail::ReadElfModule(zant::os::FromNativePath(libc->second)).readable) << libc->second;
}

TEST(ElfSearchTest, ReadsTheLoaderConfigurationWithItsIncludes)
{
    const zant::test::TempTree tree;
    const std::string root = zant::os::ToNativePath(tree.Path()).string();
    // An include takes effect where it stands, so the directories of conf.d come before
    // /opt/first. The file also includes itself by its full path, which must neither loop nor
    // repeat entries. The last line separates directories by both comma and colon.
    tree.WriteBytes("ld.so.conf", "# system libraries\ninclude conf.d/*.conf\n/opt/first  # trailing\n"
                                  "include " + root + "/ld.so.conf\n/opt/a,/opt/b:/opt/c\n");
    // Written before a.conf, yet expected after it: the matches of a pattern are read in name
    // order. It also lists /opt/first, which the main file repeats; the result keeps only the
    // first occurrence.
    tree.WriteBytes("conf.d/b.conf", "/opt/from-b\n\n/opt/first\n");
    // A relative include is resolved from the directory of the file that holds it, so this one
    // leads back to itself under another spelling.
    tree.WriteBytes("conf.d/a.conf", "include ../conf.d/a.conf\n/opt/from-a\n");
    tree.WriteBytes("conf.d/c.conf.disabled", "/opt/never\n");
    EXPECT_EQ(zant::tool::detail::ReadLdConf(zant::os::ToNativePath(tree.Path("ld.so.conf"))),
              (std::vector<std::string>{"/opt/from-a", "/opt/from-b", "/opt/first", "/opt/a", "/opt/b", "/opt/c"}));
    EXPECT_TRUE(zant::tool::detail::ReadLdConf(zant::os::ToNativePath(tree.Path("none.conf"))).empty());
}

TEST(ElfSearchTest, SearchesInTheLoadersOrder)
{
    // A real library under a made-up name in four directories; of the same name, the header of a
    // 32-bit library, which the loader passes over, and a text file, which it takes (and fails on).
    const std::string name = "libZantProbe.so.3";
    const zant::test::TempTree tree;
    std::vector<std::wstring> directory;
    for (const char* sub : {"rpath", "loader-rpath", "runpath", "other"}) {
        directory.push_back(tree.MakeDirectory(sub));
        fs::copy_file(zant::test::AbsentDirectory() / zant::test::kAbsentLibrary,
                      zant::os::ToNativePath(directory.back()) / name);
    }
    const std::wstring bogus = tree.MakeDirectory("bogus");
    tree.WriteBytes("bogus/" + name, "not a library");
    const std::wstring otherClass = tree.MakeDirectory("other-class");
    // 52 bytes is the size of a 32-bit ELF header. The byte after the "ELF" letters, 1, marks the
    // 32-bit class, which is what makes the search pass the file over.
    std::string header(52, '\0');
    header.replace(0, 7, "\x7f" "ELF\x01\x01\x01");
    header[16] = 3;  // ET_DYN
    header[18] = 3;  // EM_386
    tree.WriteBytes("other-class/" + name, header);
    const auto at = [&](std::size_t index) { return zant::os::FromNativePath(zant::os::ToNativePath(directory[index]) / name); };

    ModuleFacts module;  // what the module records
    ModuleFacts needing; // the library the module needs, which needs the probe
    struct Case {
        const char* what;
        std::vector<std::wstring> moduleRpath, moduleRunpath, needingRpath, needingRunpath;
        std::string name;
        std::wstring expected;
        bool noDefaultLibraries = false;
    };
    // An empty result means not found. Directories 0 to 3 each hold a copy of the probe, so the
    // path returned tells which rule won: where RUNPATH turns off the RPATHs, directory 1 has a
    // copy too, but the answer must be the one in directory 2.
    const std::vector<Case> cases{
        {"the needing object's RPATH", {directory[1]}, {}, {directory[0]}, {}, name, at(0)},
        {"the RPATH of the object that needed it", {directory[1]}, {}, {}, {}, name, at(1)},
        {"RUNPATH of the needing object", {}, {}, {}, {directory[2]}, name, at(2)},
        {"RUNPATH turns off the RPATHs further up", {directory[1]}, {}, {}, {directory[2]}, name, at(2)},
        {"RUNPATH is not inherited", {}, {directory[2]}, {}, {}, name, L""},
        {"a library of another class is passed over", {}, {}, {otherClass, directory[3]}, {}, name, at(3)},
        {"a file that is no library is taken", {}, {}, {bogus, directory[3]}, {}, name,
         zant::os::FromNativePath(zant::os::ToNativePath(bogus) / name)},
        {"a name with a slash is a path", {directory[1]}, {}, {}, {}, zant::os::ToNativePath(at(3)).string(), at(3)},
        {"a path to another class", {}, {}, {}, {}, zant::os::ToNativePath(otherClass).string() + "/" + name, L""},
        {"a name found nowhere", {directory[1]}, {}, {directory[0]}, {directory[2]}, "libZantNowhere.so.1", L""},
    };
    const ElfSearch search;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        module.rpath = c.moduleRpath;
        module.runpath = c.moduleRunpath;
        // The flag is separate from the list, and both objects are reused from case to case, so
        // every field a case depends on is set again here.
        module.hasRunpath = !c.moduleRunpath.empty();
        needing.rpath = c.needingRpath;
        needing.runpath = c.needingRunpath;
        needing.hasRunpath = !c.needingRunpath.empty();
        // The chain runs from the module down to the object that needs the library, which comes
        // last.
        EXPECT_EQ(search.Resolve(c.name, {&module, &needing}), c.expected);
    }

    // The cache and the default directories hold the C library, unless the object forbids them.
    needing = ModuleFacts();
    // The module still has the RPATH of the last case, but that directory holds only the probe, so
    // the C library can't come from there.
    EXPECT_FALSE(search.Resolve("libc.so.6", {&module, &needing}).empty());
    needing.noDefaultLibraries = true;
    EXPECT_TRUE(search.Resolve("libc.so.6", {&module, &needing}).empty());
}

TEST(ElfSearchTest, ModuleRpathServesTheLibrariesBelowItAndRunpathDoesNot)
{
    // Both modules record the absent library's directory; only RPATH reaches the library that
    // needs it.
    struct Case {
        const wchar_t* module;
        bool absentFound;
    };
    for (const Case& c : {Case{L"DeepRpath", true}, Case{L"DeepRunpath", false}}) {
        SCOPED_TRACE(zant::os::ToNativePath(c.module).string());
        const zant::tool::ModuleReport report = zant::tool::InspectModule(zant::test::ModulePath(c.module));
        ASSERT_TRUE(report.readable) << report.error;
        if (c.absentFound) {
            EXPECT_TRUE(report.missing.empty()) << report.missing.size();
        } else {
            // Fatal because the lines below index the first element.
            ASSERT_EQ(report.missing.size(), 1u);
            EXPECT_EQ(report.missing[0].name, zant::test::kAbsentLibrary);
            // The chain names the libraries between the module and the missing one, without either
            // end.
            EXPECT_EQ(report.missing[0].chain, std::vector<std::string>{zant::test::kNeedsAbsentLibrary});
        }
    }
}

}  // namespace
