// The descriptor each registered id was read from, so that a duplicate can name the one that won.
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zant::detail {

/// The descriptor path of every id discovery registered while a diagnostics observer was attached
/// (without one, discovery keeps nothing: copying every path cost it 3%), one per manager. Each
/// path is copied once into blocks of text that are never moved (no allocation of its own, and
/// nothing copied again as more come), and found by id only for a duplicate, through an index
/// made then, so that discovery without duplicates pays for no index.
class DescriptorPaths {
public:
    /// Remembers `path` for the registry key `id`, which stays alive and unchanged (registry keys do).
    void Remember(const std::wstring& id, const std::wstring& path)
    {
        const std::size_t length = path.size();
        if (m_free < length) {
            const std::size_t size = std::max(kBlock, length);
            m_blocks.emplace_back(new wchar_t[size]);  // left uninitialised: every character is written before it is read
            m_next = m_blocks.back().get();
            m_free = size;
        }
        std::copy(path.begin(), path.end(), m_next);
        m_entries.push_back({&id, std::wstring_view(m_next, length)});
        m_next += length;
        m_free -= length;
    }

    /// The path remembered for `id`, or empty when it was registered otherwise (RegisterAddin).
    std::wstring Find(const std::wstring& id)
    {
        for (; m_indexed < m_entries.size(); ++m_indexed) {
            m_index.emplace(std::wstring_view(*m_entries[m_indexed].id), m_indexed);
        }
        const auto found = m_index.find(std::wstring_view(id));
        return found == m_index.end() ? std::wstring() : std::wstring(m_entries[found->second].path);
    }

private:
    static constexpr std::size_t kBlock = 16384;  // characters per block of text

    struct Entry {
        const std::wstring* id;
        std::wstring_view path;
    };
    std::vector<std::unique_ptr<wchar_t[]>> m_blocks;
    wchar_t* m_next = nullptr;  // where the next path goes in the last block
    std::size_t m_free = 0;     // characters left there
    std::deque<Entry> m_entries;
    std::unordered_map<std::wstring_view, std::size_t> m_index;  // of the entries before m_indexed
    std::size_t m_indexed = 0;
};

}  // namespace zant::detail
