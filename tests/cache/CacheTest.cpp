// The descriptor cache against discovery without it: a real host (CacheHost) starts on a tree,
// the tree or the cache is changed in each way a cache could be fooled, and the next start with
// the cache is compared with a start without it on the same tree: the registry, every warning by
// line, function and text, and what the diagnostics observer heard (every record, with its add-in,
// slots and step, and every descriptor's outcome, paths included), line for line.
#include "zant/os/ChildProcess.h"
#include "zant/os/OsLayer.h"
#include "zant/platform/StringUtil.h"
#include "zant/platform/internal/Environment.h"
#include "zant/test/Files.h"
#include "zant/test/OsProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zant::test {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// How long after the tree is written its files can be trusted: the cache's margin and a little.
constexpr auto kAged = std::chrono::milliseconds(2300);

std::wstring HostName()
{
    return L"CacheHost" + StringUtil::ToWString(ZANT_TEST_EXECUTABLE_SUFFIX);
}

// What one start of the host reported.
struct Start {
    Lines lines;          // the registry, the warnings that are not the cache's, the observer's records
    Lines cacheWarnings;  // the cache's own warnings (lines 781 to 799)
    Lines cacheRecords;   // the diagnostics observer's records of them
    bool enabled = false;
    int replayed = -1;  // descriptors whose texts came from the cache
    int read = -1;      // descriptors read from their files with the cache on
    int kept = -1;
    int untrusted = -1;
    int writes = -1;
    int status = -1;  // the host's exit status
};

Start ParseReport(const fs::path& report, int status)
{
    Start start;
    start.status = status;
    std::ifstream in(report, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("cache|", 0) == 0) {
            std::istringstream fields(line.substr(6));
            std::string field;
            std::vector<int> numbers;
            while (std::getline(fields, field, '|')) {
                numbers.push_back(std::stoi(field));
            }
            if (numbers.size() == 6) {
                start.enabled = numbers[0] != 0;
                start.replayed = numbers[1];
                start.read = numbers[2];
                start.kept = numbers[3];
                start.untrusted = numbers[4];
                start.writes = numbers[5];
            }
            continue;
        }
        // The cache's own warnings (and their records) are the one thing a warm start may add.
        const std::size_t bar = line.find('|');
        const bool cacheLine = bar != std::string::npos && line.size() > bar + 4 && line.compare(bar + 1, 2, "78") == 0 &&
                               line[bar + 4] == '|';
        if (cacheLine && line.rfind("warning|", 0) == 0) {
            start.cacheWarnings.push_back(line);
        } else if (cacheLine && line.find("record|") != std::string::npos && line.find("record|") < bar + 1) {
            start.cacheRecords.push_back(line);
        } else {
            start.lines.push_back(line);
        }
    }
    return start;
}

// A warning as the host reports it.
std::string WarningLine(int line, const std::string& function, const std::wstring& message)
{
    return "warning|" + std::to_string(line) + "|zant::AddinManager::" + function + "|" + StringUtil::ToString(message);
}

void WaitUntilAged()
{
    std::this_thread::sleep_for(kAged);
}

