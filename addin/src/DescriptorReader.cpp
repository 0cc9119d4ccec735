// Reading one ".addin" descriptor into a record.
#include "zant/addin/DescriptorWalk.h"

#include "Warnings.h"
#include "zant/os/OsLayer.h"
#include "zant/os/Utf8.h"
#include "zant/platform/FileInfo.h"
#include "zant/platform/FilePath.h"
#include "zant/platform/GuidUtils.h"
#include "zant/platform/StringUtil.h"

#include <pugixml.hpp>

#include <cstring>
#include <new>
#include <utility>

namespace zant::detail {
namespace {

// A text of the parsed document as wide text, converted where it lies.
std::wstring Wide(const char* text)
{
    return os::FromUtf8(text, std::strlen(text));
}

// The text of the first child element of that name: its first text or CDATA child, untrimmed.
std::wstring ChildText(const pugi::xml_node& parent, const char* name)
{
    return Wide(parent.child(name).child_value());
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

ReadOutcome ReadDescriptor(const std::wstring& descriptorPath, const std::wstring& executableDirectory,
                           DescriptorRecord& record)
{
    // One open, one status query and one read, instead of the C library's buffered stream; a
    // path that is not a regular file is never read, and fails as an unparsable file does.
    std::string contents;
    if (!os::ReadRegularFile(descriptorPath, contents)) {
        return ReadOutcome::NotParsed;
    }
    pugi::xml_document document;
    // Parsed in place: the texts point into `contents`, which outlives the document.
    const pugi::xml_parse_result parsed =
        document.load_buffer_inplace(contents.data(), contents.size(), pugi::parse_default, pugi::encoding_auto);
    if (parsed.status != pugi::status_ok) {
        return ReadOutcome::NotParsed;
    }

    // The element children named "Addin", as the XPath query "Addin" selects them, without
    // compiling and running a query for every descriptor.
    const pugi::xml_node addin = ChildElement(document, "Addin");
    if (addin.empty() || !NextChildElement(addin, "Addin").empty()) {
        detail::Warn(warnings::Warning::NotOneAddinElement);
        return ReadOutcome::NotOneAddin;
    }

    DescriptorRecord read;
    read.id = ChildText(addin, "Id");
    read.company = ChildText(addin, "Company");
    read.name = ChildText(addin, "Name");
    read.moduleGroup = GuidUtils::FromString(ChildText(addin, "ModuleGroup"));
    read.relativePath = ChildText(addin, "RelativePath");
    // Read before the module is looked for, so that a descriptor whose module is missing can
    // still be shown whole; the manager converts them only for a complete record.
    read.loadAtStartUpText = ChildText(addin, "LoadAtStartUp");
    read.intrinsicText = ChildText(addin, "Intrinsic");
    const pugi::xml_node dependencyList = addin.child("Dependencies");
    if (!dependencyList.empty()) {
        for (pugi::xml_node dependency = ChildElement(dependencyList, "Dependency"); !dependency.empty();
             dependency = NextChildElement(dependency, "Dependency")) {
            read.dependencies.insert(Wide(dependency.child_value()));
        }
    }

    // The installation comes first: a module under the executable's directory hides one of the
    // same relative name beside the descriptor.
    ReadOutcome outcome = ReadOutcome::Read;
    read.modulePath = FilePath::GetAbsolutePath(read.relativePath, executableDirectory);
    if (!FileInfo(read.modulePath).IsFile()) {
        read.modulePath = FilePath::GetAbsolutePath(read.relativePath, FilePath(descriptorPath).GetDirectoryName());
        if (!FileInfo(read.modulePath).IsFile()) {
            detail::Warn(warnings::Warning::DescriptorModuleMissing, {read.modulePath});
            outcome = ReadOutcome::ModuleMissing;
        }
    }
    if (outcome == ReadOutcome::Read) {
        read.loadAtStartUp = StringUtil::ToBool(read.loadAtStartUpText);
        read.intrinsic = StringUtil::ToBool(read.intrinsicText);
    }
    record = std::move(read);
    return outcome;
}

}  // namespace

ReadOutcome ReadDescriptorFile(const std::wstring& descriptorPath, const std::wstring& executableDirectory,
                               DescriptorRecord& record)
{
    // pugixml's parser reports an exhausted allocator as a parse failure; running out of memory
    // anywhere else in the read (the file's contents, the texts, the record) leaves the
    // descriptor unread in the same way, and nothing escapes.
    try {
        return ReadDescriptor(descriptorPath, executableDirectory, record);
    } catch (const std::bad_alloc&) {
        return ReadOutcome::NotParsed;
    }
}

}  // namespace zant::detail
