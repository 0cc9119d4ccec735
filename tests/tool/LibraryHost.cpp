// A host whose process holds a library of its own (ZantTestHostOnly) before it loads add-ins:
// runs the batch of the one directory it is given and exits 0 when every registered add-in
// loaded, 1 otherwise. An add-in may take symbols from that library without linking it.
//   LibraryHost DIR
#include "zant/addin/AddinManager.h"
#include "zant/common/Export.h"
#include "zant/os/Process.h"
#include "zant/platform/StringUtil.h"

#include <cstdio>
#include <string>
#include <vector>

extern "C" ZANT_IMPORT int ZantTestHostOnlyValue();

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments = zant::os::ProgramArguments(argc, argv);
    if (arguments.size() != 1 || ZantTestHostOnlyValue() != 7) {
        return 2;
    }
    zant::IAddinManager* manager = zant::AddinManager::GetInstance();
    manager->LoadAddins(zant::StringUtil::ToWString(arguments[0]));
    bool all = true;
    for (const std::wstring& id : manager->GetAllAddinIds()) {
        const bool loaded = manager->IsAddinLoaded(id);
        std::printf("%s %s\n", zant::StringUtil::ToString(id).c_str(), loaded ? "loaded" : "not loaded");
        all = all && loaded;
    }
    manager->UninitializeAddins();
    return all ? 0 : 1;
}
