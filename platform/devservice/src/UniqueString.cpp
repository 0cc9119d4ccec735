// The process-wide table of interned strings.
#include "zant/platform/UniqueString.h"

#include <memory>
#include <mutex>
#include <unordered_map>

namespace zant {
namespace {

struct Table {
    std::mutex mutex;
    std::unordered_map<std::string, std::unique_ptr<UniqueString>> strings;
};

Table& GetTable()
{
    // Never destroyed: kinds cached in other modules' statics must stay valid until the very end.
    static Table* table = new Table;
    return *table;
}

}  // namespace

UniqueString::UniqueString(std::string text) : m_text(std::move(text)) {}

const UniqueString* UniqueString::Find(const std::string& text, bool create)
{
    Table& table = GetTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto found = table.strings.find(text);
    if (found != table.strings.end()) {
        return found->second.get();
    }
    if (!create) {
        return nullptr;
    }
    std::unique_ptr<UniqueString> made(new UniqueString(text));
    const UniqueString* result = made.get();
    table.strings.emplace(text, std::move(made));
    return result;
}

}  // namespace zant
