// A random set of add-in descriptors and the files beside them, drawn from a seed.
#include "AddinSet.h"

namespace zant::test::model {

// Turns a stream of random numbers into plans for add-in descriptors, without touching the disk.
// DrawAddinSet fills each plan from the fixed pools of ids and directories, takes a module kind
// from DrawModule and asks ModuleOf for the name of a special module. The pools never change, so
// the Random passed in carries the only state: a draw added, removed or moved changes what a seed
// gives from there on.
const std::vector<std::wstring>& IdPool()
{
    // U+FF5E sorts after U+1F600 in UTF-32 but before it in UTF-16, which decides.
    static const std::vector<std::wstring> pool{L"a",  L"ab", L"b", L"B", L"c", L"Core", L"core", L"d",
                                                L"e",  L"\u6A21\u5757", L"\uFF5E", L"\U0001F600", L""};
    // The empty id must stay last: DrawAddinSet leaves the last entry out of its even draw (13
    // entries, Below(12) gives 0 to 11) and gives the empty id a chance of its own.
    return pool;
}

const std::wstring& UnregisteredId()
{
    // Must stay out of IdPool, where the descriptors' ids come from.
    static const std::wstring id = L"zz";
    return id;
}

const std::vector<std::string>& ConfigDirectories()
{
    static const std::vector<std::string> directories{"c0", "c1", "c2"};
    return directories;
}

std::wstring ModuleOf(ModuleKind kind)
{
    switch (kind) {
    case ModuleKind::NoInit: return L"NoInit";
    case ModuleKind::NoUninit: return L"NoUninit";
    case ModuleKind::PathProbe: return L"PathProbe";
    case ModuleKind::Listener: return L"Listener";
    case ModuleKind::ThrowOtherInit: return L"ThrowOtherInit";
    case ModuleKind::ThrowOtherUninit: return L"ThrowOtherUninit";
    case ModuleKind::Batcher: return L"Batcher";
    case ModuleKind::UninitAll: return L"UninitAll";
    case ModuleKind::MissingLibrary: return L"MissingLibrary";
#ifdef _WIN32
    case ModuleKind::Unresolved: return L"MissingLibrary";  // a DLL cannot leave a symbol undefined
#else
    case ModuleKind::Unresolved: return L"Unresolved";
#endif
    // Shared and Copy have no fixed name, since DrawAddinSet draws one of the generic ids for
    // them; Junk and Absent keep this empty one.
    default: return std::wstring();
    }
}

namespace {

ModuleKind DrawModule(Random& random)
{
    // The bounds add up, so a kind's chance is its bound less the one before: Copy has 54 - 36 =
    // 18 in 100. A new kind has to take its share from the others.
    const int draw = random.Below(100);
    if (draw < 36) return ModuleKind::Shared;
    if (draw < 54) return ModuleKind::Copy;
    if (draw < 60) return ModuleKind::NoInit;
    if (draw < 68) return ModuleKind::NoUninit;
    if (draw < 72) return ModuleKind::PathProbe;
    if (draw < 74) return ModuleKind::Listener;
    if (draw < 79) return ModuleKind::MissingLibrary;
    if (draw < 82) return ModuleKind::Unresolved;
    if (draw < 87) return ModuleKind::Junk;
    if (draw < 93) return ModuleKind::Absent;
    if (draw < 95) return ModuleKind::ThrowOtherInit;
    if (draw < 97) return ModuleKind::ThrowOtherUninit;
    if (draw < 99) return ModuleKind::Batcher;
    return ModuleKind::UninitAll;
}

}  // namespace

std::vector<DescriptorPlan> DrawAddinSet(Random& random, const std::wstring& moduleSuffix)
{
    static const std::vector<std::wstring> generic{L"A", L"B", L"C", L"D", L"E", L"F", L"G", L"H"};
    // The empty place stands twice, so two in five descriptors lie directly in their configuration
    // directory.
    static const std::vector<std::string> places{"", "", "sub/", "sub/deeper/", "other.addin/"};
    const std::vector<std::wstring>& pool = IdPool();

    std::vector<DescriptorPlan> plans;
    const int count = 3 + random.Below(9);
    for (int n = 0; n < count; ++n) {
        DescriptorPlan plan;
        plan.number = n;
        const std::string directory = random.Pick(ConfigDirectories()) + "/" + random.Pick(places);
        plan.file = directory + "d" + std::to_string(n) + ".addin";
        const int shape = random.Below(100);
        // 0 to 3 is malformed, 4 to 6 has two add-ins, and the other 93 in 100 are valid.
        plan.kind = shape < 4 ? DescriptorKind::Malformed : shape < 7 ? DescriptorKind::TwoAddins : DescriptorKind::Valid;
        // The empty id is rare; the others repeat often enough to give duplicates.
        plan.id = random.Percent(5) ? std::wstring() : pool[static_cast<std::size_t>(random.Below(static_cast<int>(pool.size()) - 1))];
        plan.company = L"Company " + std::to_wstring(n);
        plan.name = L"Name " + std::to_wstring(n);
        plan.module = DrawModule(random);
        const std::wstring copyName = L"m" + std::to_wstring(n) + moduleSuffix;
        switch (plan.module) {
        case ModuleKind::Shared:
        case ModuleKind::Copy:
            plan.compiledId = random.Pick(generic);
            break;
        default:
            plan.compiledId = ModuleOf(plan.module);
        }
        // Needs the compiledId set above: a Shared plan that drew C names TestAddin_C plus the
        // suffix, while a Copy names its own file, such as m4 plus the suffix, and keeps C as its
        // compiledId.
        switch (plan.module) {
        case ModuleKind::Copy:
        case ModuleKind::Junk:
            plan.relativePath = copyName;
            // Narrows the suffix one character at a time, which holds only for ASCII.
            plan.moduleFile = directory + "m" + std::to_string(n) + std::string(moduleSuffix.begin(), moduleSuffix.end());
            break;
        case ModuleKind::Absent:
            plan.relativePath = L"absent" + std::to_wstring(n) + moduleSuffix;
            break;
        default:
            plan.relativePath = L"TestAddin_" + plan.compiledId + moduleSuffix;
        }
        plan.intrinsic = random.Percent(20);
        plan.loadAtStartUp = random.Percent(45);
        const int dependencies = random.Below(4);
        // Nothing keeps out the plan's own id or one drawn before, so self-references, cycles and
        // repeats occur.
        for (int d = 0; d < dependencies; ++d) {
            plan.dependencies.push_back(random.Percent(10) ? UnregisteredId() : random.Pick(pool));
        }
        plan.writtenAtStart = random.Percent(65);
        plans.push_back(plan);
    }
    return plans;
}

}  // namespace zant::test::model
