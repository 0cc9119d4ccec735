// Reading one ".addin" descriptor into a record.
#include "zant/addin/internal/DescriptorWalk.h"
#include "zant/addin/internal/DescriptorCache.h"
#include "zant/addin/internal/DescriptorElement.h"

#include "Warnings.h"
#include "zant/os/OsLayer.h"
#include "zant/os/Utf8.h"
#include "zant/platform/FileInfo.h"
#include "zant/platform/FilePath.h"
#include "zant/platform/GuidUtils.h"

#include <pugixml.hpp>

#include <cstring>
#include <new>
#include <string>
#include <utility>

namespace zant::detail {
namespace {

// A text of the parsed document as wide text, converted where it lies into `out`'s storage.
void AssignWide(std::wstring& out, const char* text)
{
    os::AssignFromUtf8(out, text, std::strlen(text));
}

// The first element child of `parent` named `name`, in document order; empty when none.
pugi::xml_node ChildElement(const pugi::xml_node& parent, const char* name)
{
    pugi::xml_node child = parent.child(name);
    while (!child.empty() && child.type() != pugi::node_element) {
        child = child.next_sibling(name);
    }
    return child;
}

// The next element sibling of `node` with that name; empty when none.
pugi::xml_node NextChildElement(const pugi::xml_node& node, const char* name)
{
    pugi::xml_node sibling = node.next_sibling(name);
    while (!sibling.empty() && sibling.type() != pugi::node_element) {
        sibling = sibling.next_sibling(name);
    }
    return sibling;
}

// The children of Addin that the reader takes, each the first of its name, found in one pass
// over the children instead of one search of them per name: one per field, under the name of
// the record's member that keeps its text.
struct AddinChildren {
#define ZANT_DESCRIPTOR_ELEMENT(element, member) pugi::xml_node member;
#include "zant/addin/internal/DescriptorFields.inc"

    explicit AddinChildren(const pugi::xml_node& addin)
    {
        static const struct {
            const char* name;
            pugi::xml_node AddinChildren::*node;
        } kChildren[] = {
#define ZANT_DESCRIPTOR_ELEMENT(element, member) {element, &AddinChildren::member},
#include "zant/addin/internal/DescriptorFields.inc"
        };
        for (pugi::xml_node child = addin.first_child(); !child.empty(); child = child.next_sibling()) {
            // As xml_node::child(name) matches: any node whose name is that text.
            const char* const childName = child.name();
            for (const auto& wanted : kChildren) {
                if (childName[0] == wanted.name[0] && std::strcmp(childName, wanted.name) == 0) {
                    pugi::xml_node& found = this->*wanted.node;
                    if (found.empty()) {
                        found = child;
                    }
                    break;
                }
            }
        }
    }
};

}  // namespace

void ReadAddinElement(const pugi::xml_node& addin, DescriptorRecord& record, std::wstring& scratch)
{
    const AddinChildren children(addin);
#define ZANT_DESCRIPTOR_ELEMENT(element, member) AssignWide(record.member, children.member.child_value());
#define ZANT_DESCRIPTOR_GUID(element, member)           \
    AssignWide(scratch, children.member.child_value()); \
    record.member = GuidUtils::FromString(scratch);
#define ZANT_DESCRIPTOR_IDS(element, member, item, listed, json, heading)              \
    if (!children.member.empty()) {                                                    \
        std::wstring id;                                                               \
        for (pugi::xml_node node = ChildElement(children.member, item); !node.empty(); \
             node = NextChildElement(node, item)) {                                    \
            AssignWide(id, node.child_value());                                        \
            record.member.insert(std::move(id));                                       \
        }                                                                              \
    }
#include "zant/addin/internal/DescriptorFields.inc"
}

// What one reading leaves to the next: the file's bytes, the parsed document and the text of
// the module group keep their storage, and the executable's directory stays open.
struct DescriptorReading::State {
    std::wstring executableDirectory;
    os::DirectoryHandle installation = nullptr;  // the executable's directory, or null
    DescriptorCache* cache = nullptr;            // consulted before a file is read, when not null
    std::string contents;
    pugi::xml_document document;
    std::wstring moduleGroupText;

