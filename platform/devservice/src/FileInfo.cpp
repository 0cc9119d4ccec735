// File information read with one status query.
#include "zant/platform/FileInfo.h"

#include "zant/os/OsLayer.h"

namespace zant {

FileInfo::FileInfo(const std::wstring& path) : m_kind(Kind::None)
{
    try {
        // The OS layer's query, without building a std::filesystem::path (which splits the path
        // into components on the heap): the manager asks once per descriptor and per load.
        switch (os::QueryPathKind(path)) {
        case os::PathKind::None: m_kind = Kind::None; break;
        case os::PathKind::File: m_kind = Kind::File; break;
        case os::PathKind::Directory: m_kind = Kind::Directory; break;
        case os::PathKind::Other: m_kind = Kind::Other; break;
        }
    } catch (...) {
        m_kind = Kind::None;
    }
}

}  // namespace zant
