// What a diagnostics observer hears: each warning and refusal as a record attributed to the step,
// batch or discovery under way, the cause of each step's end, and each descriptor's outcome.
#include "LoadObserver.h"

#include "ObserverFrames.h"
#include "Warnings.h"

#include <cstring>
#include <utility>

namespace zant::detail {
namespace {

// The warnings of an observer that threw, by the scope it was called in.
warnings::Warning ObserverThrewIn(const ObserverState& state, const ScopeEntry* innermost)
{
    using warnings::Warning;
    if (innermost == nullptr) {
        return Warning::ObserverThrew;
    }
    switch (innermost->kind) {
    case AddinRecordScope::Load: return Warning::LoadObserverThrew;
    case AddinRecordScope::Unload:
        return state.frames->unload[innermost->frame].step.kind == AddinUnloadKind::UnLoad
                   ? Warning::UnloadObserverThrew
                   : Warning::UninitializeObserverThrew;
    case AddinRecordScope::Batch: return Warning::BatchObserverThrew;
    case AddinRecordScope::Discovery: return Warning::DiscoveryObserverThrew;
    case AddinRecordScope::None: break;
    }
    return Warning::ObserverThrew;
}

// The innermost scope entry, if any.
ScopeEntry* Innermost(ObserverState& state)
{
    return state.frames == nullptr || state.frames->scopes.empty() ? nullptr : &state.frames->scopes.back();
}

// The warning that a diagnostics callback threw, made quietly: its record is kept with its step
// but not handed to the observer again.
void WarnObserverThrew(ObserverState& state, warnings::Warning warning, const char* function, const wchar_t* callback)
{
    struct Quiet {
        bool& quiet;
        bool was;
        ~Quiet() { quiet = was; }
    } const restore{state.quiet, state.quiet};
    state.quiet = true;
    try {
        if (warning == warnings::Warning::ObserverThrew) {
            Warn(warning, function, {callback});
        } else {
            Warn(warning, {callback});
        }
    } catch (...) {
        if (IsForeignException()) {
            throw;
        }
        // A warning handler that throws meanwhile: nothing more can be reported.
    }
}

// Calls the diagnostics observer attached now, if any; what it throws is warned about once, with
// the warning of the scope it was called in (what the call itself does, a load say, is heard as
// ever). `defer`: the warning waits until the warning being heard has reached the debug message
// service (ObserverShown). A forced unwind passes untouched.
template <typename Call>
void TellDiagnostics(ObserverState& state, const wchar_t* callback, const char* operation, bool defer, Call&& call)
{
    IAddinDiagnosticsObserver* observer = state.diagnostics;
    if (observer == nullptr) {
        return;
    }
    const warnings::Warning warning = ObserverThrewIn(state, Innermost(state));
    const HeldClock held(state);
    try {
        call(*observer);
    } catch (...) {
        if (IsForeignException()) {
            throw;
        }
        if (defer) {
            state.pendingThrow = {true, warning, operation};
        } else {
            WarnObserverThrew(state, warning, operation, callback);
        }
    }
}

// Whether a row belongs to the host's observer rather than to an add-in.
bool AboutTheObserver(warnings::Warning warning)
{
    using warnings::Warning;
    switch (warning) {
    case Warning::BatchObserverThrew:
    case Warning::LoadObserverThrew:
    case Warning::UnloadObserverThrew:
    case Warning::UninitializeObserverThrew:
    case Warning::DiscoveryObserverThrew:
    case Warning::ObserverThrew: return true;
    default: return false;
    }
}

bool SameText(const char* a, const char* b)
{
    return std::strcmp(a, b) == 0;
}

bool OwnFailure(AddinLoadCause cause)
{
    return cause != AddinLoadCause::None && cause != AddinLoadCause::DependencyFailed &&
           cause != AddinLoadCause::DependencyMissing && cause != AddinLoadCause::DependencyCycle;
}

}  // namespace

void RecordWarning(ObserverState& state, const IssuedWarning& issued, const char* operation)
{
    AddinWarningRecord record = MakeRecord(issued);
    ScopeEntry* innermost = Innermost(state);
    std::vector<AddinWarningRecord>* keep = nullptr;
    if (innermost != nullptr) {
        record.scope = innermost->kind;
        // The step a record belongs to is the innermost one heard, discovery or not.
        const std::vector<ScopeEntry>& scopes = state.frames->scopes;
        for (std::size_t i = scopes.size(); i-- > 0;) {
            if (scopes[i].kind != AddinRecordScope::Discovery) {
                record.step = scopes[i].serial;
                break;
            }
        }
        const char* function = issued.row.function;
        const bool aboutTheStep = !record.hasAddin && !AboutTheObserver(issued.row.warning);
        switch (innermost->kind) {
        case AddinRecordScope::Load: {
            LoadFrame& frame = state.frames->load[innermost->frame];
            // A warning of the load itself (a module missing, an entry point missing) is about its add-in.
            if (aboutTheStep && SameText(function, kLoadAddin)) {
                record.hasAddin = true;
                record.addinId = frame.step.id;
            }
            keep = &frame.outcome.records;
            break;
        }
        case AddinRecordScope::Unload: {
            UnloadFrame& frame = state.frames->unload[innermost->frame];
            if (aboutTheStep && (SameText(function, kUnLoadAddin) || SameText(function, kUninitializeAddinImp))) {
                record.hasAddin = true;
                record.addinId = frame.step.id;
            }
            keep = &frame.step.records;
            break;
        }
        case AddinRecordScope::Batch: keep = &innermost->batch->records; break;
        case AddinRecordScope::Discovery: {
            DiscoveryScope& discovery = *innermost->discovery;
            record.directory = discovery.directory;
            record.descriptor = discovery.descriptor;
            if (!discovery.descriptor.empty()) {
                keep = &discovery.records;
            }
            break;
        }
        case AddinRecordScope::None: break;
        }
    }
    if (state.quiet) {
        // The warning that the observer's own call threw: kept with its step, not told to it.
        if (keep != nullptr) {
            keep->push_back(std::move(record));
        }
        return;
    }
    if (keep != nullptr) {
        keep->push_back(record);
    }
    TellDiagnostics(state, L"OnWarning", operation, true, [&](IAddinDiagnosticsObserver& observer) {
        observer.OnWarning(record);
    });
}

void ObserverShown(ObserverState& state)
{
    const ObserverState::PendingThrow pending = state.pendingThrow;
    state.pendingThrow = ObserverState::PendingThrow();
    WarnObserverThrew(state, pending.warning, pending.function, L"OnWarning");
}

void NoteLoadCauseOf(ObserverState& state, const std::wstring& id, AddinLoadCause cause, std::wstring_view detail,
                     const std::wstring* dependency)
{
    ScopeEntry* innermost = Innermost(state);
    if (innermost == nullptr || innermost->kind != AddinRecordScope::Load) {
        return;
    }
    LoadFrame& frame = state.frames->load[innermost->frame];
    AddinLoadOutcome& outcome = frame.outcome;
    if (frame.step.id != id || OwnFailure(outcome.cause) || (!OwnFailure(cause) && outcome.cause != AddinLoadCause::None)) {
        return;  // the first failure of its own stands; of the dependencies', the first
    }
    outcome.cause = cause;
    outcome.detail.assign(detail.begin(), detail.end());
    if (dependency != nullptr) {
        outcome.dependency = *dependency;
    } else {
        outcome.dependency.clear();
    }
}

void NoteUnloadCauseOf(ObserverState& state, const std::wstring& id, AddinUnloadCause cause, std::wstring_view detail)
{
    ScopeEntry* innermost = Innermost(state);
    if (innermost == nullptr || innermost->kind != AddinRecordScope::Unload) {
        return;
    }
    AddinUnloadStep& step = state.frames->unload[innermost->frame].step;
    if (step.id != id || step.cause != AddinUnloadCause::None) {
        return;
    }
    step.cause = cause;
    step.detail.assign(detail.begin(), detail.end());
}

DiscoveryScope::DiscoveryScope(ObserverState& state, const std::wstring& walked)
    : directory(walked), m_state(state), m_active(state.Recording())
{
    if (m_active) {
        ScopeEntry entry;
        entry.kind = AddinRecordScope::Discovery;
        entry.discovery = this;
        FramesOf(m_state).scopes.push_back(entry);
    }
}

DiscoveryScope::~DiscoveryScope()
{
    if (m_active) {
        PopScope(m_state, AddinRecordScope::Discovery, -1, this);
    }
}

void DiscoveryScope::Visiting(const std::wstring& path)
{
    descriptor = path;
    records.clear();
}

void DiscoveryScope::Visited(AddinDescriptorOutcome& outcome)
{
    outcome.directory = directory;
    outcome.records = std::move(records);
    records.clear();
    descriptor.clear();
    // Told while the discovery is the innermost scope, so that what the observer's call does is
    // discovery's (warning 761 when it throws).
    if (m_state.Recording()) {
        TellDiagnostics(m_state, L"OnDescriptorRead", kReadAddins, false, [&](IAddinDiagnosticsObserver& observer) {
            observer.OnDescriptorRead(outcome);
        });
    }
}

}  // namespace zant::detail
