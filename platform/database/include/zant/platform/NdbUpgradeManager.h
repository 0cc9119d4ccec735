// The database upgrade manager, asked to check after every module load.
#pragma once

#include "zant/platform/DatabaseExport.h"

namespace zant {

class ZANT_DATABASE_API NdbUpgradeManager {
public:
    /// The process's upgrade manager; never null.
    static NdbUpgradeManager* GetInstance();

    /// Runs the upgrade check. With `hasUncheckedSchemas` true the new schemas of the code
    /// library count as checked afterwards. Returns `hasUncheckedSchemas`.
    bool Check(bool hasUncheckedSchemas) const;

    /// How many checks have run in this process.
    int GetCheckCount() const noexcept { return m_checkCount; }

    /// The argument of the latest check (false before the first).
    bool GetLastCheckFlag() const noexcept { return m_lastFlag; }

private:
    NdbUpgradeManager() = default;
    mutable int m_checkCount = 0;
    mutable bool m_lastFlag = false;
};

}  // namespace zant
