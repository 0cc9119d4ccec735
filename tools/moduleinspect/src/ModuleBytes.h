// Bounded random access to a module's bytes, from a file by seeking or from memory: a reader
// takes only the parts it needs, never the whole file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace zant::tool::detail {

class ModuleBytes {
public:
    /// The bytes of `memory`, which must outlive this object.
    explicit ModuleBytes(std::string_view memory);
    /// The bytes of a regular file, read on demand. False when it cannot be opened, and then
    /// `error` (when not null) receives the reason in plain words: "the file does not exist",
    /// "a directory, not a file", "the file cannot be read".
    static bool Open(const std::filesystem::path& file, std::unique_ptr<ModuleBytes>* bytes, std::string* error);

    ModuleBytes(const ModuleBytes&) = delete;
    ModuleBytes& operator=(const ModuleBytes&) = delete;

    /// The size of the file (or of the memory).
    std::uint64_t Size() const { return m_size; }
    /// Whether `size` bytes from `offset` lie within it.
    bool Has(std::uint64_t offset, std::uint64_t size) const { return offset <= m_size && size <= m_size - offset; }

    /// Copies `size` bytes from `offset` to `out`; false (out untouched) when they are not all
    /// within the bytes or the file cannot be read there.
    bool Read(std::uint64_t offset, std::size_t size, void* out) const;
    /// The same into a string, resized to `size`.
    bool Read(std::uint64_t offset, std::size_t size, std::string* out) const;

    /// Little-endian integers at `offset`; 0 where the bytes are not there (check Has first).
    std::uint16_t U16(std::uint64_t offset) const;
    std::uint32_t U32(std::uint64_t offset) const;
    std::uint64_t U64(std::uint64_t offset) const;

    /// The NUL-terminated text at `offset`, of at most `maxLength` bytes before its NUL; false
    /// when it does not end within the bytes or within that length.
    bool Text(std::uint64_t offset, std::size_t maxLength, std::string* text) const;

private:
    ModuleBytes() = default;
    // Small reads go through a few cached blocks, so that walking a table field by field costs
    // one file read per block.
    const std::string* Block(std::uint64_t index) const;

    std::string_view m_memory;
    std::uint64_t m_size = 0;
    mutable std::ifstream m_file;
    bool m_isFile = false;
    mutable std::map<std::uint64_t, std::string> m_blocks;
};

}  // namespace zant::tool::detail