    ~State() { os::CloseDirectory(installation); }

    ReadOutcome Read(const std::wstring& descriptorPath, os::DirectoryHandle listing, DescriptorRecord& record,
                     ReadFailure* failure);
    /// The file's bytes into the record's texts: Read, NotParsed or NotOneAddin.
    ReadOutcome Parse(const std::wstring& descriptorPath, os::DirectoryHandle listing, DescriptorRecord& record,
                      ReadFailure* failure);
};

DescriptorReading::DescriptorReading(const std::wstring& executableDirectory, bool holdInstallationOpen,
                                     DescriptorCache* cache)
    : m_state(new State)
{
    m_state->executableDirectory = executableDirectory;
    m_state->cache = cache;
    if (holdInstallationOpen) {
        m_state->installation = os::OpenDirectory(executableDirectory);
    }
}

DescriptorReading::~DescriptorReading() = default;

namespace {

// How many element children named "Addin" the document node has, as the XPath query "Addin"
// selects them.
int AddinElements(const pugi::xml_document& document)
{
    int count = 0;
    for (pugi::xml_node node = ChildElement(document, "Addin"); !node.empty(); node = NextChildElement(node, "Addin")) {
        ++count;
    }
    return count;
}

}  // namespace

ReadOutcome DescriptorReading::State::Parse(const std::wstring& descriptorPath, os::DirectoryHandle listing,
                                            DescriptorRecord& record, ReadFailure* failure)
{
    // One open, one read, and a status query only where the listing did not already call the
    // file regular (or it filled the first read); a path that is not a regular file is never
    // read, and fails as an unparsable file does. The cache needs the status of the file read.
    std::size_t size = 0;
    os::FileStatus status;
    const auto readFile = [&](bool withStatus) {
        const bool read = listing == nullptr ? os::ReadRegularFile(descriptorPath, contents)
                          : withStatus       ? os::ReadListedFile(listing, contents, size, status)
                                             : os::ReadListedFile(listing, contents, size);
        if (read && listing == nullptr) {
            size = contents.size();
        }
        return read;
    };
    if (!readFile(cache != nullptr)) {
        if (cache != nullptr) {
            cache->Missed();
        }
        if (failure != nullptr) {
            failure->reason = "the file could not be read";
        }
        return ReadOutcome::NotParsed;
    }
    // Parsed in place: the texts point into `contents`, which outlives the document.
    const pugi::xml_parse_result parsed =
        document.load_buffer_inplace(&contents[0], size, pugi::parse_default, pugi::encoding_auto);
    if (parsed.status != pugi::status_ok) {
        if (cache != nullptr) {
            cache->Missed();
        }
        // The parse changed the bytes where they lie: why it failed, and where, is read from them
        // afresh, which only a descriptor that does not parse pays for.
        if (failure != nullptr) {
            if (readFile(false)) {
                contents.resize(size);
                ExplainUnparsed(contents, *failure);
            } else {
                failure->reason = "the file could not be read";
            }
        }
        return ReadOutcome::NotParsed;
    }

    // The element children named "Addin", as the XPath query "Addin" selects them, without
    // compiling and running a query for every descriptor.
    const pugi::xml_node addin = ChildElement(document, "Addin");
    if (addin.empty() || !NextChildElement(addin, "Addin").empty()) {
        if (cache != nullptr) {
            cache->Missed();
        }
        if (failure != nullptr) {
            failure->reason = "the descriptor has " + std::to_string(AddinElements(document)) +
                              " top-level <Addin> elements; it must have exactly one";
        }
        detail::Warn(warnings::Warning::NotOneAddinElement);
        return ReadOutcome::NotOneAddin;
    }

    // Every text is converted into the record's own storage, which a record that is read into
    // again keeps. The flags' texts are read before the module is looked for, so that a
    // descriptor whose module is missing can still be shown whole; the manager converts them only
    // for a complete record.
    ReadAddinElement(addin, record, moduleGroupText);
    if (cache != nullptr) {
        cache->Keep(descriptorPath, status, record, moduleGroupText);
    }
    return ReadOutcome::Read;
}

ReadOutcome DescriptorReading::State::Read(const std::wstring& descriptorPath, os::DirectoryHandle listing,
                                           DescriptorRecord& record, ReadFailure* failure)
{
    // A record read into again starts empty, as a new one does, whatever the reading comes to.
    record.Clear();
    if (failure != nullptr) {
        *failure = ReadFailure();
    }

    // The cache gives the texts of a file unchanged since a start read them; everything that
    // depends on more than the file's bytes (the module's search, the flags) is done below as
    // for a file read now.
    if (cache == nullptr || !cache->Replay(listing, descriptorPath, record, moduleGroupText)) {
        const ReadOutcome parsed = Parse(descriptorPath, listing, record, failure);
        if (parsed != ReadOutcome::Read) {
            return parsed;
        }
    }

    // The installation comes first: a module under the executable's directory hides one of the
    // same relative name beside the descriptor. Each check is asked relative to the directory
    // held open where the path lies below it.
    ReadOutcome outcome = ReadOutcome::Read;
    record.modulePath = FilePath::GetAbsolutePath(record.relativePath, executableDirectory);
    if (os::QueryPathKindIn(installation, record.modulePath) != os::PathKind::File) {
        if (failure != nullptr) {
            failure->firstModulePath = record.modulePath;
        }
        record.modulePath =
            FilePath::GetAbsolutePath(record.relativePath, FilePath(descriptorPath).GetDirectoryName());
        if (os::QueryPathKindIn(listing, record.modulePath) != os::PathKind::File) {
            // About the add-in the descriptor names, which is installed but cannot be loaded.
            detail::WarnAbout(record.id, warnings::Warning::DescriptorModuleMissing, {record.modulePath});
            outcome = ReadOutcome::ModuleMissing;
        } else if (failure != nullptr) {
            failure->firstModulePath.clear();
        }
    }
    if (outcome == ReadOutcome::Read) {
        ReadFlagTexts(record);
    }
    return outcome;
}

ReadOutcome DescriptorReading::ReadListed(void* listing, const std::wstring& descriptorPath, DescriptorRecord& record,
                                          ReadFailure* failure)
{
    // pugixml's parser reports an exhausted allocator as a parse failure; running out of memory
    // anywhere else in the read (the file's contents, the texts, the record) leaves the
    // descriptor unread in the same way, and nothing escapes.
    try {
        return m_state->Read(descriptorPath, static_cast<os::DirectoryHandle>(listing), record, failure);
    } catch (const std::bad_alloc&) {
        if (failure != nullptr) {
            try {
                failure->reason = "out of memory";
            } catch (const std::bad_alloc&) {
                // Nothing more can be said.
            }
        }
        return ReadOutcome::NotParsed;
    }
}

ReadOutcome ReadDescriptorFile(const std::wstring& descriptorPath, const std::wstring& executableDirectory,
                               DescriptorRecord& record, ReadFailure* failure)
{
    try {
        // Read into a record of its own, so that a descriptor that cannot be read leaves
        // `record` as it was.
        DescriptorRecord read;
        const ReadOutcome outcome =
            DescriptorReading(executableDirectory, false).ReadListed(nullptr, descriptorPath, read, failure);
        if (outcome == ReadOutcome::Read || outcome == ReadOutcome::ModuleMissing) {
            record = std::move(read);
        }
        return outcome;
    } catch (const std::bad_alloc&) {
        return ReadOutcome::NotParsed;
    }
}

}  // namespace zant::detail
