// What the Win32 backend's listings share with its file functions.
#pragma once

#include "zant/os/OsLayer.h"

#include <string>

namespace zant::os {

/// ReadRegularFile that also gives, when `status` is not null, the status of the open file once
/// its bytes are in.
bool ReadRegularFile(const std::wstring& path, std::string& contents, FileStatus* status);

}  // namespace zant::os
