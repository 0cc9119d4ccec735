// The descriptor each registered id was read from, so that a duplicate can name the one that won.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zant::detail {

/// The descriptor path of every id discovery registered, one per manager. Kept at the cost of one
/// copy of the path into a shared text (no allocation of its own) per registration; found by id
/// only for a duplicate, through an index made then, so that discovery without duplicates pays
/// for no index.
class DescriptorPaths {
public:
    /// Remembers `path` for the registry key `id`, which stays alive and unchanged (registry keys do).
    void Remember(const std::wstring& id, const std::wstring& path)
    {
        m_entries.push_back({&id, m_text.size(), path.size()});
        m_text += path;
    }

    /// The path remembered for `id`, or empty when it was registered otherwise (RegisterAddin).
    std::wstring Find(const std::wstring& id)
    {
        for (; m_indexed < m_entries.size(); ++m_indexed) {
            m_index.emplace(std::wstring_view(*m_entries[m_indexed].id), m_indexed);
        }
        const auto found = m_index.find(std::wstring_view(id));
        if (found == m_index.end()) {
            return std::wstring();
        }
        const Entry& entry = m_entries[found->second];
        return m_text.substr(entry.at, entry.length);
    }

private:
    struct Entry {
        const std::wstring* id;
        std::size_t at;
        std::size_t length;
    };
    std::wstring m_text;  // every path remembered, one after the other
    std::vector<Entry> m_entries;
    std::unordered_map<std::wstring_view, std::size_t> m_index;  // of the entries before m_indexed
    std::size_t m_indexed = 0;
};

}  // namespace zant::detail
