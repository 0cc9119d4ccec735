// Bounded random access to a module's bytes, from a file by seeking or from memory.
#include "ModuleBytes.h"

#include <cstring>
#include <system_error>

namespace zant::tool::detail {

namespace {

// Serves ranges of a module's bytes from a memory view or an open file through one set of calls.
// Integers and text are built on the raw Read, which checks the range first and then copies from
// memory, reads a large range straight from the file, or goes through cached blocks. The const
// readers move the shared stream and change the cache, so calls on one file-backed object must not
// overlap.
constexpr std::uint64_t kBlockSize = 64 * 1024;
// At most this many blocks are kept (4 MiB); beyond, the lowest-numbered one is dropped.
constexpr std::size_t kMaxBlocks = 64;

}  // namespace

ModuleBytes::ModuleBytes(std::string_view memory) : m_memory(memory), m_size(memory.size()) {}

bool ModuleBytes::Open(const std::filesystem::path& file, std::unique_ptr<ModuleBytes>* bytes, std::string* error)
{
    const auto fail = [error](const char* reason) {
        if (error != nullptr) {
            *error = reason;
        }
        return false;
    };
    std::error_code code;
    const std::filesystem::file_status status = std::filesystem::status(file, code);
    if (!std::filesystem::exists(status)) {
        return fail("the file does not exist");
    }
    if (std::filesystem::is_directory(status)) {
        return fail("a directory, not a file");
    }
    // Only regular files: a FIFO or a device would block or never end.
    if (!std::filesystem::is_regular_file(status)) {
        return fail("the file cannot be read");
    }
    // The default constructor is private, which std::make_unique could not reach.
    std::unique_ptr<ModuleBytes> opened(new ModuleBytes());
    // Opening at the end lets tellg give the size at once; a failed open or a failed tellg both
    // end up as -1.
    opened->m_file.open(file, std::ios::binary | std::ios::ate);
    const std::streamoff size = opened->m_file ? static_cast<std::streamoff>(opened->m_file.tellg()) : -1;
    if (size < 0) {
        return fail("the file cannot be read");
    }
    opened->m_size = static_cast<std::uint64_t>(size);
    opened->m_isFile = true;
    *bytes = std::move(opened);
    return true;
}

// Expects a block that starts inside the file, or the length below would wrap around. The pointer
// holds until a later miss drops that block, so Read copies from it before asking for the next.
const std::string* ModuleBytes::Block(std::uint64_t index) const
{
    const auto known = m_blocks.find(index);
    if (known != m_blocks.end()) {
        return &known->second;
    }
    const std::uint64_t start = index * kBlockSize;
    // The last block is shorter: in a file of 100000 bytes, block 1 starts at 65536 and has 34464
    // bytes.
    const std::uint64_t length = m_size - start < kBlockSize ? m_size - start : kBlockSize;
    std::string block(static_cast<std::size_t>(length), '\0');
    // A failed read leaves the stream's error flags set, and seekg would then do nothing.
    m_file.clear();
    m_file.seekg(static_cast<std::streamoff>(start));
    if (!m_file.read(block.data(), static_cast<std::streamsize>(length))) {
        // A failed block is not cached, so the next request tries the file again.
        return nullptr;
    }
    if (m_blocks.size() >= kMaxBlocks) {
        m_blocks.erase(m_blocks.begin());
    }
    return &m_blocks.emplace(index, std::move(block)).first->second;
}

bool ModuleBytes::Read(std::uint64_t offset, std::size_t size, void* out) const
{
    if (!Has(offset, size)) {
        return false;
    }
    if (size == 0) {
        return true;
    }
    if (!m_isFile) {
        std::memcpy(out, m_memory.data() + offset, size);
        return true;
    }
    // A read of exactly 64 KiB still goes through the cache.
    if (size > kBlockSize) {
        // Large tables are read in one piece, past the cache.
        m_file.clear();
        m_file.seekg(static_cast<std::streamoff>(offset));
        return static_cast<bool>(m_file.read(static_cast<char*>(out), static_cast<std::streamsize>(size)));
    }
    auto* target = static_cast<char*>(out);
    // A range may cross blocks: 10 bytes from offset 65530 take 6 from block 0 and 4 from block 1.
    // The range check above keeps every step at one byte or more, so the loop ends.
    while (size > 0) {
        const std::string* block = Block(offset / kBlockSize);
        if (block == nullptr) {
            return false;
        }
        const std::size_t within = static_cast<std::size_t>(offset % kBlockSize);
        const std::size_t take = block->size() - within < size ? block->size() - within : size;
        std::memcpy(target, block->data() + within, take);
        target += take;
        offset += take;
        size -= take;
    }
    return true;
}

bool ModuleBytes::Read(std::uint64_t offset, std::size_t size, std::string* out) const
{
    // Checked before the string is allocated, so an absurd size from a damaged file costs no
    // memory.
    if (!Has(offset, size)) {
        return false;
    }
    std::string bytes(size, '\0');
    if (!Read(offset, size, bytes.data())) {
        return false;
    }
    *out = std::move(bytes);
    return true;
}

std::uint16_t ModuleBytes::U16(std::uint64_t offset) const
{
    unsigned char bytes[2] = {0, 0};
    // Out of range, Read leaves the zeros in place. Putting the value together by shifts makes it
    // independent of the host's byte order: 34 12 gives 0x1234.
    Read(offset, sizeof bytes, bytes);
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

std::uint32_t ModuleBytes::U32(std::uint64_t offset) const
{
    unsigned char bytes[4] = {0, 0, 0, 0};
    Read(offset, sizeof bytes, bytes);
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

std::uint64_t ModuleBytes::U64(std::uint64_t offset) const
{
    // The halves are checked separately: with just the first four bytes present, the result is the
    // low half.
    return static_cast<std::uint64_t>(U32(offset)) | (static_cast<std::uint64_t>(U32(offset + 4)) << 32);
}

bool ModuleBytes::Text(std::uint64_t offset, std::size_t maxLength, std::string* text) const
{
    std::string found;
    char chunk[256];
    // A text of exactly maxLength bytes still needs its NUL looked for: with a limit of 256, the
    // first chunk may hold no NUL and the second begin with it.
    while (found.size() <= maxLength) {
        if (offset >= m_size) {
            return false;
        }
        // Cut to what is left, as Read refuses a range that runs past the end.
        const std::size_t take = m_size - offset < sizeof chunk ? static_cast<std::size_t>(m_size - offset) : sizeof chunk;
        if (!Read(offset, take, chunk)) {
            return false;
        }
        const void* end = std::memchr(chunk, '\0', take);
        if (end != nullptr) {
            found.append(chunk, static_cast<const char*>(end) - chunk);
            // The NUL may lie in the chunk but beyond the limit.
            if (found.size() > maxLength) {
                return false;
            }
            *text = std::move(found);
            return true;
        }
        found.append(chunk, take);
        offset += take;
    }
    return false;
}

}  // namespace zant::tool::detail
