// One random sequence of operations on the real manager, checked against the reference model
// after every step.
#include "Sequence.h"

#include "AddinSet.h"
#include "ReferenceModel.h"

#include "zant/addin/AddinEventArgs.h"
#include "zant/addin/AddinManager.h"
#include "zant/platform/FilePath.h"
#include "zant/platform/IDocumentManager.h"
#include "zant/platform/NdbClassSchema.h"
#include "zant/platform/NdbClassSchemaLibraryOfCode.h"
#include "zant/platform/StringUtil.h"
#include "zant/test/Files.h"
#include "zant/test/Recorder.h"

#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace zant::test::model {
namespace {

// Draws a set of add-ins from a seed, writes it to a temporary tree and applies the same random
// operations to the manager and to the model. Runner does the work: Step picks and runs one
// operation, CheckState then compares records, warnings, search path and queries, and the first
// mismatch ends the run. ProbeHandler reports events in the same text form the model predicts. The
// manager, document manager and schema library are shared instances, while the model starts empty,
// so a sequence needs a manager with nothing registered or loaded.
constexpr int kHandlers = kHandlerCount;
// Output strings are preset to this, so that writing to one that should stay as it was shows up as
// a mismatch.
const std::wstring kUntouched = L"<untouched>";

std::string Text(const std::wstring& text)
{
    return StringUtil::ToString(text);
}

std::string Quoted(const std::wstring& text)
{
    return "\"" + Text(text) + "\"";
}

// A size above 1 means something already follows the opening bracket, so the comma goes before
// each item but the first.
template <typename Container>
std::string List(const Container& items)
{
    std::string out = "[";
    for (const std::wstring& item : items) {
        out += (out.size() > 1 ? ", " : "") + Quoted(item);
    }
    return out + "]";
}

// Preferred over the template for warnings because a plain function wins over an equally good
// template match. It shows line, function and message, so a difference in one of them can be read
// from the report.
std::string List(const std::vector<Warning>& warnings)
{
    std::string out = "[";
    for (const Warning& warning : warnings) {
        out += (out.size() > 1 ? ", " : "") + std::string("{") + std::to_string(warning.line) + " " + warning.function +
               " " + Quoted(warning.message) + "}";
    }
    return out + "]";
}

const char* KindName(ModuleKind kind)
{
    switch (kind) {
    case ModuleKind::Shared: return "shared";
    case ModuleKind::Copy: return "copy";
    case ModuleKind::NoInit: return "no-init";
    case ModuleKind::NoUninit: return "no-uninit";
    case ModuleKind::PathProbe: return "path-probe";
    case ModuleKind::Listener: return "listener";
    case ModuleKind::MissingLibrary: return "missing-library";
    case ModuleKind::Unresolved: return "unresolved";
    case ModuleKind::Junk: return "junk";
    case ModuleKind::ThrowOtherInit: return "throw-other-init";
    case ModuleKind::ThrowOtherUninit: return "throw-other-uninit";
    case ModuleKind::Batcher: return "batcher";
    case ModuleKind::UninitAll: return "uninit-all";
    case ModuleKind::Absent: return "absent";
    }
    // Reached by a value outside the enumerators. With no default label, a compiler can point out
    // a kind that was added without a name.
    return "?";
}

/// Records every call as "h<number> <type> <id> path <search path>", and says so when what a
/// handler may rely on does not hold (the id as a wide string, the manager's event, the add-in
/// counted as loaded). Then h2 throws, h3 reloads a loaded add-in and h4 uninitialises every
/// add-in (see ReferenceModel.h).
class ProbeHandler final : public IAddinEventHandler {
public:
    explicit ProbeHandler(int number) : m_number(number) {}

