// Warnings captured through the debug message service, and what each one concerns.
#include "WarningLog.h"

#include "TextEscape.h"

#include "zant/platform/StringUtil.h"

#include <utility>

namespace zant::tool {
namespace {

// The fixed parts of the manager's messages that frame an id or a path.
const std::wstring kIdPrefix = L"ID为";
const std::wstring kCycle = L"存在循环依赖";
const std::wstring kDependencyOf = L"的依赖项";
const std::wstring kDuplicate = L"Addin id重复：";
const std::wstring kAddin = L"插件";
const std::wstring kModuleMissing = L"模块不存在";
const std::wstring kAddinFailed = L"插件加载失败！";
const std::wstring kLoadModule = L"加载模块";
const std::wstring kFailed = L"失败";
const std::wstring kFromDescriptor = L"从Addin配置文件";
const std::wstring kReadFailed = L"中读取Addin信息失败";
const std::wstring kDoesNotExist = L"不存在";

bool EndsWith(const std::wstring& text, const std::wstring& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

WarningLog::WarningLog(std::function<void(const CapturedWarning&)> onWarning) : m_onWarning(std::move(onWarning))
{
    m_previous = DebugMessageMgr::GetDebugMessageMgr()->SetWarnHandler([this](const DebugWarning& warning) {
        m_warnings.push_back({warning, std::chrono::steady_clock::now()});
        if (m_onWarning) {
            m_onWarning(m_warnings.back());
        }
    });
}

WarningLog::~WarningLog()
{
    DebugMessageMgr::GetDebugMessageMgr()->SetWarnHandler(std::move(m_previous));
}

bool IsManagerWarning(const DebugWarning& warning, int line)
{
    return warning.file == "AddinManager" && warning.line == line;
}

std::string DescribeWarning(const DebugWarning& warning)
{
    return warning.file + "(" + std::to_string(warning.line) + ") " + warning.function + ": " +
           EscapedUtf8(warning.message);
}

std::wstring Between(const std::wstring& message, const std::wstring& prefix, const std::wstring& suffix)
{
    if (message.size() < prefix.size() + suffix.size() || message.compare(0, prefix.size(), prefix) != 0 ||
        !EndsWith(message, suffix)) {
        return std::wstring();
    }
    return message.substr(prefix.size(), message.size() - prefix.size() - suffix.size());
}

std::wstring WarningAddinId(const DebugWarning& warning)
{
    if (warning.file != "AddinManager") {
        return std::wstring();
    }
    const std::wstring& message = warning.message;
    switch (warning.line) {
    case 169: return Between(message, kIdPrefix, kCycle);
    case 173: {
        const std::wstring inner = Between(message, kIdPrefix, kDoesNotExist);
        const std::size_t split = inner.find(kDependencyOf);
        return split == std::wstring::npos ? std::wstring() : inner.substr(0, split);
    }
    case 386: return message.compare(0, kDuplicate.size(), kDuplicate) == 0 ? message.substr(kDuplicate.size()) : L"";
    default: break;
    }
    // "插件<id>..." warnings of loading and unloading: the id runs up to the first of the
    // fixed phrases that follow it.
    if (message.compare(0, kAddin.size(), kAddin) == 0 && warning.line != 421 && warning.line != 475 &&
        warning.line != 434 && warning.line != 488) {
        const std::wstring rest = message.substr(kAddin.size());
        for (const std::wstring& phrase : {std::wstring(L"正在"), std::wstring(L"中没有找到函数"), std::wstring(L"的")}) {
            const std::size_t at = rest.find(phrase);
            if (at != std::wstring::npos) {
                return rest.substr(0, at);
            }
        }
    }
    const std::wstring handle = Between(message, L"没有找到插件", L"的句柄，是否没有加载？");
    if (!handle.empty()) {
        return handle;
    }
    return Between(message, L"卸载插件", kFailed);
}

std::wstring LoaderReason(const DebugWarning& warning)
{
    const std::wstring inner = Between(warning.message, L"cannot load module ", L"");
    const std::size_t split = inner.find(L": ");
    return warning.file != "FileSystem" || split == std::wstring::npos ? std::wstring() : inner.substr(split + 2);
}

std::wstring WarningPath(const DebugWarning& warning)
{
    const std::wstring& message = warning.message;
    if (warning.file == "FileSystem") {
        const std::wstring inner = Between(message, L"cannot load module ", L"");
        const std::size_t split = inner.find(L": ");
        return split == std::wstring::npos ? inner : inner.substr(0, split);
    }
    if (warning.file != "AddinManager") {
        return std::wstring();
    }
    switch (warning.line) {
    case 200:
    case 316:
    case 413:
    case 457: return Between(message, L"", kModuleMissing);
    case 231: return Between(message, kLoadModule, kFailed);
    case 421:
    case 434:
    case 475:
    case 488: return Between(message, L"", kAddinFailed);
    case 366: return Between(message, L"", kDoesNotExist);
    case 390: return Between(message, kFromDescriptor, kReadFailed);
    default: return std::wstring();
    }
}

}  // namespace zant::tool
