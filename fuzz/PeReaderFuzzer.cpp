// libFuzzer target of the PE reader: each input is the bytes of one DLL, read from memory as
// the module inspector reads a file, part by part.
#include "ModuleBytes.h"
#include "PeReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const zant::tool::detail::ModuleBytes bytes(std::string_view(reinterpret_cast<const char*>(data), size));
    const zant::tool::detail::ModuleFacts facts =
        zant::tool::detail::ParsePeModule(bytes, zant::tool::detail::kPeMachineX64);
    // A refusal always says why; what is read is never more than the input could hold.
    if (facts.readable != facts.error.empty()) {
        std::fprintf(stderr, "PeReaderFuzzer: readable and error disagree\n");
        std::abort();
    }
    if (facts.needs.size() > size || facts.symbolNeeds.size() > size || facts.exports.size() > size) {
        std::fprintf(stderr, "PeReaderFuzzer: more entries than bytes\n");
        std::abort();
    }
    return 0;
}
