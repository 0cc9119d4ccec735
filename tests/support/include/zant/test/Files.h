// Temporary directory trees with descriptors and module files for tests.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zant::test {

/// A path as wide text, and back, the same way on every platform.
std::wstring Wide(const std::filesystem::path& path);
std::filesystem::path Native(const std::wstring& path);

/// The executable's directory with its trailing separator, as the manager computes it.
std::wstring ExecutableDirectory();

/// The file name of a test add-in module built by the project ("TestAddin_" + name + suffix).
std::wstring ModuleName(const std::wstring& name);

/// The full path of that module beside the executable.
std::wstring ModulePath(const std::wstring& name);

/// The platform's path separator as text.
std::wstring Separator();

/// The search-path variable's name and separator on this platform ("Path" and ";" on Windows).
std::wstring PathVariable();
std::wstring PathListSeparator();

/// Descriptor contents; an element left unset is left out of the file.
struct Descriptor {
    std::optional<std::wstring> id;
    std::optional<std::wstring> company;
    std::optional<std::wstring> name;
    std::optional<std::wstring> moduleGroup;
    std::optional<std::wstring> relativePath;
    std::optional<std::wstring> loadAtStartUp;
    std::optional<std::wstring> intrinsic;
    std::optional<std::vector<std::wstring>> dependencies;  // the Dependencies element and its children

    /// The XML text of the descriptor, UTF-8.
    std::string ToXml() const;
};

/// A descriptor for a test add-in module: id, name "<id> name", RelativePath the module file name.
Descriptor AddinDescriptor(const std::wstring& id, const std::wstring& module, bool loadAtStartUp = false,
                           bool intrinsic = false, std::vector<std::wstring> dependencies = {});

/// A fresh directory removed with everything in it when the object goes.
class TempTree {
public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::filesystem::path& Root() const { return m_root; }
    /// The root, or a path below it, as wide text.
    std::wstring Path(const std::string& relative = std::string()) const;

    /// Writes bytes to a file below the root, creating directories as needed; its full path.
    std::wstring WriteBytes(const std::string& relative, const std::string& bytes) const;
    /// Writes a descriptor as UTF-8.
    std::wstring WriteDescriptor(const std::string& relative, const Descriptor& descriptor) const;
    /// Writes a descriptor as UTF-16 little-endian with a byte-order mark.
    std::wstring WriteDescriptorUtf16(const std::string& relative, const Descriptor& descriptor) const;
    /// Creates a directory below the root; its full path.
    std::wstring MakeDirectory(const std::string& relative) const;
    /// Copies a built test add-in module to a path below the root; its full path.
    std::wstring CopyModule(const std::wstring& name, const std::string& relative) const;

private:
    std::filesystem::path m_root;
};

}  // namespace zant::test
