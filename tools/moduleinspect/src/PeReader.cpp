// Reading a PE module's export, import and delay-load import tables from its bytes, in portable
// C++ (no system headers): the same code reads Windows modules on any platform.
#include "PeReader.h"

#include "FileBytes.h"

#include "zant/os/OsLayer.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace zant::tool::detail {

namespace {

// Offsets and sizes of the PE format (all fields little-endian).
constexpr std::size_t kDosHeaderSize = 0x40;
constexpr std::size_t kLfanewOffset = 0x3C;
constexpr std::size_t kCoffHeaderSize = 20;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::uint16_t kOptionalMagicPe32 = 0x10B;
constexpr std::uint16_t kOptionalMagicPe32Plus = 0x20B;
constexpr std::uint16_t kCharacteristicExecutable = 0x0002;
constexpr std::uint16_t kCharacteristicDll = 0x2000;
constexpr std::uint32_t kDirectoryExport = 0;
constexpr std::uint32_t kDirectoryImport = 1;
constexpr std::uint32_t kDirectoryDelayImport = 13;
constexpr std::size_t kImportDescriptorSize = 20;
constexpr std::size_t kDelayDescriptorSize = 32;
constexpr std::size_t kMaxNameLength = 4096;
// A damaged table must not make the reader run for ever; real modules stay far below this.
constexpr std::uint32_t kMaxEntries = 1u << 20;

std::string MachineName(std::uint16_t machine)
{
    switch (machine) {
    case kPeMachineX64:
        return "x64";
    case kPeMachineArm64:
        return "ARM64";
    case kPeMachineI386:
        return "x86";
    default: {
        static const char digits[] = "0123456789abcdef";
        std::string hex = "0x";
        for (int shift = 12; shift >= 0; shift -= 4) {
            hex += digits[(machine >> shift) & 0xF];
        }
        return "machine " + hex;
    }
    }
}

struct Section {
    std::uint32_t virtualAddress = 0;
    std::uint32_t virtualSize = 0;
    std::uint32_t rawSize = 0;
    std::uint32_t rawOffset = 0;
};

class Image {
public:
    explicit Image(const std::string& bytes) : m_bytes(bytes) {}

    bool Has(std::uint64_t offset, std::uint64_t size) const
    {
        return offset <= m_bytes.size() && size <= m_bytes.size() - offset;
    }
    std::uint16_t U16(std::size_t offset) const
    {
        return static_cast<std::uint16_t>(Byte(offset) | (Byte(offset + 1) << 8));
    }
    std::uint32_t U32(std::size_t offset) const
    {
        return static_cast<std::uint32_t>(U16(offset)) | (static_cast<std::uint32_t>(U16(offset + 2)) << 16);
    }
    std::uint64_t U64(std::size_t offset) const
    {
        return static_cast<std::uint64_t>(U32(offset)) | (static_cast<std::uint64_t>(U32(offset + 4)) << 32);
    }

    std::vector<Section> sections;
    std::uint32_t headersSize = 0;

    /// The file offset of an address relative to the image base; false when no byte of the file
    /// holds it (outside every section, or in a section's zero-filled tail).
    bool Offset(std::uint32_t rva, std::size_t size, std::size_t* offset) const
    {
        if (rva < headersSize) {
            *offset = rva;
            return Has(rva, size);
        }
        for (const Section& section : sections) {
            const std::uint32_t span = section.virtualSize > section.rawSize ? section.virtualSize : section.rawSize;
            if (rva >= section.virtualAddress && rva - section.virtualAddress < span) {
                const std::uint32_t within = rva - section.virtualAddress;
                if (within > section.rawSize || size > section.rawSize - within) {
                    return false;
                }
                *offset = static_cast<std::size_t>(section.rawOffset) + within;
                return Has(*offset, size);
            }
        }
        return false;
    }

    /// The NUL-terminated text at an address; false when it does not end within the file.
    bool Text(std::uint32_t rva, std::string* text) const
    {
        std::size_t offset = 0;
        if (!Offset(rva, 1, &offset)) {
            return false;
        }
        const std::size_t end = m_bytes.find('\0', offset);
        if (end == std::string::npos || end - offset > kMaxNameLength) {
            return false;
        }
        text->assign(m_bytes, offset, end - offset);
        return true;
    }

private:
    std::uint32_t Byte(std::size_t offset) const { return static_cast<unsigned char>(m_bytes[offset]); }
    const std::string& m_bytes;
};

std::string Damaged(const std::string& what)
{
    return "a truncated or damaged PE file (" + what + ")";
}

}  // namespace