    // Counterpart of CallHandler in the model. The two build the same line and are compared as
    // text, so a change of wording or order has to be made in both.
    void On(IAddinEventArgs* args) override
    {
        IAddinManager* manager = IAddinManager::Get();
        // The pointer form gives null instead of throwing when the data is not a wide string, and
        // the line then says so.
        const std::wstring* id = any_cast<std::wstring>(&args->GetData());
        std::wstring line = L"h" + std::to_wstring(m_number) + L" " +
                            std::to_wstring(static_cast<int>(args->GetEventType())) + L" " +
                            (id == nullptr ? std::wstring(L"<no id>") : *id);
        if (args->GetEvent() != manager->GetAddinEvent()) {
            // The model has no such marker, so its presence alone makes the step fail.
            line += L" <other event>";
        }
        if (id != nullptr && !manager->IsAddinLoaded(*id)) {
            line += L" <not loaded>";
        }
        line += L" path " + CurrentSearchPath();
        // Recorded before the handler acts, so lines from a nested reload or uninitialisation come
        // after this one, as in the model.
        Record(line);
        if (m_number == kThrowingHandler) {
            // The manager is expected to catch this, warn with the handler's position and go on to
            // the next handler.
            throw std::runtime_error(kHandlerThrows);
        }
        // One flag is enough here because each object has a single number; the model keeps a
        // separate flag for h3 and for h4. The nested load event that h3 causes is therefore
        // recorded but starts no second reload.
        if (id == nullptr || m_acting) {
            return;
        }
        m_acting = true;
        if (m_number == kReloadingHandler && args->GetEventType() == AddinLoaded) {
            const int unloaded = manager->UnLoadAddin(*id, nullptr);
            const int reloaded = manager->LoadAddin(*id);
            // The codes are printed as numbers: "h3 reload 0 0" when both calls succeed, "h3
            // reload 4 0" when the unload is refused and the add-in is still loaded.
            Record(L"h3 reload " + std::to_wstring(unloaded) + L" " + std::to_wstring(reloaded));
        } else if (m_number == kUninitialisingHandler && args->GetEventType() == AddinUnloading) {
            manager->UninitializeAddins();
            Record(L"h4 uninitialised");
        }
        m_acting = false;
    }

private:
    int m_number;
    bool m_acting = false;
};

// Owns one sequence from the drawing of the add-ins to the cleaning up. It keeps a record of what
// it gave to the shared instances, such as schema entries and open documents, so that the
// destructor can take them back.
class Runner {
public:
    Runner(std::uint64_t seed, bool trace)
        : m_trace(trace),
          m_random(seed),
          m_manager(*static_cast<AddinManager*>(AddinManager::GetInstance())),
          m_specs(DrawAddinSet(m_random, StringUtil::ToWString(ZANT_TEST_MODULE_SUFFIX))),
          m_model(m_specs, ExecutableDirectory(), CurrentSearchPath(), PathListSeparator()),
          m_initialPath(CurrentSearchPath()),
          m_event(m_manager.GetAddinEvent()),
          m_documents(IDocumentManager::Get()),
          m_schemaLibrary(NdbClassSchemaLibraryOfCode::GetInstance())
    {
        // Records are kept outside this object, so leftovers from before would show up in the
        // first comparison.
        ClearRecords();
        m_written.assign(m_specs.size(), false);
        std::ostringstream out;
        // The description is built even without tracing, because a failure report starts with it
        // and the seed is needed to repeat the run.
        out << "seed " << seed << ", " << m_specs.size() << " descriptors:\n";
        for (const DescriptorPlan& plan : m_specs) {
            out << "  " << plan.file << ": "
                << (plan.kind == DescriptorKind::Malformed   ? "malformed"
                    : plan.kind == DescriptorKind::TwoAddins ? "two Addin elements"
                                                             : "id " + Quoted(plan.id))
                << " module " << KindName(plan.module) << " " << Text(plan.compiledId) << " ("
                << Text(plan.relativePath) << ")" << (plan.intrinsic ? " intrinsic" : "")
                << (plan.loadAtStartUp ? " start-up" : "") << " dependencies " << List(plan.dependencies)
                << (plan.writtenAtStart ? "" : " written later") << "\n";
        }
        m_log = out.str();
        if (m_trace) {
            std::cout << m_log << std::flush;
        }
    }

    ~Runner()
    {
        // Must happen before the members go, since the library holds bare pointers to schema
        // objects that m_schemas owns.
        for (const NdbClassSchema* entry : m_schemaEntries) {
            m_schemaLibrary->RemoveClassSchema(entry);
        }
        // A sequence may end while the document manager is taken away. It is given back here, and
        // the open documents are closed through the saved pointer.
        IDocumentManager::Set(m_documents);
        for (IDocument* document : m_open) {
            m_documents->CloseDocument(document);
        }
    }

