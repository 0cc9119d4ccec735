// zant-addin cache: what a descriptor cache holds (show), whether it would mislead a start
// (verify: every descriptor it holds read again from its file), or drop it.
#include "Commands.h"
#include "Descriptors.h"
#include "Json.h"
#include "Table.h"
#include "WarningLog.h"

#include "zant/addin/internal/DescriptorCache.h"
#include "zant/addin/internal/DescriptorWalk.h"
#include "zant/os/OsLayer.h"
#include "zant/os/WholeFile.h"
#include "zant/platform/GuidUtils.h"

#include <cstring>
#include <ctime>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace zant::tool {
namespace {

// What one descriptor of the cache is now.
enum class Now {
    Unchanged,  // its status is the one kept: a start takes it from the cache
    Changed,    // its status is another: a start reads it again
    Gone,       // nothing at its path (a start that meets it reads it)
};

// One wording for the JSON members and for the printed lines, so a change here shows in both
// outputs.
std::string NowText(Now now)
{
    // Without a default case, a compiler that checks enum switches can point here when a state is
    // added; the return after it serves only a value outside the enumerators.
    switch (now) {
    case Now::Unchanged: return "unchanged";
    case Now::Changed: return "changed";
    case Now::Gone: return "gone";
    }
    return "?";
}

// Compares the file's status now with the kept one, without parsing the descriptor. A query that
// fails gives Gone, so Changed means that a status was obtained and differs.
Now StatusNow(const std::wstring& path, const os::FileStatus& kept)
{
    os::FileStatus status;
    if (!os::QueryFileStatus(path, status)) {
        return Now::Gone;
    }
    return status == kept ? Now::Unchanged : Now::Changed;
}

// For the printed report only; the JSON report gives the raw number instead.
std::string Time(std::int64_t nanoseconds)
{
    // The integer division drops the fraction of a second: 1500000000999999999 becomes 1500000000,
    // which prints as 2017-07-14 02:40:00 UTC.
    const std::time_t seconds = static_cast<std::time_t>(nanoseconds / 1000000000);
    // The question mark stays when gmtime cannot represent the time and returns null. A date with
    // a four-digit year takes 23 characters and the terminating zero, which fits.
    char text[32] = "?";
    if (const std::tm* utc = std::gmtime(&seconds)) {
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", utc);
    }
    return text;
}

std::string StatusText(const os::FileStatus& status)
{
    // Device 5 and file 77 print as "file 5:77", and with a high part of 3 as "file 5:77+3"; a
    // high part of zero is left out. The times stay raw numbers, not dates.
    return std::to_string(status.size) + " bytes, modified " + std::to_string(status.modified) + ", changed " +
           std::to_string(status.changed) + ", file " + std::to_string(status.device) + ":" +
           std::to_string(status.fileId) + (status.fileIdHigh != 0 ? "+" + std::to_string(status.fileIdHigh) : "");
}

// Writes a bare object, so the caller must have written the key it belongs to just before.
void WriteStatus(const os::FileStatus& status, JsonWriter& json)
{
    // The casts choose the long long overload: Number also takes a double, and another integer
    // type would convert to both equally well and not compile.
    json.BeginObject().Key("size").Number(static_cast<long long>(status.size))
        .Key("modified").Number(static_cast<long long>(status.modified))
        .Key("changed").Number(static_cast<long long>(status.changed))
        .Key("device").Number(static_cast<long long>(status.device))
        .Key("file").Number(static_cast<long long>(status.fileId))
        .Key("fileHigh").Number(static_cast<long long>(status.fileIdHigh)).EndObject();
}

// Worded to stand after a path and a colon, as CacheCommand prints it, and also used as the
// "found" member in JSON.
std::string DecodeText(detail::CacheDecode decoded)
{
    switch (decoded) {
    case detail::CacheDecode::Decoded: return "a descriptor cache";
    case detail::CacheDecode::NotCache: return "not a descriptor cache";
    case detail::CacheDecode::OtherFormat: return "a descriptor cache of another format";
    case detail::CacheDecode::Damaged: return "a damaged descriptor cache (short, failing its checksum, or malformed)";
    }
    return "?";
}

// Where a descriptor's texts differ between the cache and its file, by element; empty when they
// agree.
std::vector<std::string> Differences(const detail::CachedDescriptor& cached, const detail::DescriptorRecord& read)
{
    // The macros below turn the rows of DescriptorFields.inc into comparisons, so an element added
    // there is compared here without a change to this function. The names are gathered in the
    // order of the rows.
    std::vector<std::string> differences;
#define ZANT_DESCRIPTOR_ELEMENT(element, member) \
    if (cached.record.member != read.member) {   \
        differences.push_back(element);          \
    }
// The cache keeps this value as text, so it is parsed first and the two are compared as bytes:
// spellings that parse to the same value are no difference. The braces give each expansion its own
// scope for kept.
#define ZANT_DESCRIPTOR_GUID(element, member)                              \
    {                                                                      \
        const Guid kept = GuidUtils::FromString(cached.moduleGroupText);   \
        if (std::memcmp(&kept, &read.member, sizeof(Guid)) != 0) {         \
            differences.push_back(element);                                \
        }                                                                  \
    }
#include "zant/addin/internal/DescriptorFields.inc"
    return differences;
}

// One descriptor of the cache, read again from its file.
struct Verified {
    // Points into the contents passed to Verify, so an entry must not outlive them.
    const detail::CachedDescriptor* cached;
    Now now;
    bool stale = false;                 // unchanged status, another reading: the cache would mislead a start
    std::vector<std::string> differing;  // the elements that differ, or why it no longer reads
};

// Every descriptor under the cache's walks that the cache does not hold.
class PathsVisitor final : public detail::DescriptorVisitor {
public:
    // Drops the record, since verify wants only the paths; nothing is registered through this
    // visitor.
    bool Register(detail::DescriptorRecord&, std::wstring&) override { return true; }
    void Visiting(const std::wstring& path) override { paths.push_back(path); }
    std::vector<std::wstring> paths;
};

// Describes the cache and how its files stand now, by their status alone; the descriptors are not
// read again. The result is kExitClean even when the library key or the executable no longer
// matches, as that is only shown in the report.
int Show(const Context& context, const std::wstring& path, const detail::CacheContents& contents)
{
    const bool thisBuild = contents.libraryKey == detail::DescriptorCacheLibraryKey();
    os::FileStatus executableNow;
    // The query is tested first because executableNow is worth comparing only when it succeeded.
    const Now executable = !os::QueryFileStatus(contents.executable, executableNow) ? Now::Gone
                           : executableNow == contents.executableStatus           ? Now::Unchanged
                                                                                   : Now::Changed;
    if (context.options.json) {
        JsonWriter json;
        BeginJsonReport(json, Command::Cache);
        json.Key("action").String("show").Key("cache").String(path).Key("readable").Bool(true)
            .Key("found").String(DecodeText(detail::CacheDecode::Decoded))
            .Key("format").Number(static_cast<long long>(contents.format))
            .Key("library").String(contents.libraryKey).Key("thisBuild").Bool(thisBuild)
            .Key("executable").String(contents.executable).Key("executableNow").String(NowText(executable))
            .Key("written").Number(static_cast<long long>(contents.written)).Key("walks").BeginArray();
        for (const detail::CachedWalk& walk : contents.walks) {
            json.BeginObject().Key("root").String(walk.root).Key("descriptors").BeginArray();
            for (const detail::CachedDescriptor& descriptor : walk.descriptors) {
                json.BeginObject().Key("descriptor").String(descriptor.path).Key("id").String(descriptor.record.id)
                    .Key("status");
                // Supplies the value of the "status" key written just before, so nothing may be
                // written between the two.
                WriteStatus(descriptor.status, json);
                json.Key("now").String(NowText(StatusNow(descriptor.path, descriptor.status))).EndObject();
            }
            json.EndArray().EndObject();
        }
        json.EndArray().Key("status").Number(static_cast<long long>(kExitClean)).EndObject();
        context.out << json.Text();
        return kExitClean;
    }
    std::ostream& out = context.out;
    out << "descriptor cache " << Utf8(path) << " (format " << contents.format << ")\n"
        << "written by: " << contents.libraryKey << (thisBuild ? " (this build)" : " (another build: not used)") << "\n"
        << "for the host: " << Utf8(contents.executable) << " ("
        << (executable == Now::Unchanged ? "unchanged" : NowText(executable) + ": not used") << ")\n"
        << "its first walk began: " << Time(contents.written) << "\n";
    for (const detail::CachedWalk& walk : contents.walks) {
        out << "\nwalk of " << Utf8(walk.root) << ": " << walk.descriptors.size() << " descriptor"
            << (walk.descriptors.size() == 1 ? "" : "s") << "\n";
        // The first row holds the headings; each row pushed below must keep the same four columns
        // in the same order.
        std::vector<std::vector<std::string>> rows{{"id", "descriptor", "now", "kept status"}};
        for (const detail::CachedDescriptor& descriptor : walk.descriptors) {
            rows.push_back({Utf8(descriptor.record.id), Utf8(descriptor.path),
                            NowText(StatusNow(descriptor.path, descriptor.status)), StatusText(descriptor.status)});
        }
        out << FormatTable(rows);
    }
    return kExitClean;
}

// Looks for kept texts that a start would take although the file now says something else. A
// descriptor with an unchanged status is read again and compared; one with another status needs no
// reading, since a start reads it anyway. Each root is then walked anew to count the descriptors
// the cache lacks. The cache file is not altered.
int Verify(const Context& context, const std::wstring& path, const detail::CacheContents& contents)
{
    // The readings' own warnings (a missing module, say) are no concern of the cache's.
    const WarningLog quiet;
    std::vector<Verified> verified;
    std::size_t stale = 0;
    std::size_t changed = 0;
    std::size_t notHeld = 0;
    for (const detail::CachedWalk& walk : contents.walks) {
        // Made anew for each walk, so a path found under this root is looked up only among the
        // descriptors kept for this root.
        std::set<std::wstring> held;
        for (const detail::CachedDescriptor& descriptor : walk.descriptors) {
            held.insert(descriptor.path);
            Verified entry{&descriptor, StatusNow(descriptor.path, descriptor.status), false, {}};
            // A changed or gone file keeps stale false and its list of differences empty.
            if (entry.now == Now::Unchanged) {
                detail::DescriptorRecord read;
                // Only the two outcomes tested below leave nothing to compare. Another one, such
                // as ModuleMissing, goes on to Differences, because an absent module does not make
                // the kept texts wrong.
                const detail::ReadOutcome outcome =
                    detail::ReadDescriptorFile(descriptor.path, context.directories.host, read);
                if (outcome == detail::ReadOutcome::NotParsed || outcome == detail::ReadOutcome::NotOneAddin) {
                    entry.differing.push_back("the file no longer reads as one descriptor");
                } else {
                    entry.differing = Differences(descriptor, read);
                }
                // Either branch may fill the list, with a sentence or with element names, so a
                // list that is not empty is what marks the entry.
                entry.stale = !entry.differing.empty();
            }
            // An entry adds to at most one of these two counts, as stale is set only under an
            // unchanged status. The summary's subtraction relies on this: of 10 descriptors with 1
            // stale and 2 changed or gone, 7 agree.
            stale += entry.stale ? 1 : 0;
            changed += entry.now != Now::Unchanged ? 1 : 0;
            verified.push_back(entry);
        }
        PathsVisitor visitor;
        // Starts from the root and not from the kept paths, so that files added since the cache
        // was written are met as well.
        detail::WalkDescriptors(walk.root, context.directories.host, visitor);
        for (const std::wstring& found : visitor.paths) {
            notHeld += held.count(found) == 0 ? 1 : 0;
        }
    }
    // Only a stale entry makes the command report problems. Changed, gone and unheld files are
    // counted but leave the status clean, because a start reads them itself.
    const int status = stale == 0 ? kExitClean : kExitProblems;
    if (context.options.json) {
        JsonWriter json;
        BeginJsonReport(json, Command::Cache);
        json.Key("action").String("verify").Key("cache").String(path).Key("readable").Bool(true)
            .Key("found").String(DecodeText(detail::CacheDecode::Decoded)).Key("descriptors").BeginArray();
        // The JSON lists the descriptors that agree too; the text below names only the stale and
        // the changed or gone ones and gives the rest as a number.
        for (const Verified& entry : verified) {
            json.BeginObject().Key("descriptor").String(entry.cached->path).Key("id").String(entry.cached->record.id)
                .Key("now").String(NowText(entry.now)).Key("stale").Bool(entry.stale)
                .Key("differences").Strings(entry.differing).EndObject();
        }
        json.EndArray().Key("stale").Number(static_cast<long long>(stale))
            .Key("changed").Number(static_cast<long long>(changed))
            .Key("notHeld").Number(static_cast<long long>(notHeld))
            .Key("status").Number(static_cast<long long>(status)).EndObject();
        context.out << json.Text();
        return status;
    }
    std::ostream& out = context.out;
    for (const Verified& entry : verified) {
        if (entry.stale) {
            // The word "differ" follows element names but not the sentence for a file that no
            // longer reads. A space tells them apart, since no XML element name contains one; a
            // new reason put into differing must therefore be a single entry with a space in it.
            out << "stale: " << Utf8(entry.cached->path) << " (" << Utf8(entry.cached->record.id)
                << "): its file's status is the one kept, but " << Join(entry.differing, ", ")
                << (entry.differing.size() == 1 && entry.differing[0].find(' ') != std::string::npos ? "" : " differ")
                << ": the cache was stale\n";
        } else if (entry.now != Now::Unchanged) {
            out << NowText(entry.now) << ": " << Utf8(entry.cached->path)
                << ": the file changed since it was kept; a start reads it again\n";
        }
    }
    out << "descriptor cache " << Utf8(path) << ": " << verified.size() - stale - changed << " agree with their files, "
        << changed << " changed or gone (the files changed, read again by a start), " << stale << " stale; "
        << notHeld << " descriptor" << (notHeld == 1 ? "" : "s") << " under its directories not held\n";
    return status;
}

// A damaged cache or one of another format is removed as well, so drop can clear a file that show
// and verify turn down. Any result but a removal returns kExitProblems.
int Drop(const Context& context, const std::wstring& path, bool readable, detail::CacheDecode decoded)
{
    // Only what is a descriptor cache, damaged or not, is removed: a mistyped path costs nothing.
    const bool cache = readable && decoded != detail::CacheDecode::NotCache;
    std::wstring error;
    // RemoveFile runs only when cache is true, and error gets its text from that attempt.
    const bool removed = cache && os::RemoveFile(path, &error);
    // The order of the tests matters: an unreadable file also has cache false, and would be called
    // no descriptor cache if readable were not tested first. The text is empty after a removal.
    const std::string why = !readable ? "it cannot be read"
                            : !cache  ? "it is not a descriptor cache; left alone"
                            : removed ? ""
                                      : "it cannot be removed: " + Utf8(error);
    const int status = removed ? kExitClean : kExitProblems;
    if (context.options.json) {
        JsonWriter json;
        BeginJsonReport(json, Command::Cache);
        json.Key("action").String("drop").Key("cache").String(path).Key("readable").Bool(readable);
        // Without a reading there is nothing to say about the content, so "found" is left out and
        // "problem" gives the reason.
        if (readable) {
            json.Key("found").String(DecodeText(decoded));
        }
        json.Key("removed").Bool(removed).Key("problem").String(why).Key("status").Number(static_cast<long long>(status))
            .EndObject();
        context.out << json.Text();
        return status;
    }
    context.out << (removed ? "dropped " + Utf8(path) + ": the next start reads every descriptor and writes it anew\n"
                            : "not dropped: " + Utf8(path) + ": " + why + "\n");
    return status;
}

}  // namespace

