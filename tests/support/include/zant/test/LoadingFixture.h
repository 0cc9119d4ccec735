// What the loading tests share: the manager, a descriptor tree, captured warnings and records.
#pragma once

#include "zant/addin/AddinManager.h"
#include "zant/platform/StringUtil.h"
#include "zant/test/Files.h"
#include "zant/test/Recorder.h"
#include "zant/test/Warnings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zant::test {

/// Records every event it receives as "event <type> <id>", and checks what a handler may rely
/// on: the id travels as a wide string, the event is the manager's, the add-in counts as loaded.
class RecordingHandler : public IAddinEventHandler {
public:
    void On(IAddinEventArgs* args) override
    {
        IAddinManager* manager = IAddinManager::Get();
        const std::wstring* id = any_cast<std::wstring>(&args->GetData());
        ASSERT_NE(id, nullptr);
        EXPECT_EQ(args->GetEvent(), manager->GetAddinEvent());
        EXPECT_TRUE(manager->IsAddinLoaded(*id));
        Record(L"event " + std::to_wstring(static_cast<int>(args->GetEventType())) + L" " + *id);
    }
};

class LoadingTest : public ::testing::Test {
protected:
    LoadingTest() : manager(*static_cast<AddinManager*>(AddinManager::GetInstance())) { ClearRecords(); }

    /// Writes the descriptors as "<id>.addin" into a new directory of the tree and reads it.
    std::wstring Register(const std::vector<Descriptor>& descriptors)
    {
        const std::string directory = "set" + std::to_string(m_sets++);
        for (const Descriptor& descriptor : descriptors) {
            tree.WriteDescriptor(directory + "/" + StringUtil::ToString(*descriptor.id) + ".addin", descriptor);
        }
        manager.ReadAddins(tree.Path(directory));
        return tree.Path(directory);
    }

    AddinManager& manager;
    TempTree tree;
    WarningCapture warnings;

private:
    int m_sets = 0;
};

}  // namespace zant::test