    SequenceOutcome Run()
    {
        for (std::size_t n = 0; n < m_specs.size(); ++n) {
            // The remaining descriptors wait for a later step, so that add-ins can also turn up
            // between two loads.
            if (m_specs[n].writtenAtStart) {
                Write(n);
            }
        }
        // Gives 15 to 60 steps, as Below(46) yields 0 to 45.
        const int steps = 15 + m_random.Below(46);
        SequenceOutcome outcome;
        // Stops after the step that first differs, because from then on the two sides may no
        // longer be in the same state. That step is still counted.
        for (int step = 0; step < steps && m_failure.empty(); ++step) {
            Step(step);
            CheckState();
            ++outcome.steps;
        }
        outcome.passed = m_failure.empty();
        outcome.coverage = m_model.Coverage();
        if (!outcome.passed) {
            outcome.failure = m_log + m_failure;
        }
        return outcome;
    }

private:
    void Log(const std::string& line)
    {
        // Logged before the operation runs and flushed when tracing, so if the process dies, the
        // last line printed names the step that was running.
        m_log += line + "\n";
        if (m_trace) {
            std::cout << line << std::endl;
        }
    }

    // Keeps the first mismatch and ignores later ones, which may just follow from it. Both sides
    // must have the same type, hence the casts to int at the calls. C++ does not fix which of two
    // argument calls runs first, so the model's call and the manager's must not depend on each
    // other's effects.
    template <typename T>
    void Expect(const std::string& what, const T& expected, const T& actual)
    {
        if (m_failure.empty() && !(expected == actual)) {
            m_failure = "MISMATCH in " + what + "\n  model:   " + Show(expected) + "\n  manager: " + Show(actual) + "\n";
        }
    }
    static std::string Show(int value) { return std::to_string(value); }
    // A separate overload, so that a bool prints as a word and not as 1 or 0.
    static std::string Show(bool value) { return value ? "true" : "false"; }
    static std::string Show(const std::wstring& value) { return Quoted(value); }
    static std::string Show(const std::vector<std::wstring>& value) { return List(value); }
    static std::string Show(const IdSet& value) { return List(value); }
    static std::string Show(const std::vector<Warning>& value) { return List(value); }

    std::wstring Directory(const std::string& name) const { return m_tree.Path(name); }

    std::wstring AnyId()
    {
        // A small share of unknown ids exercises the not-found answers.
        return m_random.Percent(8) ? UnregisteredId() : m_random.Pick(IdPool());
    }

    // Writes what the plan describes: a module file for the Copy and Junk kinds, then the
    // descriptor. It draws random numbers along the way, so adding or moving a draw changes the
    // rest of the sequence for a given seed.
    void Write(std::size_t n)
    {
        const DescriptorPlan& plan = m_specs[n];
        m_written[n] = true;
        if (plan.module == ModuleKind::Copy) {
            m_tree.CopyModule(plan.compiledId, plan.moduleFile);
        } else if (plan.module == ModuleKind::Junk) {
            m_tree.WriteBytes(plan.moduleFile, "this is not a module\n");
        }
        if (plan.kind == DescriptorKind::Malformed) {
            // Ends inside the Name element with nothing closed, so the text is not well-formed
            // XML.
            m_tree.WriteBytes(plan.file, "<Addin><Id>" + Text(plan.id) + "</Id><Name>");
            return;
        }
        Descriptor descriptor = AddinDescriptor(plan.id, plan.compiledId, plan.loadAtStartUp, plan.intrinsic,
                                                plan.dependencies);
        descriptor.company = plan.company;
        descriptor.name = plan.name;
        descriptor.relativePath = plan.relativePath;
        // Both no Dependencies element and an empty one should mean no dependencies. The draw
        // happens just when the plan has none.
        if (plan.dependencies.empty() && m_random.Percent(30)) {
            descriptor.dependencies = std::vector<std::wstring>();  // an empty Dependencies element
        }
        if (plan.kind == DescriptorKind::TwoAddins) {
            std::string xml = descriptor.ToXml();
            // The second copy starts at the first "<Addin>", so whatever comes before it is not
            // repeated and the file holds two such elements in a row. If the tag were not found,
            // substr would throw.
            m_tree.WriteBytes(plan.file, xml + xml.substr(xml.find("<Addin>")));
        } else if (m_random.Percent(20)) {
            // About a fifth of the valid descriptors are in UTF-16; the model expects the same
            // result for either encoding.
            m_tree.WriteDescriptorUtf16(plan.file, descriptor);
        } else {
            m_tree.WriteDescriptor(plan.file, descriptor);
        }
    }

