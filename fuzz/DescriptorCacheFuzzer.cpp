// libFuzzer target of the descriptor cache against discovery without it: each input is a
// sequence of changes to a small configuration tree and to its cache file (rewrites of the same
// length with the time put back, new contents from the input's own bytes, deletions, renames
// over, hard and symbolic links, directories and FIFOs in a descriptor's place, times set to the
// epoch and the future, modules appearing and vanishing, the walks' order, the cache truncated,
// flipped or replaced), with starts between them; every start with the cache is compared with a
// start without it on the same tree: each descriptor's outcome, record and reason, every warning
// and its record (add-in, slots, descriptor), in order.
//
// A cache keeps only readings whose files' times lie more than two seconds before the walk, so
// the trees are made at the start and left to age, and taken in turn, each input changing the
// next one: a tree comes round again after its changes have aged too, and most of what a warm
// start meets is then taken from the cache, as in a host's starts.
#include "zant/addin/internal/DescriptorCache.h"
#include "zant/addin/internal/DescriptorWalk.h"
#include "zant/addin/internal/WarningSink.h"
#include "zant/os/OsLayer.h"
#include "zant/test/Warnings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zant::detail::DescriptorRecord;

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "DescriptorCacheFuzzer: %s\n", what.c_str());
    std::abort();
}

// Where descriptors may stand in a tree: two configuration directories, one with a subdirectory.
const char* const kSlots[] = {"one/a.addin", "one/b.addin", "one/sub/c.addin", "one/sub/d.addin",
                              "two/e.addin", "two/f.addin", "two/g.addin",     "one/h.addin"};
constexpr std::size_t kSlotCount = sizeof(kSlots) / sizeof(kSlots[0]);
// Modules under the stand-in executable's directory, and one beside the descriptors of "one".
const char* const kModules[] = {"exe/mods/m0.so", "exe/mods/m1.so", "one/mods/m2.so", "exe/mods/m3.so"};
constexpr std::size_t kModuleCount = sizeof(kModules) / sizeof(kModules[0]);

// Contents a slot may be given besides the input's own bytes: ids that collide, dependencies,
// modules found, missing and beside the descriptor, UTF-16, texts beyond ASCII, files that do not
// read as one descriptor.
const char* const kContents[] = {
    "<Addin><Id>A</Id><Name>a</Name><RelativePath>mods/m0.so</RelativePath><LoadAtStartUp>true</LoadAtStartUp>"
    "<Dependencies><Dependency>B</Dependency><Dependency>A</Dependency></Dependencies></Addin>",
    "<Addin><Id>B</Id><Name>b</Name><RelativePath>mods/m1.so</RelativePath><Intrinsic>1</Intrinsic></Addin>",
    "<Addin><Id>C</Id><Company>  c  </Company><RelativePath>mods/m2.so</RelativePath></Addin>",
    "<Addin><Id>A</Id><Name>the other a</Name><RelativePath>mods/m3.so</RelativePath></Addin>",
    "<Addin><Id>D</Id><RelativePath>mods/none.so</RelativePath><Dependencies><Dependency/></Dependencies></Addin>",
    "<Addin><Id>\xE4\xB8\xAD\xF0\x9F\x98\x80</Id><Name>&lt;&amp;</Name><RelativePath>mods/m0.so</RelativePath>"
    "<ModuleGroup>{01234567-89AB-CDEF-0123-456789ABCDEF}</ModuleGroup></Addin>",
    "<Addin><Id>E</Id><RelativePath><![CDATA[mods/m1.so]]></RelativePath></Addin>",
    "<Addin><Id>Broken",
    "<Addin><Id>X</Id></Addin><Addin><Id>Y</Id></Addin>",
    "",
    "utf-16: <Addin><Id>U</Id><RelativePath>mods/m1.so</RelativePath></Addin>",
    "<Addin><Id>F</Id><RelativePath>mods/m2.so</RelativePath><LoadAtStartUp>yes</LoadAtStartUp></Addin>",
};
constexpr std::size_t kContentCount = sizeof(kContents) / sizeof(kContents[0]);

