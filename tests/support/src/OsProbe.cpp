// The part of the tests' OS probe that the OS layer's child processes carry on every system.
#include "zant/test/OsProbe.h"

namespace zant::test {

int RunInChildProcess(const std::function<int()>& body)
{
    if (!os::CanStartBody()) {
        return -2;
    }
    os::ChildProcess child = os::StartBody([&body] {
        int code = 126;
        try {
            code = body();
        } catch (...) {
        }
        return code;
    });
    const os::ProcessEnd end = *os::WaitProcess(child);
    return end.way == os::ProcessEnd::Way::Exited ? end.code : -1;
}

}  // namespace zant::test
