// One test add-in, compiled into many modules: the id and the behaviour come from definitions.
//   ZANT_TEST_ADDIN_ID               the id it records under (required)
//   ZANT_TEST_ADDIN_NO_INITIALIZE    omit the InitializeAddin export
//   ZANT_TEST_ADDIN_NO_UNINITIALIZE  omit the UnInitializeAddin export
//   ZANT_TEST_ADDIN_RECORD_PATH      record the search path inside InitializeAddin
//   ZANT_TEST_ADDIN_RECORD_CHECK     record the upgrade manager's check count and flag inside InitializeAddin
//   ZANT_TEST_ADDIN_SCHEMA           define a class schema while the module is in the process
//   ZANT_TEST_ADDIN_LISTENER         add an event handler in InitializeAddin that records every event
//   ZANT_TEST_ADDIN_STAMP_UNLOAD     with the listener, kept until the module dies: on its own unload
//                                    it leaves a value of a type of this module in the arguments' holder
//   ZANT_TEST_ADDIN_REENTER_LOAD     InitializeAddin loads its own add-in again
//   ZANT_TEST_ADDIN_REENTER_UNLOAD   UnInitializeAddin unloads its own add-in again
//   ZANT_TEST_ADDIN_LOAD_OTHER       InitializeAddin loads the add-in of that id
//   ZANT_TEST_ADDIN_THROW_INITIALIZE    InitializeAddin throws std::runtime_error the first time it runs
//   ZANT_TEST_ADDIN_THROW_UNINITIALIZE  UnInitializeAddin throws std::runtime_error the first time it runs
//   ZANT_TEST_ADDIN_THROW_OTHER_INITIALIZE    InitializeAddin throws an int (no std::exception), every time
//   ZANT_TEST_ADDIN_THROW_OTHER_UNINITIALIZE  UnInitializeAddin throws an int (no std::exception), every time
//   ZANT_TEST_ADDIN_BATCH            InitializeAddin runs LoadAddins on the external configuration directories
//   ZANT_TEST_ADDIN_UNINITIALIZE_ALL  UnInitializeAddin calls UninitializeAddins
//   ZANT_TEST_ADDIN_ABORT_ON_LOAD    calls abort() in its static initialisation, while the module loads
//   ZANT_TEST_ADDIN_ABORT_INITIALIZE    InitializeAddin calls abort()
//   ZANT_TEST_ADDIN_ABORT_UNINITIALIZE  UnInitializeAddin calls abort()
//   ZANT_TEST_ADDIN_HANG_INITIALIZE  InitializeAddin creates the file named by ZANT_TEST_MARKER, which
//                                    holds its process id, then sleeps for a minute (a test kills
//                                    the process meanwhile)
//   ZANT_TEST_ADDIN_HANG_UNINITIALIZE  the same in UnInitializeAddin
//   ZANT_TEST_ADDIN_WAIT_INITIALIZE  InitializeAddin creates the file named by ZANT_TEST_MARKER, then
//                                    returns once the test has removed it (a minute at most)
//   ZANT_TEST_ADDIN_ABORT_ON_FREE    a static destructor calls abort(), while the module is freed
//   ZANT_TEST_ADDIN_USES_ABSENT      needs a library the loader cannot find
//   ZANT_TEST_ADDIN_USES_NEEDS_ABSENT  needs a library that needs one the loader cannot find
//   ZANT_TEST_ADDIN_UNRESOLVED       needs a symbol nothing defines
//   ZANT_TEST_ADDIN_USES_HOST_ONLY   needs the symbol of the host's library ZantTestHostOnly (on
//                                    Linux without linking it: found in the host's process)
//   ZANT_TEST_ADDIN_USES_HELPER      records which copy of the library "helper" it was given
//   ZANT_TEST_ADDIN_THROW_STATIC     a static constructor throws while the module is loaded
//   ZANT_TEST_ADDIN_EXIT_INITIALIZE  InitializeAddin ends the process with std::exit(3)
//   ZANT_TEST_ADDIN_CRASH_INITIALIZE InitializeAddin crashes the process (a write through null)
//   ZANT_TEST_ADDIN_PRINT_INITIALIZE InitializeAddin prints a line to standard output
//   ZANT_TEST_ADDIN_LOG_THREAD       InitializeAddin starts a thread that prints a line to standard
//                                    output every 20 microseconds until the process ends
//   ZANT_TEST_ADDIN_FORK_INITIALIZE  InitializeAddin forks (POSIX): both processes go on
//   ZANT_TEST_ADDIN_CLOSE_STDOUT     InitializeAddin closes standard output (descriptor 1)
//   ZANT_TEST_ADDIN_RECORD_STATIC    records "static" in its static initialisation, while the module loads
//   ZANT_TEST_ADDIN_END_THREAD       InitializeAddin and UnInitializeAddin end their thread when the
//                                    test asked for it (zant::test::RequestThreadEnd), once
#include "zant/addin/AddinEntry.h"
#include "zant/addin/AddinEvent.h"
#include "zant/addin/AddinEventArgs.h"
#include "zant/addin/IAddinManager.h"
#include "zant/common/Export.h"
#include "zant/platform/NdbClassSchema.h"
#include "zant/platform/NdbClassSchemaLibraryOfCode.h"
#include "zant/platform/NdbUpgradeManager.h"
#include "zant/test/Recorder.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