std::string Content(std::size_t index)
{
    const std::string text = kContents[index % kContentCount];
    const std::string utf16 = "utf-16: ";
    if (text.rfind(utf16, 0) != 0) {
        return text;
    }
    // Little-endian with a byte-order mark: the reader's other encoding.
    std::string bytes = "\xFF\xFE";
    for (const char c : text.substr(utf16.size())) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

// Writes a regular file; whatever else stands at the path (a directory, a FIFO, a link) goes
// first, so that nothing waits for a reader.
void WriteFile(const fs::path& file, const std::string& bytes)
{
    std::error_code ignored;
    if (fs::exists(fs::symlink_status(file, ignored)) && !fs::is_regular_file(fs::symlink_status(file, ignored))) {
        fs::remove_all(file, ignored);
    }
    fs::create_directories(file.parent_path(), ignored);
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The bytes of a regular file (links followed); empty for anything else, which is never opened.
std::string ReadFile(const fs::path& file)
{
    std::string bytes;
    zant::os::ReadRegularFile(zant::os::FromNativePath(file), bytes);
    return bytes;
}

// One descriptor as a walk left it: its outcome, its record and why it did not read.
struct Met {
    std::wstring path;
    int outcome;
    int read;
    std::wstring record;  // every field and the module path, one text
    std::wstring failure;  // the reason, its position and the first module path tried, one text
    bool operator==(const Met& other) const
    {
        return path == other.path && outcome == other.outcome && read == other.read && record == other.record &&
               failure == other.failure;
    }
};

std::wstring FailureText(const zant::detail::ReadFailure& failure)
{
    return std::wstring(failure.reason.begin(), failure.reason.end()) + L'|' + std::to_wstring(failure.line) + L':' +
           std::to_wstring(failure.column) + L'|' + failure.firstModulePath;
}

// A warning's record as a host's diagnostics observer would get it (its scope aside, which the
// manager adds): the row, the message, the add-in and every slot, one text.
std::wstring RecordText(const zant::AddinWarningRecord& record)
{
    std::wstring text = std::to_wstring(record.line) + L'|' + std::wstring(record.function.begin(), record.function.end()) +
                        L'|' + record.message + L'|' + (record.hasAddin ? L"about " + record.addinId : L"-");
    for (const zant::AddinWarningSlot& slot : record.slots) {
        text += L'|' + std::wstring(slot.name.begin(), slot.name.end()) + L'=' + slot.value;
    }
    return text;
}

std::wstring RecordText(const DescriptorRecord& record)
{
    std::wstring text;
#define ZANT_DESCRIPTOR_ELEMENT(element, member) text += record.member + L'|';
#define ZANT_DESCRIPTOR_GUID(element, member) \
    text.append(reinterpret_cast<const wchar_t*>(&record.member), sizeof(record.member) / sizeof(wchar_t)) += L'|';
#define ZANT_DESCRIPTOR_MODULE(element, member, path, listed, json, heading) text += record.member + L'|' + record.path + L'|';
#define ZANT_DESCRIPTOR_FLAG(element, member, value, listed, json, heading) \
    text += record.member + (record.value ? L"|1|" : L"|0|");
#define ZANT_DESCRIPTOR_IDS(element, member, item, listed, json, heading) \
    for (const std::wstring& id : record.member) {                        \
        text += id + L',';                                                \
    }
#include "zant/addin/internal/DescriptorFields.inc"
    return text;
}

// Registers as the manager does (the first record of an id wins) and keeps what each descriptor
// came to, and the record of every warning the walk makes but the cache's own (it is the sink of
// this program's copy of the warning call), with the descriptor being read.
class Visitor final : public zant::detail::DescriptorVisitor, public zant::detail::WarningSink {
public:
    Visitor() : m_previous(zant::detail::SetWarningSink(this)) {}
    ~Visitor() { zant::detail::SetWarningSink(m_previous); }
    Visitor(const Visitor&) = delete;
    Visitor& operator=(const Visitor&) = delete;

    void Take(const zant::detail::IssuedWarning& issued) override
    {
        const zant::AddinWarningRecord record = zant::detail::MakeRecord(issued);
        if (record.line < 781 || record.line > 799) {
            records.push_back(RecordText(record) + L"|in " + (m_visiting != nullptr ? *m_visiting : std::wstring()));
        }
    }
    void Visiting(const std::wstring& path) override { m_visiting = &path; }
    bool Register(DescriptorRecord& record, std::wstring& message) override
    {
        if (!ids.insert(record.id).second) {
            message = L"Addin id\u91CD\u590D\uFF1A" + record.id;
            return false;
        }
        return true;
    }
    void Visited(const std::wstring& path, zant::detail::DescriptorOutcome outcome, zant::detail::ReadOutcome read,
                 const DescriptorRecord& record, const zant::detail::ReadFailure& failure) override
    {
        m_visiting = nullptr;
        met.push_back({path, static_cast<int>(outcome), static_cast<int>(read), RecordText(record), FailureText(failure)});
    }
    zant::WStringSet ids;
    std::vector<Met> met;
    std::vector<std::wstring> records;

private:
    zant::detail::WarningSink* m_previous;
    const std::wstring* m_visiting = nullptr;
};

zant::test::WarningCapture* g_warnings = nullptr;

// What one start came to: its descriptors, and the manager's warnings but the cache's own.
struct StartResult {
    std::vector<Met> met;
    std::vector<zant::test::Warning> warnings;
    std::vector<std::wstring> records;
    std::size_t cacheWarnings = 0;
};

struct Tree {
    fs::path root;
    std::wstring exe;
    std::wstring cache;
    std::vector<std::wstring> roots;
};

// How much the warm starts took from the cache, told at the end of the run: a run whose warm
// starts took nothing would have compared cold starts only.
std::size_t g_replayed = 0;
std::size_t g_warmRead = 0;

StartResult Start(const Tree& tree, bool withCache)
{
    g_warnings->Clear();
    Visitor visitor;
    std::unique_ptr<zant::detail::DescriptorCache> cache;
    if (withCache) {
        cache = std::make_unique<zant::detail::DescriptorCache>(tree.cache, zant::os::GetExecutablePath());
        zant::detail::LoadDescriptorCache(*cache);
    }
    for (const std::wstring& root : tree.roots) {
        zant::detail::WalkDescriptors(root, tree.exe, visitor, cache.get());
        if (cache) {
            zant::detail::FlushDescriptorCache(*cache, "zant::AddinManager::ReadAddins");
        }
    }
    if (cache) {
        g_replayed += cache->Counts().replayed;
        g_warmRead += cache->Counts().read;
    }
    StartResult result;
    result.met = visitor.met;
    result.records = visitor.records;
    for (const zant::test::Warning& warning : g_warnings->Manager()) {
        if (warning.line >= 781 && warning.line <= 799) {
            ++result.cacheWarnings;
        } else {
            result.warnings.push_back(warning);
        }
    }
    return result;
}

std::string Narrow(const std::wstring& text)
{
    return zant::os::ToNativePath(text).string();
}

void Compare(const Tree& tree)
{
    const StartResult warm = Start(tree, true);
    const StartResult cold = Start(tree, false);
    if (warm.cacheWarnings > 1) {
        Fail("a start gave more than one warning of the cache's own");
    }
    if (!(warm.met == cold.met)) {
        std::string shown;
        for (std::size_t i = 0; i < std::max(warm.met.size(), cold.met.size()); ++i) {
            const auto line = [](const std::vector<Met>& all, std::size_t at) {
                return at < all.size() ? Narrow(all[at].path) + " " + std::to_string(all[at].outcome) + "/" +
                                             std::to_string(all[at].read) + " " + Narrow(all[at].record)
                                       : std::string("(none)");
            };
            shown += "\n  warm: " + line(warm.met, i) + "\n  cold: " + line(cold.met, i);
        }
        Fail("a warm start met the descriptors otherwise than a cold one:" + shown);
    }
    if (!(warm.warnings == cold.warnings)) {
        Fail("a warm start warned otherwise than a cold one");
    }
    if (warm.records != cold.records) {
        Fail("a warm start's warning records differ from a cold one's");
    }
}

struct Pool {
    fs::path base;
    std::vector<Tree> trees;
    std::size_t next = 0;
};

Pool& ThePool()
{
    static Pool pool;
    return pool;
}

void RemovePool()
{
    std::error_code ignored;
    fs::remove_all(ThePool().base, ignored);
    std::fprintf(stderr, "DescriptorCacheFuzzer: warm starts took %zu descriptors from the cache and read %zu\n",
                 g_replayed, g_warmRead);
}

void MakePool()
{
    Pool& pool = ThePool();
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::random_device random;
    for (;;) {
        pool.base = base / ("zant-cache-fuzz-" + std::to_string(random()) + std::to_string(random()));
        if (fs::create_directory(pool.base)) {
            break;
        }
    }
    const char* count = std::getenv("ZANT_FUZZ_CACHE_TREES");
    const std::size_t trees = count != nullptr ? std::strtoul(count, nullptr, 10) : 1024;
    for (std::size_t t = 0; t < std::max<std::size_t>(trees, 1); ++t) {
        Tree tree;
        tree.root = pool.base / std::to_string(t);
        for (std::size_t s = 0; s < kSlotCount; ++s) {
            WriteFile(tree.root / kSlots[s], Content(s));
        }
        for (const char* module : kModules) {
            WriteFile(tree.root / module, "not a real module; only its presence is checked");
        }
        tree.exe = zant::os::FromNativePath(tree.root / "exe") + L"/";
        tree.cache = zant::os::FromNativePath(tree.root / "descriptors.cache");
        tree.roots = {zant::os::FromNativePath(tree.root / "one"), zant::os::FromNativePath(tree.root / "two")};
        pool.trees.push_back(tree);
    }
    // Aged past the cache's margin, so that the first starts keep their readings.
    std::this_thread::sleep_for(std::chrono::milliseconds(2300));
}

// Reads the input a byte at a time; zeros once it is used up.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool More() const { return m_at < m_size; }
    std::uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    std::string Bytes(std::size_t count)
    {
        count = std::min(count, m_size - m_at);
        std::string bytes(reinterpret_cast<const char*>(m_data + m_at), count);
        m_at += count;
        return bytes;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

fs::path Slot(const Tree& tree, std::uint8_t byte)
{
    return tree.root / kSlots[byte % kSlotCount];
}

// One change, chosen and shaped by the input.
void Change(Tree& tree, Input& in)
{
    std::error_code ignored;
    const std::uint8_t what = in.Byte();
    const fs::path slot = Slot(tree, in.Byte());
    switch (what % 16) {
    case 0: {  // the same length, another letter, the modification time put back
        std::string bytes = ReadFile(slot);
        if (!bytes.empty()) {
            bytes[in.Byte() % bytes.size()] ^= static_cast<char>(1 + in.Byte() % 31);
            const fs::file_time_type modified = fs::last_write_time(slot, ignored);
            WriteFile(slot, bytes);
            fs::last_write_time(slot, modified, ignored);
        }
        break;
    }
    case 1: WriteFile(slot, Content(in.Byte())); break;
    case 2: WriteFile(slot, in.Bytes(in.Byte())); break;  // the input's own bytes as a descriptor
    case 3: fs::remove_all(slot, ignored); break;
    case 4: fs::rename(Slot(tree, in.Byte()), slot, ignored); break;
    case 5:
        fs::remove_all(slot, ignored);
        fs::create_hard_link(Slot(tree, in.Byte()), slot, ignored);
        break;
    case 6:
        fs::remove_all(slot, ignored);
        fs::create_symlink(Slot(tree, in.Byte()), slot, ignored);
        break;
    case 7:
        fs::remove_all(slot, ignored);
        if (in.Byte() % 2 == 0) {
            fs::create_directories(slot, ignored);
        } else {
            ::mkfifo(slot.c_str(), 0644);
        }
        break;
    case 8: {  // times pinned at the epoch, set in the future, or now
        const auto now = fs::file_time_type::clock::now();
        const std::uint8_t when = in.Byte() % 3;
        const fs::file_time_type time =
            when == 0 ? now - std::chrono::duration_cast<fs::file_time_type::duration>(
                                  std::chrono::system_clock::now().time_since_epoch())
            : when == 1 ? now + std::chrono::hours(24)
                        : now;
        fs::last_write_time(slot, time, ignored);
        break;
    }
    case 9: ::chmod(slot.c_str(), in.Byte() % 2 == 0 ? 0 : 0644); break;
    case 10: {  // a module appears or vanishes
        const fs::path module = tree.root / kModules[in.Byte() % kModuleCount];
        if (fs::exists(module, ignored)) {
            fs::remove(module, ignored);
        } else {
            WriteFile(module, "back");
        }
        break;
    }
    case 11: {  // the cache damaged
        const fs::path cache = zant::os::ToNativePath(tree.cache);
        std::string bytes = ReadFile(cache);
        const std::uint8_t how = in.Byte() % 4;
        if (how == 0 && !bytes.empty()) {
            bytes[(static_cast<std::size_t>(in.Byte()) * 131 + in.Byte()) % bytes.size()] ^= static_cast<char>(1 << (in.Byte() % 8));
            WriteFile(cache, bytes);
        } else if (how == 1) {
            fs::resize_file(cache, bytes.size() * in.Byte() / 256, ignored);
        } else if (how == 2) {
            fs::remove(cache, ignored);
        } else {
            WriteFile(cache, in.Bytes(in.Byte()));
        }
        break;
    }
    case 12: std::swap(tree.roots[0], tree.roots[1]); break;  // the walks in the other order
    case 13: {  // a directory renamed away and back under another name
        const fs::path sub = tree.root / "one/sub";
        const fs::path other = tree.root / "one/other";
        fs::rename(fs::exists(sub, ignored) ? sub : other, fs::exists(sub, ignored) ? other : sub, ignored);
        break;
    }
    default: Compare(tree); break;  // a start, with and without the cache
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static zant::test::WarningCapture warnings(nullptr, true);
    g_warnings = &warnings;
    MakePool();
    std::atexit(RemovePool);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Pool& pool = ThePool();
    Tree& tree = pool.trees[pool.next++ % pool.trees.size()];
    Input in(data, size);
    Compare(tree);
    for (int changes = 0; in.More() && changes < 24; ++changes) {
        Change(tree, in);
    }
    Compare(tree);
    return 0;
}