    void Step(int step)
    {
        const std::string prefix = "step " + std::to_string(step) + ": ";
        // The first step draws below 20 and so is one of the two LoadAddins forms; otherwise many
        // early steps would work on an empty registry. Later the width of each band is its share
        // in percent: 12 to 19 gives 8, 20 to 35 gives 16.
        const int draw = step == 0 ? m_random.Below(20) : m_random.Below(100);
        if (draw < 12) {
            // Two sets with the same texts, because the model and the manager use different set
            // types. Both may stay empty; nothing is read then, but the batch still runs over what
            // is registered.
            IdSet model;
            WStringSet real;
            for (const std::string& name : ConfigDirectories()) {
                if (m_random.Percent(60)) {
                    model.insert(Directory(name));
                    real.insert(Directory(name));
                }
            }
            if (m_random.Percent(10)) {
                model.insert(Directory("c9"));
                real.insert(Directory("c9"));
            }
            Log(prefix + "LoadAddins(" + List(model) + ")");
            Expect("LoadAddins result", m_model.LoadAddins(model), static_cast<int>(m_manager.LoadAddins(real)));
        } else if (draw < 20) {
            std::wstring directory = Directory(m_random.Percent(10) ? "c9" : m_random.Pick(ConfigDirectories()));
            if (m_random.Percent(50)) {
                // The relative form starts from the executable's directory, which is where the
                // model resolves it, so both forms should lead to the same place.
                directory = FilePath::GetRelativePath(directory, ExecutableDirectory());
            }
            Log(prefix + "LoadAddins(" + Quoted(directory) + ")");
            Expect("LoadAddins result", m_model.LoadAddinsFrom(directory),
                   static_cast<int>(m_manager.LoadAddins(directory)));
        } else if (draw < 36) {
            const std::wstring id = AnyId();
            Log(prefix + "LoadAddin(" + Quoted(id) + ")");
            Expect("LoadAddin result", m_model.LoadAddin(id), static_cast<int>(m_manager.LoadAddin(id)));
        } else if (draw < 50) {
            const std::wstring id = AnyId();
            const bool withReason = m_random.Percent(70);
            Log(prefix + "UnLoadAddin(" + Quoted(id) + (withReason ? ", &reason)" : ", null)"));
            std::wstring modelReason = kUntouched;
            std::wstring realReason = kUntouched;
            Expect("UnLoadAddin result", m_model.UnLoadAddin(id, withReason ? &modelReason : nullptr),
                   static_cast<int>(m_manager.UnLoadAddin(id, withReason ? &realReason : nullptr)));
            // Compared even when no reason was asked for; both strings are then still the preset
            // text.
            Expect("UnLoadAddin reason", modelReason, realReason);
        } else if (draw < 55) {
            Log(prefix + "UninitializeAddins()");
            // Neither call returns anything, so differences show up in CheckState, through the
            // recorded entry calls and the warnings.
            m_model.UninitializeAddins();
            m_manager.UninitializeAddins();
        } else if (draw < 61) {
            const std::wstring id = AnyId();
            const bool withReason = m_random.Percent(70);
            Log(prefix + "CanBeUnLoad(" + Quoted(id) + (withReason ? ", &reason)" : ", null)"));
            std::wstring modelReason = kUntouched;
            std::wstring realReason = kUntouched;
            Expect("CanBeUnLoad result", m_model.CanBeUnLoad(id, withReason ? &modelReason : nullptr),
                   m_manager.CanBeUnLoad(id, withReason ? &realReason : nullptr));
            Expect("CanBeUnLoad reason", modelReason, realReason);
        } else if (draw < 67) {
            const int k = m_random.Below(kHandlers);
            if (!m_handlers[k]) {
                // Created on first use and kept in the slot of its number, so the event sees the
                // same object for the same k until that object is destroyed.
                m_handlers[k] = std::make_unique<ProbeHandler>(k);
            }
            Log(prefix + "AddHandler(h" + std::to_string(k) + ")");
            Expect("AddHandler result", m_model.AddHandler(k), m_event->AddHandler(m_handlers[k].get()));
        } else if (draw < 71) {
            const int k = m_random.Below(kHandlers);
            if (!m_handlers[k]) {
                // The handler may never have been added, which checks that removing an unknown one
                // answers false.
                m_handlers[k] = std::make_unique<ProbeHandler>(k);
            }
            Log(prefix + "RemoveHandler(h" + std::to_string(k) + ")");
            Expect("RemoveHandler result", m_model.RemoveHandler(k), m_event->RemoveHandler(m_handlers[k].get()));
        } else if (draw < 73) {
            const int k = m_random.Below(kHandlers);
            Log(prefix + "destroy handler h" + std::to_string(k) + " without removing it");
            // The event may still list this handler and must not call it any more. A later step
            // can make a new object with the same number, which the model accepts because its old
            // entry is dead. An empty slot is left as it is.
            m_handlers[k].reset();
            m_model.DestroyHandler(k);
        } else if (draw < 78) {
            Log(prefix + "open a document");
            // Goes through the saved pointer, so documents can be opened and closed even while
            // IDocumentManager::Get gives null.
            m_open.push_back(m_documents->OpenDocument(L"document " + std::to_wstring(step)));
            m_model.OpenDocument();
        } else if (draw < 82) {
            if (m_open.empty()) {
                Log(prefix + "(no document to close)");
                // Returning early still leaves the step counted and followed by CheckState.
                return;
            }
            const std::size_t index = static_cast<std::size_t>(m_random.Below(static_cast<int>(m_open.size())));
            Log(prefix + "close a document");
            m_documents->CloseDocument(m_open[index]);
            m_open.erase(m_open.begin() + static_cast<std::ptrdiff_t>(index));
            m_model.CloseDocument();
        } else if (draw < 84) {
            // Holds the state after this step: true when the manager is away now and is about to
            // come back.
            const bool present = IDocumentManager::Get() == nullptr;
            Log(prefix + (present ? "give the document manager back" : "take the document manager away"));
            IDocumentManager::Set(present ? m_documents : nullptr);
            m_model.SetDocumentManager(present);
        } else if (draw < 88) {
            const bool null = m_random.Percent(25);
            const std::wstring id = null ? std::wstring() : AnyId();
            Log(prefix + "add a class schema " + (null ? std::string("(null entry)") : "of " + Quoted(id)));
            const NdbClassSchema* entry = nullptr;
            if (!null) {
                // Each schema is its own heap object, so its address stays valid when the vector
                // grows. An object whose entry is removed stays here until the end of the run.
                m_schemas.push_back(std::make_unique<NdbClassSchema>(id, L"Schema"));
                entry = m_schemas.back().get();
            }
            m_schemaLibrary->AddClassSchema(entry);
            m_schemaEntries.push_back(entry);
            m_model.AddSchema(null ? std::nullopt : std::optional<std::wstring>(id));
        } else if (draw < 90) {
            if (m_schemaEntries.empty()) {
                Log(prefix + "(no class schema to remove)");
                return;
            }
            // The library removes the first entry equal to the pointer: for a null one, the first null.
            const NdbClassSchema* entry = m_random.Pick(m_schemaEntries);
            // Finds the position the library will remove, so that the model drops the same one.
            // With entries null, p, null, picking the last still gives index 0. The loop ends
            // because the entry was picked from this list.
            std::size_t index = 0;
            while (m_schemaEntries[index] != entry) {
                ++index;
            }
            Log(prefix + "remove class schema entry " + std::to_string(index));
            m_schemaLibrary->RemoveClassSchema(entry);
            m_schemaEntries.erase(m_schemaEntries.begin() + static_cast<std::ptrdiff_t>(index));
            m_model.RemoveSchema(index);
        } else if (draw < 95 && m_random.Percent(20)) {
            // A link to nothing in a configuration directory, under a descriptor's name or not;
            // where the system makes no links (Wine), nothing is there and nothing is said.
            const std::string name = std::string("gone") + std::to_string(step) + (m_random.Percent(50) ? ".addin" : "");
            const std::string directory = m_random.Pick(ConfigDirectories());
            Log(prefix + "link " + directory + "/" + name + " to nothing");
            std::error_code error;
            // The error_code forms do not throw, and a failure is deliberately not looked at. The
            // step number in the name keeps it from clashing with an earlier link.
            std::filesystem::create_directories(Native(Directory(directory)), error);
            std::filesystem::create_symlink(Native(Directory(directory)) / "nowhere",
                                            Native(Directory(directory)) / name, error);
        } else if (draw < 95) {
            // This branch gets the remaining four fifths of draws 90 to 94. A descriptor written
            // here has no effect until a later load reads its directory.
            std::vector<std::size_t> later;
            for (std::size_t n = 0; n < m_specs.size(); ++n) {
                if (!m_written[n]) {
                    later.push_back(n);
                }
            }
            if (later.empty()) {
                Log(prefix + "(every descriptor written)");
                return;
            }
            const std::size_t n = m_random.Pick(later);
            Log(prefix + "write " + m_specs[n].file);
            Write(n);
        } else if (draw < 98) {
            std::vector<std::size_t> copies;
            for (std::size_t n = 0; n < m_specs.size(); ++n) {
                // Just copies already written qualify, since other kinds have no module file of
                // their own that could be copied back.
                if (m_written[n] && m_specs[n].module == ModuleKind::Copy) {
                    copies.push_back(n);
                }
            }
            if (copies.empty()) {
                Log(prefix + "(no module copy)");
                return;
            }
            const DescriptorPlan& plan = m_specs[m_random.Pick(copies)];
            const std::filesystem::path file = Native(m_tree.Path(plan.moduleFile));
            std::error_code error;
            // Toggles the file: deleted if present, restored if not. The model is not told,
            // because it asks the file system itself whenever it needs to know whether a module
            // exists.
            if (std::filesystem::exists(file, error)) {
                // Windows keeps a loaded module's file: then the removal fails, and the model sees it.
                Log(prefix + "delete " + plan.moduleFile);
                std::filesystem::remove(file, error);
            } else {
                Log(prefix + "put " + plan.moduleFile + " back");
                m_tree.CopyModule(plan.compiledId, plan.moduleFile);
            }
        } else if (draw < 99) {
            // Covers spaces at both ends, spaces alone, the default name and an inner space, which
            // must survive: " a b " becomes "a b".
            static const std::vector<std::wstring> texts{L"  cfg ", L"   ", L"plugin_config", L" a b ", L"x"};
            const std::wstring text = m_random.Pick(texts);
            Log(prefix + "SetAddinConfigDirectory(" + Quoted(text) + ")");
            Expect("SetAddinConfigDirectory result", m_model.SetAddinConfigDirectory(text),
                   m_manager.SetAddinConfigDirectory(text));
        } else {
            // Checks that the texts are kept as given: "x" and "X" are two entries, and " y" keeps
            // its space.
            static const std::vector<std::wstring> texts{L"x", L"X", L" y", L"x/z", L""};
            IdSet model;
            WStringSet real;
            // Adds no, one or two texts, and an empty set is a valid call.
            for (int i = m_random.Below(3); i > 0; --i) {
                // A real configuration directory now and then, for the batch an entry point runs.
                const std::wstring text = m_random.Percent(40) ? Directory(m_random.Pick(ConfigDirectories()))
                                                               : m_random.Pick(texts);
                model.insert(text);
                real.insert(text);
            }
            Log(prefix + "AddExternalAddinConfigDirectories(" + List(model) + ")");
            Expect("AddExternalAddinConfigDirectories result", m_model.AddExternalAddinConfigDirectories(model),
                   m_manager.AddExternalAddinConfigDirectories(real));
        }
    }