// Needs two entries in options.directories, the action and the cache's path; neither index is
// checked here. The file is read and decoded once for all actions. An action other than drop and
// show ends in Verify.
int CacheCommand(Context& context)
{
    const std::wstring& action = context.options.directories[0];
    const std::wstring path = AbsolutePath(context.options.directories[1]);
    // The user's own file is known by its first bytes, however large; another user's (or a link)
    // is read whole, as any file the tool is pointed at.
    std::string bytes;
    // Stays false when an allocation fails in the try block, so such a file is reported as one
    // that cannot be read.
    bool readable = false;
    bool startsAsCache = true;
    try {
        const os::OwnFileRead own = os::ReadOwnFile(path, bytes, nullptr, detail::DescriptorCacheMagic());
        startsAsCache = own != os::OwnFileRead::Unexpected;
        // Three cases count as readable: the user's own file read, the user's own file with other
        // first bytes, and another user's file or a link when the second read succeeds. The
        // short-circuit keeps that second read to the third case.
        readable = own == os::OwnFileRead::Read || !startsAsCache ||
                   ((own == os::OwnFileRead::NotOwned || own == os::OwnFileRead::Link) && os::ReadRegularFile(path, bytes));
    } catch (const std::bad_alloc&) {
        // Larger than memory: no descriptor cache is, whatever the path names.
    }
    detail::CacheContents contents;
    // A file with other first bytes is NotCache without being decoded, and so is an unreadable
    // one; the messages tell the two apart by readable.
    const detail::CacheDecode decoded = readable && startsAsCache ? detail::DecodeDescriptorCache(bytes, contents)
                                                                  : detail::CacheDecode::NotCache;
    // Comes before the test for a decoded cache, because drop must also receive a damaged one.
    if (action == L"drop") {
        return Drop(context, path, readable, decoded);
    }
    if (decoded != detail::CacheDecode::Decoded) {
        const std::string what = readable ? DecodeText(decoded) : "cannot be read";
        if (context.options.json) {
            JsonWriter json;
            BeginJsonReport(json, Command::Cache);
            json.Key("action").String(Utf8(action)).Key("cache").String(path).Key("readable").Bool(readable);
            if (readable) {
                json.Key("found").String(what);
            }
            json.Key("status").Number(static_cast<long long>(kExitProblems)).EndObject();
            context.out << json.Text();
        } else {
            context.out << Utf8(path) << ": " << what << "\n";
        }
        return kExitProblems;
    }
    // Both rely on contents being fully decoded, which the return above ensures, and so they name
    // the decoded state without testing it.
    return action == L"show" ? Show(context, path, contents) : Verify(context, path, contents);
}

}  // namespace zant::tool
