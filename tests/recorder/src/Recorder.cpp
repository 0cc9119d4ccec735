// The shared record of what test add-ins did.
#include "zant/test/Recorder.h"

#include "zant/os/Environment.h"

namespace zant::test {
namespace {

std::vector<std::wstring>& Lines()
{
    static std::vector<std::wstring> lines;
    return lines;
}

}  // namespace

void Record(const std::wstring& line)
{
    Lines().push_back(line);
}

std::vector<std::wstring> Records()
{
    return Lines();
}

void ClearRecords()
{
    Lines().clear();
}

std::wstring CurrentSearchPath()
{
    return os::ReadEnvironmentVariable(os::PathVariableName());
}

}  // namespace zant::test
