// The manager's descriptor reader and discovery walk as functions of their own, which the manager
// and the zant-addin tool both call; part of the build only, never installed.
#pragma once

#include "zant/addin/internal/DescriptorRecord.h"
#include "zant/common/WStringOrder.h"

#include <memory>
#include <string>

namespace zant::detail {

/// How the reading of one descriptor ended.
enum class ReadOutcome {
    Read,           // a complete record
    NotParsed,      // not well-formed, not readable, no element (no warning)
    NotOneAddin,    // not exactly one top-level Addin element (warning 296)
    ModuleMissing,  // neither candidate module path holds a file (warning 316)
};

/// Why a descriptor did not read into a complete record, as the reader found it.
struct ReadFailure {
    /// NotParsed and NotOneAddin: why, in English: pugixml's description of the parse error, or
    /// the element rule the document breaks.
    std::string reason;
    /// NotParsed: where the parser stopped, 1-based, the column in characters (UTF-8 and UTF-16
    /// alike); 0 when the file could not be read at all.
    int line = 0;
    int column = 0;
    /// ModuleMissing: the first module path tried, under the executable's directory (the record
    /// holds the second, which the warning names).
    std::wstring firstModulePath;
};

/// Reads one descriptor file exactly as the manager does, module paths resolved against
/// `executableDirectory` first, then beside the descriptor, and issues the manager's warnings of
/// the reader. `record` is complete for Read; for ModuleMissing it holds every text the
/// descriptor gives and the module path the warning names; otherwise it is left as it was.
/// `failure`, when not null, receives why for any outcome but Read (and is cleared for Read).
ReadOutcome ReadDescriptorFile(const std::wstring& descriptorPath, const std::wstring& executableDirectory,
                               DescriptorRecord& record, ReadFailure* failure = nullptr);

/// Why bytes that the reader could not parse do not parse, into `failure` (reason, line, column),
/// read as the reader reads a file: UTF-16 with a byte-order mark is taken as text (an unpaired
/// surrogate as U+FFFD), anything else as UTF-8. Where they parse after all (the reader's
/// detection of the encoding differed), the reason says so and the position is 0. Any bytes are
/// safe; the work is linear in their number. False when they parse.
bool ExplainUnparsed(const std::string& bytes, ReadFailure& failure);

/// The descriptor's bytes as UTF-8, the form in which ExplainUnparsed counts its positions.
std::string DescriptorTextAsUtf8(const std::string& bytes);

class DescriptorCache;

/// The reading of many descriptors, as ReadDescriptorFile reads each: the executable's
/// directory can be held open for the module checks, and each reading leaves its storage (the
/// file's bytes, the parsed document, the record's texts) to the next. With a cache (whose walk
/// has begun), a listed file's texts come from it where its status shows it unchanged, and the
/// complete readings of the others are kept in it; everything else is done as without.
class DescriptorReading {
public:
    DescriptorReading(const std::wstring& executableDirectory, bool holdInstallationOpen,
                      DescriptorCache* cache = nullptr);
    ~DescriptorReading();
    DescriptorReading(const DescriptorReading&) = delete;
    DescriptorReading& operator=(const DescriptorReading&) = delete;

    /// Reads the descriptor whose full path is `descriptorPath`: the file that the directory
    /// listing `listing` (an os::DirectoryHandle) gave last, opened relative to it, or the path
    /// itself when `listing` is null. Everything in `record` is replaced: for NotParsed and
    /// NotOneAddin it is left as an empty record. `failure`, when not null, receives why for any
    /// outcome but Read (and is cleared for Read); a file that does not parse is read once more for it.
    ReadOutcome ReadListed(void* listing, const std::wstring& descriptorPath, DescriptorRecord& record,
                           ReadFailure* failure = nullptr);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

/// What became of one descriptor that the walk met.
enum class DescriptorOutcome { Registered, Duplicate, Unreadable, ModuleMissing };

/// Receives the walk's descriptors: registers them, and hears how each one ended.
class DescriptorVisitor {
public:
    virtual ~DescriptorVisitor() = default;
    /// Registers a complete record; false with `message` set to the refusal text (which the walk
    /// then issues as warning 386). It may take the record's texts and set over when it registers
    /// the record: Visited then sees what it left. Refusing, it leaves the id as it was read.
    virtual bool Register(DescriptorRecord& record, std::wstring& message) = 0;
    /// Called once per descriptor before it is read, so that warnings issued before it can be told
    /// from those about it.
    virtual void Visiting(const std::wstring& descriptorPath) { (void)descriptorPath; }
    /// Called once per descriptor, after every warning about it has been issued. `record` is as
    /// ReadDescriptorFile left it (for Duplicate, its id as it was read), `failure` says why it
    /// did not read (empty for Read).
    virtual void Visited(const std::wstring& descriptorPath, DescriptorOutcome outcome, ReadOutcome read,
                         const DescriptorRecord& record, const ReadFailure& failure)
    {
        (void)descriptorPath, (void)outcome, (void)read, (void)record, (void)failure;
    }
};

/// One descriptor as the walk treats each one it meets: read, registered when complete, warned
/// about (warnings 390 and 386) as the manager does.
void VisitDescriptor(const std::wstring& descriptorPath, const std::wstring& executableDirectory,
                     DescriptorVisitor& visitor);

/// The manager's discovery walk of `directory`: depth first, every directory once however many
/// links lead to it, every ".addin" file read with ReadDescriptorFile, the manager's warnings of
/// discovery issued in the manager's order. With `cache` (loaded), the walk is one of its walks:
/// the same records, outcomes and warnings in the same order, the texts of unchanged files taken
/// from it.
void WalkDescriptors(const std::wstring& directory, const std::wstring& executableDirectory,
                     DescriptorVisitor& visitor, DescriptorCache* cache = nullptr);

}  // namespace zant::detail
