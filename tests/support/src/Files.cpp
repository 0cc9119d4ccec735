// Temporary directory trees with descriptors and module files for tests.
#include "zant/test/Files.h"

#include "zant/os/OsLayer.h"
#include "zant/platform/StringUtil.h"
#include "zant/platform/internal/Environment.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <stdexcept>

namespace zant::test {
namespace fs = std::filesystem;

// Turns descriptors into XML text and keeps temporary directory trees to hold them, with paths
// crossing between wide text and filesystem form through the OS layer. AddinDescriptor fills a
// Descriptor, ToXml renders it, and TempTree writes the result below a root that its constructor
// creates and its destructor removes. Relative names given to a tree are read as UTF-8, and the
// writing methods create parent directories first and return the full path as wide text.
std::wstring Wide(const fs::path& path)
{
    return os::FromNativePath(path);
}

fs::path Native(const std::wstring& path)
{
    return os::ToNativePath(path);
}

std::wstring ExecutableDirectory()
{
    const std::wstring path = os::GetExecutablePath();
    // Adding 1 keeps the separator, so "/a/b" gives "/a/". With no separator, npos + 1 wraps to 0
    // and the result is empty.
    return path.substr(0, path.rfind(os::PathSeparator()) + 1);
}

std::wstring ModuleName(const std::wstring& name)
{
    return L"TestAddin_" + name + StringUtil::ToWString(ZANT_TEST_MODULE_SUFFIX);
}

std::wstring ModulePath(const std::wstring& name)
{
    return ExecutableDirectory() + ModuleName(name);
}

std::wstring Separator()
{
    return std::wstring(1, os::PathSeparator());
}

std::wstring PathVariable()
{
    return os::PathVariableName();
}

std::wstring PathListSeparator()
{
    return std::wstring(1, os::PathListSeparator());
}

namespace {

// Quotes stay as they are because the text only ever goes between tags, not into attributes. So
// "a<b" becomes "a&lt;b".
std::string Escape(const std::wstring& text)
{
    std::string out;
    for (const char c : StringUtil::ToString(text)) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        default: out += c;
        }
    }
    return out;
}

// An unset value writes nothing, while a set but empty one writes an empty element, so tests can
// tell the two apart. The tag name is not escaped.
void Element(std::string& xml, const char* name, const std::optional<std::wstring>& value)
{
    if (value) {
        xml += std::string("  <") + name + ">" + Escape(*value) + "</" + name + ">\n";
    }
}

}  // namespace

std::string Descriptor::ToXml() const
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Addin>\n";
    Element(xml, "Id", id);
    Element(xml, "Company", company);
    Element(xml, "Name", name);
    Element(xml, "ModuleGroup", moduleGroup);
    Element(xml, "RelativePath", relativePath);
    Element(xml, "LoadAtStartUp", loadAtStartUp);
    Element(xml, "Intrinsic", intrinsic);
    // A list that is set but empty still writes the Dependencies element, with no children.
    if (dependencies) {
        xml += "  <Dependencies>\n";
        for (const std::wstring& dependency : *dependencies) {
            xml += "    <Dependency>" + Escape(dependency) + "</Dependency>\n";
        }
        xml += "  </Dependencies>\n";
    }
    return xml + "</Addin>\n";
}

Descriptor AddinDescriptor(const std::wstring& id, const std::wstring& module, bool loadAtStartUp, bool intrinsic,
                           std::vector<std::wstring> dependencies)
{
    Descriptor descriptor;
    descriptor.id = id;
    descriptor.name = id + L" name";
    descriptor.company = L"Zant test";
    descriptor.moduleGroup = L"{01234567-89AB-CDEF-0123-456789ABCDEF}";
    descriptor.relativePath = ModuleName(module);
    descriptor.loadAtStartUp = loadAtStartUp ? L"true" : L"false";
    descriptor.intrinsic = intrinsic ? L"true" : L"false";
    // An empty list leaves the element out; a test that wants an empty Dependencies element must
    // set the field itself.
    if (!dependencies.empty()) {
        descriptor.dependencies = std::move(dependencies);
    }
    return descriptor;
}

TempTree::TempTree()
{
    // Shared by all trees of the process, so two made at the same clock reading still get
    // different names.
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 100; ++attempt) {
        m_root = fs::temp_directory_path() /
                 ("zant-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
        // False means the directory already existed; the next attempt then takes a new counter
        // value rather than sharing it. Other errors throw from the call itself.
        if (fs::create_directories(m_root)) {
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory");
}

TempTree::~TempTree()
{
    // The error-code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
}

std::wstring TempTree::Path(const std::string& relative) const
{
    return Wide(relative.empty() ? m_root : (m_root / fs::u8path(relative)).lexically_normal());
}

std::wstring TempTree::WriteBytes(const std::string& relative, const std::string& bytes) const
{
    const fs::path path = (m_root / fs::u8path(relative)).lexically_normal();
    fs::create_directories(path.parent_path());
    // Binary mode stops Windows from turning "\n" into "\r\n", which would also corrupt UTF-16
    // data.
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.u8string());
    }
    return Wide(path);
}

std::wstring TempTree::WriteDescriptor(const std::string& relative, const Descriptor& descriptor) const
{
    return WriteBytes(relative, descriptor.ToXml());
}

std::wstring TempTree::WriteDescriptorUtf16(const std::string& relative, const Descriptor& descriptor) const
{
    std::string xml = descriptor.ToXml();
    const std::string declaration = "encoding=\"utf-8\"";
    // The searched text must match the declaration in ToXml exactly; if it is not found, replace
    // throws std::out_of_range.
    xml.replace(xml.find(declaration), declaration.size(), "encoding=\"utf-16\"");
    const std::wstring text = StringUtil::ToWString(xml);
    std::string bytes = "\xFF\xFE";
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = static_cast<char32_t>(text[i]);
        if constexpr (sizeof(wchar_t) == 2) {
            // Where wchar_t has 16 bits the text is already UTF-16, so surrogate halves pass
            // through one by one.
            c &= 0xFFFF;
        }
        // Low byte first, to agree with the byte-order mark above.
        auto unit = [&bytes](char32_t u) {
            bytes += static_cast<char>(u & 0xFF);
            bytes += static_cast<char>((u >> 8) & 0xFF);
        };
        // A character beyond 16 bits needs a surrogate pair: 0x1F600 less 0x10000 is 0xF600,
        // giving 0xD83D and 0xDE00, written as bytes 3D D8 00 DE.
        if (c >= 0x10000 && sizeof(wchar_t) == 4) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
    }
    return WriteBytes(relative, bytes);
}

std::wstring TempTree::MakeDirectory(const std::string& relative) const
{
    const fs::path path = (m_root / fs::u8path(relative)).lexically_normal();
    fs::create_directories(path);
    return Wide(path);
}

std::wstring TempTree::CopyModule(const std::wstring& name, const std::string& relative) const
{
    const fs::path target = (m_root / fs::u8path(relative)).lexically_normal();
    fs::create_directories(target.parent_path());
    // The module must already stand beside the executable, or the copy throws; an existing target
    // is replaced.
    fs::copy_file(Native(ModulePath(name)), target, fs::copy_options::overwrite_existing);
    return Wide(target);
}

}  // namespace zant::test
