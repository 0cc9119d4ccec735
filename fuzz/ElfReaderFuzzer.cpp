// libFuzzer target of the ELF reader: each input is the bytes of one shared object, read from
// memory as the module inspector reads a file, part by part.
#include "ElfReader.h"
#include "ModuleBytes.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const zant::tool::detail::ModuleBytes bytes(std::string_view(reinterpret_cast<const char*>(data), size));
    const zant::tool::detail::ModuleFacts facts = zant::tool::detail::ParseElfModule(bytes, L"/fuzz", false);
    // A refusal always says why; what is read is never more than the input could hold.
    if (facts.readable != facts.error.empty()) {
        std::fprintf(stderr, "ElfReaderFuzzer: readable and error disagree\n");
        std::abort();
    }
    if (facts.needs.size() > size || facts.symbolNeeds.size() > size || facts.exports.size() > size) {
        std::fprintf(stderr, "ElfReaderFuzzer: more entries than bytes\n");
        std::abort();
    }
    return 0;
}