#ifndef ZANT_TEST_ADDIN_ID
#error "ZANT_TEST_ADDIN_ID names the add-in"
#endif

#define ZANT_WIDEN_(text) L##text
#define ZANT_WIDEN(text) ZANT_WIDEN_(text)

#ifdef ZANT_TEST_ADDIN_USES_ABSENT
extern "C" ZANT_IMPORT int ZantTestAbsentValue();
#endif
#ifdef ZANT_TEST_ADDIN_USES_NEEDS_ABSENT
extern "C" ZANT_IMPORT int ZantTestNeedsAbsentValue();
#endif
#ifdef ZANT_TEST_ADDIN_UNRESOLVED
extern "C" int ZantTestNowhereDefined();
#endif
#ifdef ZANT_TEST_ADDIN_USES_HOST_ONLY
extern "C" ZANT_IMPORT int ZantTestHostOnlyValue();
#endif
#ifdef ZANT_TEST_ADDIN_USES_HELPER
extern "C" ZANT_IMPORT const wchar_t* ZantTestHelperWhich();
#endif

namespace {

const std::wstring kId = ZANT_WIDEN(ZANT_TEST_ADDIN_ID);

void Record(const std::wstring& what)
{
    zant::test::Record(what + L":" + kId);
}

// True on the first call only: the module stays in the process between attempts, so a retry
// sees the add-in behave.
[[maybe_unused]] bool FirstCall(int& calls)
{
    return calls++ == 0;
}

[[maybe_unused]] std::wstring ResultText(zant::AddinResult result)
{
    return std::to_wstring(static_cast<int>(result));
}

// Tells a test that the add-in got here, and in which process: the file named by
// ZANT_TEST_MARKER appears at once with this process's id in it.
[[maybe_unused]] void WriteMarker()
{
    if (const char* marker = std::getenv("ZANT_TEST_MARKER")) {
#ifdef _WIN32
        const int pid = _getpid();
#else
        const int pid = static_cast<int>(getpid());
#endif
        const std::string part = std::string(marker) + ".part";
        std::ofstream(part) << pid << "\n";
        std::rename(part.c_str(), marker);
    }
}

#ifdef ZANT_TEST_ADDIN_LISTENER
// Lives in this module: when the module is freed it dies, and the event must forget it.
class Listener final : public zant::IAddinEventHandler {
public:
    void On(zant::IAddinEventArgs* args) override
    {
        // The holder was made in another module: any_cast decides by the type's hash.
        const std::wstring* id = zant::any_cast<std::wstring>(&args->GetData());
        const bool sameEvent = args->GetEvent() == zant::IAddinManager::Get()->GetAddinEvent();
        Record(L"event " + std::to_wstring(static_cast<int>(args->GetEventType())) + L" " +
               (id == nullptr ? std::wstring(L"<no id>") : *id) + (sameEvent ? L"" : L" <other event>"));
#ifdef ZANT_TEST_ADDIN_STAMP_UNLOAD
        if (args->GetEventType() == zant::AddinUnloading && id != nullptr && *id == kId) {
            // The holder's code for this type lives in this module, which is about to be freed.
            args->GetData() = Stamp{kId};
        }
#endif
    }

private:
    struct Stamp {
        std::wstring id;
    };
};
Listener listener;
#endif

#ifdef ZANT_TEST_ADDIN_SCHEMA
// Defined while the module is in the process, as a database add-in's static tables would be.
struct Schema {
    zant::NdbClassSchema schema{kId, L"TestSchema"};
    Schema()
    {
        if (auto* library = zant::NdbClassSchemaLibraryOfCode::GetInstance()) {
            library->AddClassSchema(&schema);
        }
    }
    ~Schema()
    {
        if (auto* library = zant::NdbClassSchemaLibraryOfCode::GetInstance()) {
            library->RemoveClassSchema(&schema);
        }
    }
};
Schema schema;
#endif

#ifdef ZANT_TEST_ADDIN_THROW_STATIC
// The exception leaves the module's start-up: the loader is left to report it.
struct Thrower {
    Thrower() { throw std::runtime_error("static constructor of " ZANT_TEST_ADDIN_ID); }
};
Thrower thrower;
#endif

#ifdef ZANT_TEST_ADDIN_ABORT_ON_FREE
// Runs while the system loader unmaps the module (or at the process's end, were it never freed).
struct AbortOnFree {
    ~AbortOnFree() { std::abort(); }
};
AbortOnFree abortOnFree;
#endif

#ifdef ZANT_TEST_ADDIN_RECORD_STATIC
// Runs while the system loader maps the module: the record proves that the loader had it.
struct RecordOnLoad {
    RecordOnLoad() { Record(L"static"); }
};
RecordOnLoad recordOnLoad;
#endif

#ifdef ZANT_TEST_ADDIN_ABORT_ON_LOAD
// Runs while the system loader maps the module, before the manager looks for an entry point.
struct AbortOnLoad {
    AbortOnLoad() { std::abort(); }
};
AbortOnLoad abortOnLoad;
#endif

}  // namespace