    void CheckState()
    {
        // Taking empties the model's list and ClearRecords the other one, so each step is compared
        // by itself. The order of the lines counts as well.
        Expect("entry calls and events", m_model.TakeRecords(), Records());
        ClearRecords();
        Expect("warnings", m_model.TakeWarnings(), m_warnings.Manager());
        m_warnings.Clear();
        // Checked between operations, when each change made for a load should have been undone.
        // The model's own path is held to the same rule.
        Expect("search path", m_initialPath, CurrentSearchPath());
        Expect("search path of the model", m_initialPath, m_model.SearchPath());

        std::vector<std::wstring> ids;
        // The registry is sorted by UTF-16 code units, and since lists are compared, the manager
        // has to return its ids in that order too.
        for (const auto& entry : m_model.Registry()) {
            ids.push_back(entry.first);
        }
        Expect("GetAllAddinIds", ids, m_manager.GetAllAddinIds());

        std::vector<std::wstring> queried = IdPool();
        // An id that is not registered is asked as well, so the negative answers are checked after
        // each step.
        queried.push_back(UnregisteredId());
        for (const std::wstring& id : queried) {
            const std::string of = "(" + Quoted(id) + ")";
            const auto found = m_model.Registry().find(id);
            const ModelRecord* record = found == m_model.Registry().end() ? nullptr : &found->second;
            Expect("IsAddinLoaded" + of, m_model.IsLoaded(id), m_manager.IsAddinLoaded(id));
            // Expected to match IsAddinLoaded even after UninitializeAddins, because the model
            // leaves the loaded set unchanged there.
            Expect("IsAddinInitialized" + of, m_model.IsLoaded(id), m_manager.IsAddinInitialized(id));
            Expect("IsIntrinsicAddin" + of, record != nullptr && record->intrinsic, m_manager.IsIntrinsicAddin(id));
            Expect("IsLoadAtStartUpAddin" + of, record != nullptr && record->loadAtStartUp,
                   m_manager.IsLoadAtStartUpAddin(id));
            // Handles the four queries that share one signature. For an unknown id the query has
            // to answer false and leave the output alone, so the expected text passed in, empty in
            // that case, is not used.
            const auto text = [&](const char* what, bool (AddinManager::*query)(const std::wstring&, std::wstring&) const,
                                  const std::wstring& expected) {
                std::wstring actual = kUntouched;
                const bool answered = (m_manager.*query)(id, actual);
                Expect(what + of, record != nullptr, answered);
                Expect(what + of + " output", record != nullptr ? expected : kUntouched, actual);
            };
            text("GetAddinName", &AddinManager::GetAddinName, record ? record->name : L"");
            text("GetAddinCompany", &AddinManager::GetAddinCompany, record ? record->company : L"");
            text("GetAddinModulePath", &AddinManager::GetAddinModulePath, record ? record->modulePath : L"");
            // The expected relative path is worked out from the stored absolute one, whichever
            // base directory the module was found under.
            text("GetAddinRelativeModulePath", &AddinManager::GetAddinRelativeModulePath,
                 record ? FilePath::GetRelativePath(record->modulePath, ExecutableDirectory()) : L"");
        }

        Expect("GetAddinConfigDirectory", m_model.ConfigDirectory(), m_manager.GetAddinConfigDirectory());
        const WStringSet external = m_manager.GetExternalAddinConfigDirectories();
        Expect("GetExternalAddinConfigDirectories", m_model.ExternalDirectories(),
               IdSet(external.begin(), external.end()));
        // The pointer taken at construction must stay valid for the whole run, since handlers are
        // added and removed through it.
        Expect("GetAddinEvent is the same event", true, m_manager.GetAddinEvent() == m_event);
        Expect("the event's sender", true, m_event->GetSender() == IAddinManager::Get());
        Expect("the event's name", std::wstring(L"AddinEventOfAddinManager"), m_event->GetEventName());
    }

