// A random set of add-in descriptors and the files beside them, drawn from a seed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zant::test::model {

/// A small generator that gives the same numbers on every platform and compiler.
class Random {
public:
    // The seed is mixed first, so that neighbouring seeds give unrelated streams.
    explicit Random(std::uint64_t seed) : m_state(Mix(seed ^ 0x2545F4914F6CDD1DULL)) {}

    std::uint64_t Next() { return Mix(m_state += 0x9E3779B97F4A7C15ULL); }
    /// 0 <= result < count (count > 0).
    int Below(int count) { return static_cast<int>(Next() % static_cast<std::uint64_t>(count)); }
    bool Percent(int percent) { return Below(100) < percent; }
    template <typename T>
    const T& Pick(const std::vector<T>& items) { return items[static_cast<std::size_t>(Below(static_cast<int>(items.size())))]; }

private:
    static std::uint64_t Mix(std::uint64_t z)
    {
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    std::uint64_t m_state;
};

/// What stands at a descriptor's module path.
enum class ModuleKind {
    Shared,          // a generic test module beside the executable (found under the executable directory)
    Copy,            // a copy of a generic module beside the descriptor, which a step may delete
    NoInit,          // a module without InitializeAddin
    NoUninit,        // a module without UnInitializeAddin
    PathProbe,       // records the search path in InitializeAddin
    Listener,        // adds a handler of its own in InitializeAddin and removes it in UnInitializeAddin
    MissingLibrary,  // a module the system loader refuses (a library it needs is absent)
    Unresolved,      // a module with an undefined symbol (Linux; MissingLibrary elsewhere)
    Junk,            // a file beside the descriptor that is not a module at all
    Absent,          // nothing: the descriptor is rejected
    ThrowOtherInit,    // InitializeAddin throws something that is no std::exception, every time
    ThrowOtherUninit,  // UnInitializeAddin throws something that is no std::exception, every time
    Batcher,           // InitializeAddin runs LoadAddins on the external configuration directories
    UninitAll,         // UnInitializeAddin calls UninitializeAddins
};

enum class DescriptorKind {
    Valid,      // a well-formed descriptor (its module may still be absent)
    Malformed,  // not well-formed XML
    TwoAddins,  // two top-level Addin elements
};

struct DescriptorPlan {
    int number = 0;            // the file is "d<number>.addin"
    std::string file;          // below the tree's root, e.g. "c1/sub/d3.addin"
    DescriptorKind kind = DescriptorKind::Valid;
    std::wstring id;
    std::wstring company;
    std::wstring name;
    ModuleKind module = ModuleKind::Shared;
    std::wstring compiledId;    // the id the module records under ("A", "NoInit", ...)
    std::wstring relativePath;  // the RelativePath text
    std::string moduleFile;     // Copy and Junk: the file below the root beside the descriptor
    bool intrinsic = false;
    bool loadAtStartUp = false;
    std::vector<std::wstring> dependencies;  // document order, duplicates allowed
    bool writtenAtStart = true;
};

/// The ids a sequence draws from: some sort before others only by case, one is a prefix of
/// another, some lie beyond ASCII (one beyond U+FFFF), and one (the empty id) is written as an
/// empty element.
const std::vector<std::wstring>& IdPool();
/// An id that no descriptor uses.
const std::wstring& UnregisteredId();

/// The configuration directories of a sequence, below the tree's root.
const std::vector<std::string>& ConfigDirectories();

/// Draws the descriptors of one sequence.
std::vector<DescriptorPlan> DrawAddinSet(Random& random, const std::wstring& moduleSuffix);

/// The compiled id of the module of a Shared or Copy kind, or of a special module.
std::wstring ModuleOf(ModuleKind kind);

}  // namespace zant::test::model