#ifndef ZANT_TEST_ADDIN_NO_INITIALIZE
ZANT_ADDIN_API void InitializeAddin()
{
    Record(L"init");
#ifdef ZANT_TEST_ADDIN_END_THREAD
    zant::test::EndThreadIfAsked();
#endif
#ifdef ZANT_TEST_ADDIN_ABORT_INITIALIZE
    std::abort();
#endif
#ifdef ZANT_TEST_ADDIN_HANG_INITIALIZE
    WriteMarker();
    std::this_thread::sleep_for(std::chrono::seconds(60));
#endif
#ifdef ZANT_TEST_ADDIN_WAIT_INITIALIZE
    // The test does its part while this entry runs: the marker's removal says it is done.
    if (const char* marker = std::getenv("ZANT_TEST_MARKER")) {
        WriteMarker();
        std::error_code error;
        for (int i = 0; i < 6000 && std::filesystem::exists(marker, error); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
#endif
#ifdef ZANT_TEST_ADDIN_THROW_INITIALIZE
    static int calls = 0;
    if (FirstCall(calls)) {
        throw std::runtime_error("InitializeAddin of " ZANT_TEST_ADDIN_ID);
    }
#endif
#ifdef ZANT_TEST_ADDIN_THROW_OTHER_INITIALIZE
    throw 42;
#endif
#ifdef ZANT_TEST_ADDIN_EXIT_INITIALIZE
    std::exit(3);
#endif
#ifdef ZANT_TEST_ADDIN_CRASH_INITIALIZE
    static int* volatile nowhere = nullptr;
    *nowhere = 1;
#endif
#ifdef ZANT_TEST_ADDIN_PRINT_INITIALIZE
    std::printf("printed by " ZANT_TEST_ADDIN_ID "\n");
    std::fflush(stdout);
#endif
#ifdef ZANT_TEST_ADDIN_LOG_THREAD
    // Without sleeping: a sleep's slack would leave the moments between its lines unwatched.
    std::thread([] {
        for (;;) {
            std::printf("logged by " ZANT_TEST_ADDIN_ID "\n");
            std::fflush(stdout);
            const auto next = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
            while (std::chrono::steady_clock::now() < next) {
                std::this_thread::yield();
            }
        }
    }).detach();
#endif
#if defined(ZANT_TEST_ADDIN_FORK_INITIALIZE) && !defined(_WIN32)
    std::fflush(nullptr);
    const pid_t forked = fork();  // the copy goes on as the child of the run would
    (void)forked;
#endif
#ifdef ZANT_TEST_ADDIN_CLOSE_STDOUT
    std::fflush(stdout);
#ifdef _WIN32
    _close(1);
#else
    close(1);
#endif
#endif
#ifdef ZANT_TEST_ADDIN_USES_ABSENT
    Record(L"absent " + std::to_wstring(ZantTestAbsentValue()));
#endif
#ifdef ZANT_TEST_ADDIN_USES_NEEDS_ABSENT
    Record(L"needs absent " + std::to_wstring(ZantTestNeedsAbsentValue()));
#endif
#ifdef ZANT_TEST_ADDIN_UNRESOLVED
    Record(L"nowhere " + std::to_wstring(ZantTestNowhereDefined()));
#endif
#ifdef ZANT_TEST_ADDIN_USES_HOST_ONLY
    Record(L"host only " + std::to_wstring(ZantTestHostOnlyValue()));
#endif
#ifdef ZANT_TEST_ADDIN_USES_HELPER
    Record(L"helper " + std::wstring(ZantTestHelperWhich()));
#endif
#ifdef ZANT_TEST_ADDIN_RECORD_PATH
    Record(L"path " + zant::test::CurrentSearchPath());
#endif
#ifdef ZANT_TEST_ADDIN_RECORD_CHECK
    const zant::NdbUpgradeManager* upgrade = zant::NdbUpgradeManager::GetInstance();
    Record(L"check " + std::to_wstring(upgrade->GetCheckCount()) + L" " +
           (upgrade->GetLastCheckFlag() ? L"true" : L"false"));
#endif
#ifdef ZANT_TEST_ADDIN_LISTENER
    zant::IAddinManager::Get()->GetAddinEvent()->AddHandler(&listener);
#endif
#ifdef ZANT_TEST_ADDIN_REENTER_LOAD
    Record(L"reload " + ResultText(zant::IAddinManager::Get()->LoadAddin(kId)));
#endif
#ifdef ZANT_TEST_ADDIN_BATCH
    zant::IAddinManager* manager = zant::IAddinManager::Get();
    Record(L"batch " + ResultText(manager->LoadAddins(manager->GetExternalAddinConfigDirectories())));
#endif
#ifdef ZANT_TEST_ADDIN_LOAD_OTHER
    Record(L"load-other " + ResultText(zant::IAddinManager::Get()->LoadAddin(ZANT_WIDEN(ZANT_TEST_ADDIN_LOAD_OTHER))));
#endif
}
#endif

#ifndef ZANT_TEST_ADDIN_NO_UNINITIALIZE
ZANT_ADDIN_API void UnInitializeAddin()
{
    Record(L"uninit");
#ifdef ZANT_TEST_ADDIN_HANG_UNINITIALIZE
    WriteMarker();
    std::this_thread::sleep_for(std::chrono::seconds(60));
#endif
#ifdef ZANT_TEST_ADDIN_END_THREAD
    zant::test::EndThreadIfAsked();
#endif
#ifdef ZANT_TEST_ADDIN_ABORT_UNINITIALIZE
    std::abort();
#endif
#ifdef ZANT_TEST_ADDIN_THROW_UNINITIALIZE
    static int calls = 0;
    if (FirstCall(calls)) {
        throw std::runtime_error("UnInitializeAddin of " ZANT_TEST_ADDIN_ID);
    }
#endif
#ifdef ZANT_TEST_ADDIN_THROW_OTHER_UNINITIALIZE
    throw 42;
#endif
#ifdef ZANT_TEST_ADDIN_UNINITIALIZE_ALL
    zant::IAddinManager::Get()->UninitializeAddins();
#endif
#if defined(ZANT_TEST_ADDIN_LISTENER) && !defined(ZANT_TEST_ADDIN_STAMP_UNLOAD)
    zant::IAddinManager::Get()->GetAddinEvent()->RemoveHandler(&listener);
#endif
#ifdef ZANT_TEST_ADDIN_REENTER_UNLOAD
    std::wstring reason = L"untouched";
    Record(L"reunload " + ResultText(zant::IAddinManager::Get()->UnLoadAddin(kId, &reason)) + L" " + reason);
#endif
}
#endif