// Rewrites a file in place with other bytes of the same length, then puts its modification time
// back as it was: what a cache that trusts size and modification time alone misses.
void RewriteKeepingTime(const fs::path& file, const std::string& bytes)
{
    const fs::file_time_type modified = fs::last_write_time(file);
    {
        std::ofstream out(file, std::ios::binary | std::ios::in | std::ios::out);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    fs::last_write_time(file, modified);
}

std::string ReadBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The same descriptor text with one letter of its name changed: the same length, other bytes.
std::string SameSizeOtherName(std::string bytes)
{
    const std::size_t at = bytes.find(" name<");
    bytes[at + 2] = 'N';
    return bytes;
}

// A host's installation and its configuration: a copy of CacheHost of the case's own (its status
// keys the cache), descriptors of every kind in two directories, and the cache's place.
class CacheTree {
public:
    CacheTree()
    {
        // Copies of the host elsewhere find the project's libraries on Windows through the search
        // path (on Linux through the host's own run path).
        static const bool searched = os::PathSeparator() != L'\\' ||
                                     os::WriteEnvironmentVariable(os::PathVariableName(),
                                                                  ExecutableDirectory() + os::PathListSeparator() +
                                                                      os::ReadEnvironmentVariable(os::PathVariableName()));
        EXPECT_TRUE(searched);
        host = tree.Path("host/" + StringUtil::ToString(HostName()));
        CopyHost(host);
        cache = tree.Path("state/descriptors.cache");
        tree.MakeDirectory("state");
        config = tree.Path("config");
        extra = tree.Path("extra");
        // Seven descriptors that parse whole, one of them a duplicate id and one whose module is
        // missing, and two that do not parse: a start-up add-in after an intrinsic one, one whose
        // module lies beside its descriptor and whose dependency is missing, one in UTF-16 with
        // texts beyond ASCII.
        Write("config/a.addin", Named(L"CacheA", L"A", true, false, {L"CacheB"}));
        Write("config/b.addin", Named(L"CacheB", L"B", false, true));
        Descriptor c = AddinDescriptor(L"CacheC", L"C", true, false, {L"CacheD"});
        c.relativePath = L"mods" + Separator() + ModuleName(L"C");
        Write("config/sub/c.addin", c);
        tree.CopyModule(L"C", "config/sub/mods/" + StringUtil::ToString(ModuleName(L"C")));
        Descriptor e = Named(L"CacheE", L"E", true);
        e.name = L"名前 é \U0001D11E";
        e.company = L"  spaces kept  ";
        tree.WriteDescriptorUtf16("config/sub/e16.addin", e);
        tree.WriteBytes("config/bad.addin", "<Addin><Id>Broken</Id>");
        tree.WriteBytes("config/two.addin", "<Addin><Id>One</Id></Addin><Addin><Id>Two</Id></Addin>");
        Write("config/dup.addin", Named(L"CacheA", L"D"));
        Descriptor missing = AddinDescriptor(L"CacheM", L"M");
        missing.relativePath = L"mods" + Separator() + L"Missing.module";
        Write("config/nomod.addin", missing);
        Write("extra/x.addin", Named(L"CacheX", L"F", true));
    }

    // A descriptor of a test add-in naming its module by its absolute path, so that every copy of
    // the host finds it.
    static Descriptor Named(const std::wstring& id, const std::wstring& module, bool loadAtStartUp = false,
                            bool intrinsic = false, std::vector<std::wstring> dependencies = {})
    {
        Descriptor descriptor = AddinDescriptor(id, module, loadAtStartUp, intrinsic, std::move(dependencies));
        descriptor.relativePath = ModulePath(module);
        return descriptor;
    }

    void Write(const std::string& relative, const Descriptor& descriptor) { tree.WriteDescriptor(relative, descriptor); }

    void CopyHost(const std::wstring& to) const
    {
        fs::create_directories(Native(to).parent_path());
        fs::copy_file(Native(ExecutableDirectory() + HostName()), Native(to), fs::copy_options::overwrite_existing);
    }

    fs::path File(const std::string& relative) const { return Native(tree.Path(relative)); }

    // Every descriptor that parses whole: what a warm start of the unchanged tree takes from the cache.
    static constexpr int kComplete = 7;

    std::vector<std::wstring> BatchOfBoth() const { return {L"--set", config, L"--set", extra, L"--load-set"}; }

    // One start of `executable` (the case's host by default), with the cache or without it.
    Start Run(const std::vector<std::wstring>& actions, bool withCache, const std::wstring& executable = std::wstring())
    {
        const std::string name = "report" + std::to_string(m_reports++) + ".txt";
        os::ChildProcess child = Launch(name, actions, withCache ? cache : std::wstring(), executable);
        return Finish(child, name);
    }

    // A start of the host reporting to `report`, with the cache at `cachePath` (none when empty),
    // left running.
    os::ChildProcess Launch(const std::string& report, const std::vector<std::wstring>& actions,
                            const std::wstring& cachePath, const std::wstring& executable = std::wstring()) const
    {
        std::vector<std::wstring> arguments{L"--report", tree.Path(report)};
        if (!cachePath.empty()) {
            arguments.insert(arguments.end(), {L"--cache", cachePath});
        }
        arguments.insert(arguments.end(), actions.begin(), actions.end());
        os::StartOptions options;
        options.output = os::StreamTo::Null;
        return os::StartProgram(executable.empty() ? host : executable, arguments, options);
    }

    // What a start that Launch began reported once it ended.
    Start Finish(os::ChildProcess& child, const std::string& report) const
    {
        const std::optional<os::ProcessEnd> end = child ? os::WaitProcess(child) : std::nullopt;
        return ParseReport(File(report), end ? end->Status() : -1);
    }

    TempTree tree;
    std::wstring host;
    std::wstring cache;
    std::wstring config;
    std::wstring extra;

private:
    int m_reports = 0;
};

using TreeStep = std::function<void(CacheTree&)>;
using Actions = std::function<std::vector<std::wstring>(CacheTree&)>;

// One way of changing the tree, the cache or the host between two starts, and what the warm
// start must then have taken from the cache.
struct StaleCase {
    explicit StaleCase(const char* caseName) : name(caseName) {}
    StaleCase& Setup(TreeStep step) { setup = std::move(step); return *this; }
    StaleCase& Before(TreeStep step) { before = std::move(step); return *this; }
    StaleCase& Change(TreeStep step) { change = std::move(step); return *this; }
    StaleCase& First(Actions actions) { first = std::move(actions); return *this; }
    StaleCase& Second(Actions actions) { second = std::move(actions); return *this; }
    StaleCase& SecondHost(std::function<std::wstring(CacheTree&)> host) { secondHost = std::move(host); return *this; }
    StaleCase& Replayed(int count) { replayed = count; return *this; }
    StaleCase& Untrusted(int count) { untrusted = count; return *this; }
    StaleCase& FirstKept(int count) { firstKept = count; return *this; }
    StaleCase& Warning(std::function<std::string(CacheTree&)> line) { warning = std::move(line); return *this; }
    StaleCase& PosixOnly() { posixOnly = true; return *this; }
    StaleCase& NeedsPermissions() { needsPermissions = true; return *this; }

    const char* name;
    TreeStep setup;   // before the tree ages
    TreeStep before;  // after it has aged, before the first start
    TreeStep change;  // between the first start and the second
    Actions first;    // what each start does; none: the batch of both directories
    Actions second;
    std::function<std::wstring(CacheTree&)> secondHost;  // none: the case's own host
    int replayed = CacheTree::kComplete;  // descriptors the warm start takes from the cache
    int untrusted = 0;                    // complete readings it must not keep; -1: not checked
    int firstKept = CacheTree::kComplete;  // readings the first start keeps
    std::function<std::string(CacheTree&)> warning;  // the cache's own warning; none: no warning
    bool posixOnly = false;         // FIFOs, permission bits, symbolic links
    bool needsPermissions = false;  // permissions must stop this process (not root)
};

void PrintTo(const StaleCase& stale, std::ostream* out)
{
    *out << stale.name;
}

std::string Damaged(CacheTree& tree)
{
    return WarningLine(783, "EnableDescriptorCache", L"描述文件缓存" + tree.cache + L"已损坏，已忽略");
}

std::string Unreadable(CacheTree& tree, const std::wstring& reason)
{
    return WarningLine(781, "EnableDescriptorCache", L"无法读取描述文件缓存" + tree.cache + L"：" + reason);
}

// Flips one bit of the cache file's byte `at(size)`.
TreeStep FlipCacheBit(std::function<std::size_t(std::size_t)> at, int bit)
{
    return [at, bit](CacheTree& tree) {
        std::string bytes = ReadBytes(Native(tree.cache));
        char& byte = bytes[at(bytes.size())];
        byte = static_cast<char>(byte ^ (1 << bit));
        WriteBytes(Native(tree.cache), bytes);
    };
}

// a.addin rewritten with other bytes of the same length, written by `write`.
TreeStep RewriteA(std::function<void(const fs::path&, const std::string&)> write)
{
    return [write](CacheTree& tree) {
        const fs::path file = tree.File("config/a.addin");
        write(file, SameSizeOtherName(ReadBytes(file)));
    };
}

std::wstring MovedHost(CacheTree& tree)
{
    return tree.tree.Path("moved/" + StringUtil::ToString(HostName()));
}

const StaleCase kStaleCases[] = {
    StaleCase("Unchanged"),
    StaleCase("SameSizeRewriteWithModificationTimePutBack")
        .Change(RewriteA(RewriteKeepingTime))
        .Replayed(CacheTree::kComplete - 1)
        .Untrusted(1),
    // Written just before the first start and rewritten just after it, within one tick of the
    // clock: its reading was never kept, its times being too close to the walk's.
    StaleCase("RewriteWithinTheTickOfTheCachesWrite")
        .Before([](CacheTree& tree) { WriteBytes(tree.File("config/a.addin"), ReadBytes(tree.File("config/a.addin"))); })
        .Change(RewriteA(RewriteKeepingTime))
        .FirstKept(CacheTree::kComplete - 1)
        .Replayed(CacheTree::kComplete - 1)
        .Untrusted(1),
    StaleCase("ModificationTimeSetToTheEpoch")
        .Change(RewriteA([](const fs::path& file, const std::string& bytes) {
            WriteBytes(file, bytes);
            // 1970-01-01 in the file clock, give or take the moment between the two clocks' readings.
            fs::last_write_time(file, fs::file_time_type::clock::now() -
                                          std::chrono::duration_cast<fs::file_time_type::duration>(
                                              std::chrono::system_clock::now().time_since_epoch()));
        }))
        .Replayed(CacheTree::kComplete - 1)
        .Untrusted(1),
    StaleCase("ModificationTimeSetToTheFuture")
        .Change(RewriteA([](const fs::path& file, const std::string& bytes) {
            WriteBytes(file, bytes);
            fs::last_write_time(file, fs::file_time_type::clock::now() + std::chrono::hours(24 * 365));
        }))
        .Replayed(CacheTree::kComplete - 1)
        .Untrusted(1),
    // Removed and made again with the same length and time: the system may give the new file
    // the old one's number.
    StaleCase("DeletedAndCreatedAgain")
        .Change(RewriteA([](const fs::path& file, const std::string& bytes) {
            const fs::file_time_type modified = fs::last_write_time(file);
            fs::remove(file);
            WriteBytes(file, bytes);
            fs::last_write_time(file, modified);
        }))
        .Replayed(CacheTree::kComplete - 1)
        .Untrusted(1),
    StaleCase("RenamedOver")
        .Change(RewriteA([](const fs::path& file, const std::string& bytes) {
            const fs::path other = file.string() + ".new";
            WriteBytes(other, bytes);
            fs::last_write_time(other, fs::last_write_time(file));
            fs::rename(other, file);
        }))
        .Replayed(CacheTree::kComplete - 1)
        .Untrusted(1),
    // a.addin becomes a second name of x.addin's file, and x.addin one of a.addin's: the names
    // swap the files they reach (and each file's second link changes its status).
    StaleCase("HardLinkSwap")
        .Change([](CacheTree& tree) {
            const fs::path a = tree.File("config/a.addin");
            const fs::path x = tree.File("extra/x.addin");
            const fs::path kept = tree.File("a.saved");
            fs::rename(a, kept);
            fs::create_hard_link(x, a);
            fs::remove(x);
            fs::create_hard_link(kept, x);
        })
        .Replayed(CacheTree::kComplete - 2)
        .Untrusted(2),
    // a.addin a link to one of two aged files of the same length, then to the other.
    StaleCase("SymbolicLinkRetargeted")
        .Setup([](CacheTree& tree) {
            const fs::path a = tree.File("config/a.addin");
            fs::create_directories(tree.File("targets"));
            WriteBytes(tree.File("targets/first.xml"), ReadBytes(a));
            WriteBytes(tree.File("targets/second.xml"), SameSizeOtherName(ReadBytes(a)));
            fs::remove(a);
            fs::create_symlink(tree.File("targets/first.xml"), a);
        })
        .Change([](CacheTree& tree) {
            const fs::path a = tree.File("config/a.addin");
            fs::remove(a);
            fs::create_symlink(tree.File("targets/second.xml"), a);
        })
        .Replayed(CacheTree::kComplete - 1)
        .PosixOnly(),
    StaleCase("ReplacedByADirectory")
        .Change([](CacheTree& tree) {
            fs::remove(tree.File("config/a.addin"));
            fs::create_directory(tree.File("config/a.addin"));
        })
        .Replayed(CacheTree::kComplete - 1),
    StaleCase("ReplacedByAFifo")
        .Change([](CacheTree& tree) {
            fs::remove(tree.File("config/a.addin"));
            MakeFifo(tree.tree.Path("config/a.addin"));
        })
        .Replayed(CacheTree::kComplete - 1)
        .PosixOnly(),
    // Its warning comes from reading it, every time: nothing is kept of a file that did not read.
    StaleCase("MadeUnreadable")
        .Change([](CacheTree& tree) { fs::permissions(tree.File("config/a.addin"), fs::perms::none); })
        .Replayed(CacheTree::kComplete - 1)
        .PosixOnly()
        .NeedsPermissions(),
    // Whether a module exists is never the cache's: the descriptors are replayed, the outcome changes.
    StaleCase("ModuleVanishes").Change([](CacheTree& tree) {
        fs::remove(tree.File("config/sub/mods/" + StringUtil::ToString(ModuleName(L"C"))));
    }),
    StaleCase("ModuleAppears").Change([](CacheTree& tree) { tree.tree.CopyModule(L"G", "config/mods/Missing.module"); }),
    StaleCase("DependencyRegistered")
        .Change([](CacheTree& tree) { tree.Write("extra/d.addin", CacheTree::Named(L"CacheD", L"G")); })
        .Untrusted(1),
    StaleCase("DependencyNoLongerRegistered")
        .Change([](CacheTree& tree) { fs::remove(tree.File("config/b.addin")); })
        .Replayed(CacheTree::kComplete - 1),
    // A new subdirectory and descriptor, which the listing may give before the others.
    StaleCase("DirectoryAddedToTheTree")
        .Change([](CacheTree& tree) { tree.Write("config/aaa/n.addin", CacheTree::Named(L"CacheN", L"H", true)); })
        .Untrusted(1),
    StaleCase("DirectoryAddedToTheSettings")
        .Change([](CacheTree& tree) { tree.Write("more/n.addin", CacheTree::Named(L"CacheN", L"H", true)); })
        .Second([](CacheTree& tree) {
            return std::vector<std::wstring>{L"--set", tree.config, L"--set", tree.extra, L"--set",
                                             tree.tree.Path("more"), L"--load-set"};
        })
        .Untrusted(1),
    StaleCase("DirectoryRemovedFromTheSettings")
        .Second([](CacheTree& tree) { return std::vector<std::wstring>{L"--load", tree.config}; })
        .Replayed(CacheTree::kComplete - 1),
    // The same two directories read in the other order: the walks' roots, in order, key the cache.
    StaleCase("DirectoriesReordered")
        .First([](CacheTree& tree) { return std::vector<std::wstring>{L"--read", tree.config, L"--read", tree.extra}; })
        .Second([](CacheTree& tree) { return std::vector<std::wstring>{L"--read", tree.extra, L"--read", tree.config}; })
        .Replayed(0)
        .Untrusted(-1),
    // Another copy of the host elsewhere, beside which c's module path leads to another module.
    StaleCase("ExecutableMoved")
        .Change([](CacheTree& tree) {
            tree.CopyHost(MovedHost(tree));
            tree.tree.CopyModule(L"G", "moved/mods/" + StringUtil::ToString(ModuleName(L"C")));
        })
        .SecondHost(MovedHost)
        .Replayed(0)
        .Untrusted(-1)
        .Warning([](CacheTree& tree) {
            return WarningLine(785, "EnableDescriptorCache",
                               L"描述文件缓存" + tree.cache + L"由另一宿主程序" + tree.host + L"写入，已忽略");
        }),
    // The host built again in place: another executable under the same path, silently not used.
    StaleCase("ExecutableRebuilt")
        .Change([](CacheTree& tree) {
            const fs::path host = Native(tree.host);
            const std::string bytes = ReadBytes(host);
            fs::remove(host);
            WriteBytes(host, bytes);
            fs::permissions(host, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
        })
        .Replayed(0)
        .Untrusted(-1),
    // On Windows the same file under another spelling; elsewhere another name.
    StaleCase("CaseOnlyRename")
        .Change([](CacheTree& tree) {
            const fs::path temporary = tree.File("config/temporary");
            fs::rename(tree.File("config/a.addin"), temporary);
            fs::rename(temporary, tree.File("config/A.addin"));
        })
        .Replayed(CacheTree::kComplete - 1)
        .Untrusted(-1),
    StaleCase("CacheTruncated")
        .Change([](CacheTree& tree) { fs::resize_file(Native(tree.cache), fs::file_size(Native(tree.cache)) / 2); })
        .Replayed(0)
        .Untrusted(-1)
        .Warning(Damaged),
    StaleCase("CacheEmptied")
        .Change([](CacheTree& tree) { fs::resize_file(Native(tree.cache), 0); })
        .Replayed(0)
        .Untrusted(-1)
        .Warning(Damaged),
    StaleCase("CacheBitFlippedInAText")
        .Change(FlipCacheBit([](std::size_t size) { return size / 2; }, 3))
        .Replayed(0)
        .Untrusted(-1)
        .Warning(Damaged),
    StaleCase("CacheBitFlippedInItsChecksum")
        .Change(FlipCacheBit([](std::size_t size) { return size - 1; }, 7))
        .Replayed(0)
        .Untrusted(-1)
        .Warning(Damaged),
    StaleCase("CacheBitFlippedInItsLength")
        .Change(FlipCacheBit([](std::size_t) { return std::size_t{16}; }, 0))
        .Replayed(0)
        .Untrusted(-1)
        .Warning(Damaged),
    // Of format 0, which this library never wrote: not used, without a warning, and written anew.
    StaleCase("CacheOfAnotherFormat")
        .Change([](CacheTree& tree) {
            std::string bytes = ReadBytes(Native(tree.cache));
            bytes[8] = 0;
            WriteBytes(Native(tree.cache), bytes);
        })
        .Replayed(0)
        .Untrusted(-1),
    // Never written over: a mistyped path must not cost another program its file.
    StaleCase("CachePathHoldsAnotherFile")
        .Change([](CacheTree& tree) { WriteBytes(Native(tree.cache), "not a cache at all\n"); })
        .Replayed(0)
        .Untrusted(-1)
        .Warning([](CacheTree& tree) {
            return WarningLine(789, "EnableDescriptorCache", tree.cache + L"不是描述文件缓存，未改动");
        }),
    // However large: only its first bytes are read (a whole terabyte would not fit in memory;
    // the Windows C library resizes a file to 2 GiB at most).
    StaleCase("CachePathHoldsALargeFile")
        .Change([](CacheTree& tree) {
            WriteBytes(Native(tree.cache), "not a cache at all\n");
#ifdef _WIN32
            fs::resize_file(Native(tree.cache), std::uintmax_t{1} << 30);
#else
            fs::resize_file(Native(tree.cache), std::uintmax_t{1} << 40);
#endif
        })
        .Replayed(0)
        .Untrusted(-1)
        .Warning([](CacheTree& tree) {
            return WarningLine(789, "EnableDescriptorCache", tree.cache + L"不是描述文件缓存，未改动");
        }),
    StaleCase("CachePathIsADirectory")
        .Change([](CacheTree& tree) {
            fs::remove(Native(tree.cache));
            fs::create_directory(Native(tree.cache));
        })
        .Replayed(0)
        .Untrusted(-1)
        .Warning([](CacheTree& tree) { return Unreadable(tree, L"not a regular file"); }),
    // Read-only (a cache shipped in an image, say): used as it is, and nothing to write while the
    // tree is unchanged.
    StaleCase("CacheReadOnly")
        .Change([](CacheTree& tree) { fs::permissions(Native(tree.cache), fs::perms::owner_read); }),
    StaleCase("CacheIsALink")
        .Change([](CacheTree& tree) {
            fs::rename(Native(tree.cache), tree.File("state/real.cache"));
            fs::create_symlink(tree.File("state/real.cache"), Native(tree.cache));
        })
        .Replayed(0)
        .Untrusted(-1)
        .Warning([](CacheTree& tree) { return Unreadable(tree, L"a symbolic link"); })
        .PosixOnly(),
    StaleCase("CacheWritableByOthers")
        .Change([](CacheTree& tree) { fs::permissions(Native(tree.cache), fs::perms::group_write, fs::perm_options::add); })
        .Replayed(0)
        .Untrusted(-1)
        .Warning([](CacheTree& tree) { return Unreadable(tree, L"another user's file, or one that others may write"); })
        .PosixOnly(),
};

class DescriptorCacheStale : public ::testing::TestWithParam<StaleCase> {};

TEST_P(DescriptorCacheStale, WarmStartIsTheColdStart)
{
    const StaleCase& stale = GetParam();
    if (stale.posixOnly && !os::CanStartBody()) {
        GTEST_SKIP() << "no FIFOs, permission bits or symbolic links of this kind on this system";
    }
    if (stale.needsPermissions && PermissionsDoNotApply()) {
        GTEST_SKIP() << "this process reads whatever the permissions say (root)";
    }
    CacheTree tree;
    if (stale.setup) {
        stale.setup(tree);
    }
    WaitUntilAged();
    if (stale.before) {
        stale.before(tree);
    }
    const std::vector<std::wstring> first = stale.first ? stale.first(tree) : tree.BatchOfBoth();
    const std::vector<std::wstring> second = stale.second ? stale.second(tree) : tree.BatchOfBoth();
    const std::wstring secondHost = stale.secondHost ? stale.secondHost(tree) : tree.host;

    const Start writing = tree.Run(first, true);
    ASSERT_EQ(writing.status, 0);
    ASSERT_TRUE(writing.enabled);
    EXPECT_EQ(writing.cacheWarnings, Lines());
    EXPECT_EQ(writing.replayed, 0);
    EXPECT_EQ(writing.read, CacheTree::kComplete + 2) << "every descriptor read from its file";
    EXPECT_EQ(writing.kept, stale.firstKept);
    EXPECT_GE(writing.writes, 1) << "the first start writes the cache";
    EXPECT_EQ(writing.lines, tree.Run(first, false).lines) << "a start that writes the cache is a cold start";
    EXPECT_EQ(std::count_if(writing.lines.begin(), writing.lines.end(),
                            [](const std::string& line) { return line.rfind("descriptor|", 0) == 0; }),
              CacheTree::kComplete + 2)
        << "the observer hears every descriptor's outcome";

    if (stale.change) {
        stale.change(tree);
    }
    const Start warm = tree.Run(second, true, secondHost);
    const Start cold = tree.Run(second, false, secondHost);
    ASSERT_EQ(warm.status, 0);
    ASSERT_EQ(cold.status, 0);
    EXPECT_EQ(warm.lines, cold.lines);
    EXPECT_EQ(warm.cacheWarnings, stale.warning ? Lines{stale.warning(tree)} : Lines());
    EXPECT_EQ(warm.cacheRecords.size(), warm.cacheWarnings.size()) << "the observer hears the cache's warning too";
    EXPECT_EQ(cold.cacheWarnings, Lines());
    EXPECT_EQ(warm.replayed, stale.replayed);
    if (stale.untrusted >= 0) {
        EXPECT_EQ(warm.untrusted, stale.untrusted);
    }

    // The next start, on what the warm one wrote (or left alone), is the cold start again.
    const Start again = tree.Run(second, true, secondHost);
    EXPECT_EQ(again.lines, cold.lines);
    EXPECT_LE(again.cacheWarnings.size(), 1u);

    // A read-only cache is removed with the tree on Windows too.
    std::error_code ignored;
    fs::permissions(Native(tree.cache), fs::perms::owner_all, ignored);
}

// Two hosts that write one cache at the same moment, round after round, each with what its own
// directories gave: each puts a whole file in place, one of the two stays, and a start on it is
// the cold start. Nothing of either's new file is left beside the cache.
TEST(DescriptorCacheWriters, TwoProcessesWritingLeaveTheLastWholeCache)
{
    CacheTree tree;
    WaitUntilAged();
    const std::vector<std::wstring> one{L"--read", tree.config};
    const std::vector<std::wstring> both = tree.BatchOfBoth();
    const Lines cold = tree.Run(both, false).lines;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        std::error_code ignored;
        fs::remove(Native(tree.cache), ignored);
        os::ChildProcess first = tree.Launch("first.txt", one, tree.cache);
        os::ChildProcess second = tree.Launch("second.txt", both, tree.cache);
        const Start firstStart = tree.Finish(first, "first.txt");
        const Start secondStart = tree.Finish(second, "second.txt");
        ASSERT_EQ(firstStart.status, 0);
        ASSERT_EQ(secondStart.status, 0);
        EXPECT_EQ(firstStart.cacheWarnings, Lines());
        EXPECT_EQ(secondStart.cacheWarnings, Lines());
        // One that starts after the other's write finds what it would have written, and writes nothing.
        EXPECT_LE(firstStart.writes, 1);
        EXPECT_LE(secondStart.writes, 1);
        EXPECT_GE(firstStart.writes + secondStart.writes, 1);

        const Start warm = tree.Run(both, true);
        EXPECT_EQ(warm.cacheWarnings, Lines());
        EXPECT_EQ(warm.lines, cold);
        // The second host's cache holds every complete descriptor; the first's those of one directory.
        EXPECT_TRUE(warm.replayed == CacheTree::kComplete || warm.replayed == CacheTree::kComplete - 1) << warm.replayed;
        std::vector<std::string> left;
        for (const fs::directory_entry& entry : fs::directory_iterator(Native(tree.tree.Path("state")))) {
            left.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(left, std::vector<std::string>{"descriptors.cache"});
    }
}

// A cache that cannot be written is one warning, from the operation whose reading was to be
// kept, with the system's reason; the start is the cold start.
TEST(DescriptorCacheWriters, CacheThatCannotBeWrittenIsOneWarningAndAColdStart)
{
    if (PermissionsDoNotApply() || !os::CanStartBody()) {
        GTEST_SKIP() << "permissions do not stop this process (root), or there are none of this kind here";
    }
    CacheTree tree;
    fs::permissions(tree.File("state"), fs::perms::owner_read | fs::perms::owner_exec);
    const Start warm = tree.Run(tree.BatchOfBoth(), true);
    fs::permissions(tree.File("state"), fs::perms::owner_all);
    EXPECT_EQ(warm.cacheWarnings,
              Lines{WarningLine(787, "LoadAddins", L"无法写入描述文件缓存" + tree.cache + L"：Permission denied")});
    EXPECT_EQ(warm.lines, tree.Run(tree.BatchOfBoth(), false).lines);
    EXPECT_EQ(warm.writes, 0);
}

// On a full file system (a tmpfs of 64 KiB filled to its last byte, in a mount namespace of the
// test's own): one warning with the system's reason, and the cold start.
TEST(DescriptorCacheWriters, FullDiskIsOneWarningAndAColdStart)
{
    CacheTree tree;
    const std::wstring small = tree.tree.MakeDirectory("small");
    const std::wstring cache = small + Separator() + L"descriptors.cache";
    const int code = RunWithSmallFileSystem(small, 64 * 1024, [&] {
        if (!FillFileSystem(small + Separator() + L"filler")) {
            return 10;
        }
        os::ChildProcess warm = tree.Launch("warm.txt", {L"--read", tree.config}, cache);
        os::ChildProcess cold = tree.Launch("cold.txt", {L"--read", tree.config}, std::wstring());
        return tree.Finish(warm, "warm.txt").status == 0 && tree.Finish(cold, "cold.txt").status == 0 ? 0 : 11;
    });
    if (code == kNoSmallFileSystem || code == -2) {
        GTEST_SKIP() << "no mount namespace of the test's own here (it takes root, and Linux)";
    }
    ASSERT_EQ(code, 0);
    const Start warm = ParseReport(tree.File("warm.txt"), 0);
    EXPECT_EQ(warm.cacheWarnings,
              Lines{WarningLine(787, "ReadAddins", L"无法写入描述文件缓存" + cache + L"：No space left on device")});
    EXPECT_EQ(warm.lines, ParseReport(tree.File("cold.txt"), 0).lines);
    EXPECT_EQ(warm.writes, 0);
}

INSTANTIATE_TEST_SUITE_P(Changes, DescriptorCacheStale, ::testing::ValuesIn(kStaleCases),
                         [](const ::testing::TestParamInfo<StaleCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace zant::test