    // The order of these members matters, as they are initialised in this order whatever the
    // constructor's list says. The random source has to come before the specs drawn from it, and
    // the specs before the model, which keeps pointers into them.
    bool m_trace;
    Random m_random;
    TempTree m_tree;
    WarningCapture m_warnings;
    AddinManager& m_manager;
    std::vector<DescriptorPlan> m_specs;
    // Says for each descriptor whether its file exists yet; the index is the same as in m_specs.
    std::vector<bool> m_written;
    ReferenceModel m_model;
    std::wstring m_initialPath;
    IAddinEvent* m_event;
    std::unique_ptr<ProbeHandler> m_handlers[kHandlers];
    IDocumentManager* m_documents;  // the built-in manager, kept while Get gives null
    std::vector<IDocument*> m_open;
    NdbClassSchemaLibraryOfCode* m_schemaLibrary;
    std::vector<std::unique_ptr<NdbClassSchema>> m_schemas;
    std::vector<const NdbClassSchema*> m_schemaEntries;  // as the library holds them
    std::string m_log;
    std::string m_failure;
};

}  // namespace

SequenceOutcome RunSequence(std::uint64_t seed, bool trace)
{
    // The temporary Runner is destroyed at the end of this statement, so its schemas and documents
    // are cleaned up before the caller goes on.
    return Runner(seed, trace).Run();
}

}  // namespace zant::test::model