ModuleFacts ParsePeModule(const std::string& bytes, std::uint16_t machine)
{
    ModuleFacts facts;
    Image image(bytes);
    if (!image.Has(0, 2) || bytes[0] != 'M' || bytes[1] != 'Z') {
        facts.error = "not a PE file (no MZ signature)";
        return facts;
    }
    if (!image.Has(0, kDosHeaderSize)) {
        facts.error = Damaged("its DOS header is incomplete");
        return facts;
    }
    const std::uint32_t peOffset = image.U32(kLfanewOffset);
    if (!image.Has(peOffset, 4 + kCoffHeaderSize)) {
        facts.error = "not a PE file (a DOS header without a PE header)";
        return facts;
    }
    if (std::memcmp(bytes.data() + peOffset, "PE\0\0", 4) != 0) {
        facts.error = "not a PE file (no PE signature)";
        return facts;
    }
    const std::size_t coff = peOffset + 4;
    const std::uint16_t fileMachine = image.U16(coff);
    const std::uint16_t sectionCount = image.U16(coff + 2);
    const std::uint16_t optionalSize = image.U16(coff + 16);
    const std::uint16_t characteristics = image.U16(coff + 18);
    if (fileMachine != machine) {
        facts.error = "a PE file for another machine (" + MachineName(fileMachine) + ", expected " +
                      MachineName(machine) + ")";
        return facts;
    }
    if ((characteristics & kCharacteristicExecutable) == 0) {
        facts.error = "an object file, not a DLL";
        return facts;
    }
    if ((characteristics & kCharacteristicDll) == 0) {
        facts.error = "an executable, not a DLL";
        return facts;
    }

    const std::size_t optional = coff + kCoffHeaderSize;
    if (!image.Has(optional, optionalSize) || optionalSize < 2) {
        facts.error = Damaged("its optional header is incomplete");
        return facts;
    }
    const std::uint16_t magic = image.U16(optional);
    const bool plus = magic == kOptionalMagicPe32Plus;
    if (!plus && magic != kOptionalMagicPe32) {
        facts.error = Damaged("unknown optional header");
        return facts;
    }
    const std::size_t countField = optional + (plus ? 108 : 92);
    const std::size_t directories = optional + (plus ? 112 : 96);
    if (countField + 4 > optional + optionalSize) {
        facts.error = Damaged("its optional header is incomplete");
        return facts;
    }
    const std::uint64_t imageBase = plus ? image.U64(optional + 24) : image.U32(optional + 28);
    image.headersSize = image.U32(optional + 60);
    const std::uint32_t directoryCount = image.U32(countField);
    if (directories + static_cast<std::uint64_t>(directoryCount) * 8 > optional + optionalSize) {
        facts.error = Damaged("its data directories are incomplete");
        return facts;
    }

    const std::size_t sectionTable = optional + optionalSize;
    if (!image.Has(sectionTable, static_cast<std::uint64_t>(sectionCount) * kSectionHeaderSize)) {
        facts.error = Damaged("its section table lies beyond the end of the file");
        return facts;
    }
    for (std::uint16_t i = 0; i < sectionCount; ++i) {
        const std::size_t header = sectionTable + i * kSectionHeaderSize;
        Section section{image.U32(header + 12), image.U32(header + 8), image.U32(header + 16), image.U32(header + 20)};
        // The loader maps every section from the file: one that ends past it cannot load.
        if (section.rawSize != 0 && !image.Has(section.rawOffset, section.rawSize)) {
            facts.error = Damaged("a section lies beyond the end of the file");
            return facts;
        }
        image.sections.push_back(section);
    }

    const auto directory = [&](std::uint32_t index, std::uint32_t* rva, std::uint32_t* size) {
        if (index >= directoryCount) {
            return false;
        }
        *rva = image.U32(directories + index * 8);
        *size = image.U32(directories + index * 8 + 4);
        return *rva != 0;
    };

    std::uint32_t rva = 0;
    std::uint32_t size = 0;
    if (directory(kDirectoryExport, &rva, &size)) {
        std::size_t exports = 0;
        if (!image.Offset(rva, 40, &exports)) {
            facts.error = Damaged("its export table lies outside the file");
            return facts;
        }
        const std::uint32_t nameCount = image.U32(exports + 24);
        std::size_t names = 0;
        if (nameCount > kMaxEntries || !image.Offset(image.U32(exports + 32), nameCount * 4, &names)) {
            facts.error = Damaged("its export names lie outside the file");
            return facts;
        }
        for (std::uint32_t i = 0; i < nameCount; ++i) {
            std::string name;
            if (!image.Text(image.U32(names + i * 4), &name)) {
                facts.error = Damaged("an export name lies outside the file");
                return facts;
            }
            facts.exportsInitialize = facts.exportsInitialize || name == "InitializeAddin";
            facts.exportsUninitialize = facts.exportsUninitialize || name == "UnInitializeAddin";
        }
    }

    if (directory(kDirectoryImport, &rva, &size)) {
        for (std::uint32_t i = 0;; ++i) {
            std::size_t descriptor = 0;
            const auto at = static_cast<std::uint32_t>(rva + i * kImportDescriptorSize);
            if (i >= kMaxEntries || !image.Offset(at, kImportDescriptorSize, &descriptor)) {
                facts.error = Damaged("its import table lies outside the file");
                return facts;
            }
            const std::uint32_t nameRva = image.U32(descriptor + 12);
            if (nameRva == 0 && image.U32(descriptor + 16) == 0) {
                break;
            }
            std::string name;
            if (!image.Text(nameRva, &name)) {
                facts.error = Damaged("an imported DLL's name lies outside the file");
                return facts;
            }
            facts.needs.push_back(NeedEntry{name, false});
        }
    }

    if (directory(kDirectoryDelayImport, &rva, &size)) {
        for (std::uint32_t i = 0;; ++i) {
            std::size_t descriptor = 0;
            const auto at = static_cast<std::uint32_t>(rva + i * kDelayDescriptorSize);
            if (i >= kMaxEntries || !image.Offset(at, kDelayDescriptorSize, &descriptor)) {
                facts.error = Damaged("its delay-load import table lies outside the file");
                return facts;
            }
            const std::uint32_t attributes = image.U32(descriptor);
            std::uint64_t nameAddress = image.U32(descriptor + 4);
            if (nameAddress == 0) {
                break;
            }
            // Old linkers recorded addresses, not offsets from the image base (attribute bit 0 clear).
            if ((attributes & 1) == 0 && nameAddress >= imageBase) {
                nameAddress -= imageBase;
            }
            std::string name;
            if (nameAddress > 0xFFFFFFFFu || !image.Text(static_cast<std::uint32_t>(nameAddress), &name)) {
                facts.error = Damaged("a delay-loaded DLL's name lies outside the file");
                return facts;
            }
            facts.needs.push_back(NeedEntry{name, true});
        }
    }

    facts.readable = true;
    return facts;
}

bool LoaderPassesOver(const std::filesystem::path& file, std::uint16_t machine)
{
    std::ifstream in(file, std::ios::binary);
    std::string header(kDosHeaderSize, '\0');
    if (!in.read(header.data(), static_cast<std::streamsize>(header.size())) || header[0] != 'M' || header[1] != 'Z') {
        return false;
    }
    std::string signature(6, '\0');
    in.seekg(Image(header).U32(kLfanewOffset));
    if (!in.read(signature.data(), static_cast<std::streamsize>(signature.size()))) {
        return false;
    }
    return signature.compare(0, 4, std::string("PE\0\0", 4)) == 0 && Image(signature).U16(4) != machine;
}

ModuleFacts ReadPeModule(const std::wstring& path, std::uint16_t machine)
{
    const std::filesystem::path file = zant::os::ToNativePath(path);
    ModuleFacts facts;
    std::string bytes;
    if (!ReadFileBytes(file, &bytes, &facts.error)) {
        return facts;
    }
    facts = ParsePeModule(bytes, machine);
    facts.origin = zant::os::FromNativePath(file.parent_path());
    return facts;
}

}  // namespace zant::tool::detail
