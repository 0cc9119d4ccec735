// Tests of the object model's foundations: interned strings, kinds, weak references, warnings.
#include "zant/platform/DebugMessageMgr.h"
#include "zant/platform/IEvent.h"
#include "zant/platform/IEventArgs.h"
#include "zant/platform/IObject.h"
#include "zant/platform/StringUtil.h"
#include "zant/platform/UniqueString.h"
#include "zant/platform/WeakReferenceable.h"
#include "zant/test/Warnings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using zant::DebugMessageMgr;
using zant::DebugWarning;
using zant::IEvent;
using zant::IEventArgs;
using zant::IObject;
using zant::UniqueString;
using zant::WeakReferenceable;

// Interning is checked from both sides: equal texts from separate buffers must give one pointer,
// and near misses must each give a pointer of their own. Every comparison of UniqueString results
// here is by address.
TEST(UniqueStringTest, OneObjectPerText)
{
    const std::string text = "zant::UniqueStringTest::One";
    const UniqueString* first = UniqueString::Find(text, true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetText(), text);
    // The C pointer must be the stored string's own buffer, not a copy, because object kinds are
    // handled as bare character pointers and compared by address.
    EXPECT_EQ(first->c_str(), first->GetText().c_str());
    // The same text from another buffer is the same object.
    EXPECT_EQ(UniqueString::Find(std::string("zant::UniqueStringTest::") + "One", true), first);

    // Texts that differ in any way are different objects.
    const std::vector<std::string> others = {
        "zant::UniqueStringTest::On", "zant::UniqueStringTest::One ", "zant::uniquestringtest::one", "",
        std::string("zant::UniqueStringTest::One\0", 28)};
    // The list starts with the first object so that the near misses are compared with it as well
    // as with each other. The last near miss has 28 characters, the 27 of the first text plus a
    // zero, so a lookup that stopped at the zero would return the first object again.
    std::vector<const UniqueString*> found = {first};
    for (const std::string& other : others) {
        const UniqueString* unique = UniqueString::Find(other, true);
        ASSERT_NE(unique, nullptr);
        EXPECT_EQ(unique->GetText(), other);
        found.push_back(unique);
    }
    // Sorting puts equal pointers side by side, so one pass over neighbours covers every pair
    // among the six results.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(std::adjacent_find(found.begin(), found.end()), found.end());
}

TEST(UniqueStringTest, FindWithoutCreateMakesNothing)
{
    // This text must not be used anywhere else in the process: once something interns it, the null
    // results expected below no longer hold.
    const std::string text = "zant::UniqueStringTest::NeverBefore";
    EXPECT_EQ(UniqueString::Find(text, false), nullptr);
    EXPECT_EQ(UniqueString::Find(text, false), nullptr);  // asking did not intern it
    const UniqueString* made = UniqueString::Find(text, true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(UniqueString::Find(text, false), made);
}

// Kinds are these addresses, cached in statics all over the process: they must never move.
TEST(UniqueStringTest, TextStorageStaysWhereItIs)
{
    const UniqueString* kept = UniqueString::Find("zant::UniqueStringTest::Kept", true);
    const char* storage = kept->c_str();
    // Thousands of new entries give the table reason to grow. A container that moved its strings
    // when growing would change the address taken above.
    for (int i = 0; i < 5000; ++i) {
        UniqueString::Find("zant::UniqueStringTest::Filler" + std::to_string(i), true);
    }
    EXPECT_EQ(UniqueString::Find("zant::UniqueStringTest::Kept", false), kept);
    EXPECT_EQ(kept->c_str(), storage);
    // Reads through the pointer taken before the additions, so the old address must still hold the
    // text.
    EXPECT_STREQ(storage, "zant::UniqueStringTest::Kept");
}

TEST(ObjectKindTest, KindsAreInternedQualifiedNames)
{
    const struct {
        const char* name;
        const char* kind;
    } cases[] = {
        {"zant::IObject", IObject::GetClassKind()},
        {"zant::IEvent", IEvent::GetClassKind()},
        {"zant::IEventArgs", IEventArgs::GetClassKind()},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.kind, nullptr);
        EXPECT_STREQ(c.kind, c.name);
        // The copy has the right text at the wrong address, so the two checks below pass only if
        // the lookup goes by content and returns the interned pointer.
        const std::string copy = c.name;  // another buffer, same text
        EXPECT_EQ(zant::MakeObjectKind(copy.c_str()), c.kind) << c.name;
        // Find returns null for a text that is not interned, so dereferencing its result relies on
        // GetClassKind having interned the name when the table was filled.
        EXPECT_EQ(UniqueString::Find(copy, false)->c_str(), c.kind) << c.name;
    }
    EXPECT_NE(IEvent::GetClassKind(), IEventArgs::GetClassKind());
    // EXPECT_EQ on character pointers compares addresses, so this asks for one interned result
    // from two calls. EXPECT_STREQ would compare only the text.
    EXPECT_EQ(zant::MakeObjectKind("zant::ObjectKindTest::Mine"), zant::MakeObjectKind("zant::ObjectKindTest::Mine"));

    // The virtual kind is the most derived class's, whatever the static type.
    IEvent event;
    IEventArgs args;
    IObject object;
    EXPECT_EQ(static_cast<IObject&>(event).ObjectKind(), IEvent::GetClassKind());
    EXPECT_EQ(static_cast<IObject&>(args).ObjectKind(), IEventArgs::GetClassKind());
    EXPECT_EQ(object.ObjectKind(), IObject::GetClassKind());
}

TEST(ObjectKindTest, QueryObjectAnswersItsOwnKindsByAddress)
{
    IObject object;
    IEvent event;
    IEventArgs args;
    // The same text as a kind but not interned: kinds compare by address, never by content.
    const char lookalike[] = "zant::IEvent";
    // The order of this array is the column order of the answers below, so a kind added here needs
    // a column in every row and a new loop bound.
    const char* const kinds[] = {IObject::GetClassKind(), IEvent::GetClassKind(), IEventArgs::GetClassKind(),
                                 lookalike, zant::MakeObjectKind("zant::ObjectKindTest::Other"), nullptr};
    const struct {
        const char* label;
        IObject* object;
        // For the IEvent row, columns 0 and 1 are true, the base kind and its own. Column 3 is
        // false although its text is also "zant::IEvent", because that array has another address.
        bool answers[6];
    } cases[] = {
        {"IObject", &object, {true, false, false, false, false, false}},
        {"IEvent", &event, {true, true, false, false, false, false}},
        {"IEventArgs", &args, {true, false, true, false, false, false}},
    };
    for (const auto& c : cases) {
        for (int k = 0; k < 6; ++k) {
            // A match must return the object's own address, not just something that is not null; a
            // mismatch must return null.
            void* expected = c.answers[k] ? static_cast<void*>(c.object) : nullptr;
            EXPECT_EQ(c.object->QueryObject(kinds[k]), expected)
                << c.label << " asked for " << (kinds[k] == nullptr ? "null" : kinds[k]) << " (#" << k << ")";
        }
    }
}

// A plain weakly referenceable object, as the manager's handlers are.
struct Target : WeakReferenceable {
    int value = 0;
};

TEST(WeakReferenceTest, OneProxyWhileTheObjectLives)
{
    Target target;
    WeakReferenceable::Proxy* proxy = target.GetOrCreateProxy();
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(target.GetOrCreateProxy(), proxy);
    EXPECT_EQ(proxy->m_object, &target);
    EXPECT_EQ(proxy->GetTarget(), &target);
    // Two calls to GetOrCreateProxy have been made and the count is still 1: the call adds no
    // reference for its caller, so whoever keeps the proxy must call Ref.
    EXPECT_EQ(proxy->GetRefCount(), 1);  // the object's own reference
    // Event code reads the object pointer as the proxy's first word.
    EXPECT_EQ(*reinterpret_cast<WeakReferenceable* const*>(proxy), &target);

    proxy->Ref();
    EXPECT_EQ(proxy->GetRefCount(), 2);
    proxy->UnRef();
    EXPECT_EQ(target.GetOrCreateProxy(), proxy);
    EXPECT_EQ(proxy->GetRefCount(), 1);
}

TEST(WeakReferenceTest, ProxyOutlivesItsObjectWhileReferenced)
{
    // IEvent as well: the events of the manager are the objects whose death handlers must see.
    std::unique_ptr<WeakReferenceable> objects[] = {std::make_unique<Target>(), std::make_unique<IEvent>()};
    for (std::unique_ptr<WeakReferenceable>& object : objects) {
        WeakReferenceable::Proxy* proxy = object->GetOrCreateProxy();
        // Without this reference the object would drop the last one when it dies, and the reads
        // after reset would touch a freed proxy.
        proxy->Ref();
        // The object is deleted through its WeakReferenceable base, which needs a virtual
        // destructor there. Its death clears the proxy's pointer and takes the count from 2 to 1.
        object.reset();
        EXPECT_EQ(proxy->m_object, nullptr);
        EXPECT_EQ(proxy->GetTarget(), nullptr);
        EXPECT_EQ(proxy->GetRefCount(), 1);
        proxy->UnRef();  // the last reference frees it
    }
}

TEST(WeakReferenceTest, CopiesAreObjectsOfTheirOwn)
{
    Target original;
    WeakReferenceable::Proxy* originalProxy = original.GetOrCreateProxy();
    originalProxy->Ref();
    {
        // A copy that took over the proxy pointer would share one proxy between two objects, and
        // the first to die would clear it for the other.
        Target copy(original);
        WeakReferenceable::Proxy* copyProxy = copy.GetOrCreateProxy();
        EXPECT_NE(copyProxy, originalProxy);
        EXPECT_EQ(copyProxy->m_object, &copy);

        Target assigned;
        // The proxy is made before the assignment so that there is one to lose: assigning must
        // leave the target's proxy in place and still pointing at the target.
        WeakReferenceable::Proxy* assignedProxy = assigned.GetOrCreateProxy();
        assigned = original;
        EXPECT_EQ(assigned.GetOrCreateProxy(), assignedProxy);
        EXPECT_EQ(assignedProxy->m_object, &assigned);
    }
    // The copies' deaths leave the original's proxy alone.
    EXPECT_EQ(originalProxy->m_object, &original);
    EXPECT_EQ(original.GetOrCreateProxy(), originalProxy);
    originalProxy->UnRef();
}

// Restores the handler that was installed before the test, whatever the test installs.
class DebugMessagesTest : public testing::Test {
protected:
    // Each test starts with no handler installed, which the test of the returned handler relies
    // on.
    void SetUp() override { m_previous = Manager()->SetWarnHandler(nullptr); }
    // This also drops handlers that captured locals of the test body by reference, since those
    // locals are gone by now.
    void TearDown() override { Manager()->SetWarnHandler(m_previous); }

    static DebugMessageMgr* Manager() { return DebugMessageMgr::GetDebugMessageMgr(); }
    static void Warn(const std::wstring& message)
    {
        // The fixed values are repeated in the expectations of the tests below, so change them
        // together.
        Manager()->ShowDebugWarn("UnitUnderTest", 42, "zant::UnitUnderTest::Check", message, L"author", L"2026-01-02");
    }

private:
    DebugMessageMgr::WarnHandler m_previous;
};

TEST_F(DebugMessagesTest, HandlerReceivesEveryPartOfTheWarning)
{
    ASSERT_NE(Manager(), nullptr);
    EXPECT_EQ(DebugMessageMgr::GetDebugMessageMgr(), Manager());
    zant::test::WarningCapture capture;
    Warn(L"\u6A21\u5757\u4E0D\u5B58\u5728 \u00E9");
    // This must be an ASSERT, because the next line indexes the first element.
    ASSERT_EQ(capture.All().size(), 1u);
    const DebugWarning& warning = capture.All()[0];
    EXPECT_EQ(warning.file, "UnitUnderTest");
    EXPECT_EQ(warning.line, 42);
    EXPECT_EQ(warning.function, "zant::UnitUnderTest::Check");
    EXPECT_EQ(warning.message, L"\u6A21\u5757\u4E0D\u5B58\u5728 \u00E9");
    EXPECT_EQ(warning.author, L"author");
    EXPECT_EQ(warning.date, L"2026-01-02");
}

TEST_F(DebugMessagesTest, SetWarnHandlerReturnsThePreviousOne)
{
    std::vector<std::wstring> first;
    std::vector<std::wstring> second;
    // The returned handler holds only a reference to its list, so the list must outlive every call
    // of the handler.
    const auto into = [](std::vector<std::wstring>& list) {
        return [&list](const DebugWarning& warning) { list.push_back(warning.message); };
    };
    EXPECT_FALSE(Manager()->SetWarnHandler(into(first)));  // the default is no handler
    DebugMessageMgr::WarnHandler previous = Manager()->SetWarnHandler(into(second));
    Warn(L"to second");
    ASSERT_TRUE(previous);
    // Calling the returned handler directly bypasses the manager. The text must land in the first
    // list, which shows that it is the handler installed first and that it still works after being
    // replaced.
    previous(DebugWarning{"", 0, "", L"through the returned one", L"", L""});
    EXPECT_EQ(first, std::vector<std::wstring>{L"through the returned one"});
    EXPECT_EQ(second, std::vector<std::wstring>{L"to second"});
}

TEST_F(DebugMessagesTest, EmptyHandlerRestoresTheLineOnStandardError)
{
    std::vector<std::wstring> handled;
    // A handler is installed first so that clearing it has an effect to observe: its list must
    // stay empty.
    Manager()->SetWarnHandler([&handled](const DebugWarning& warning) { handled.push_back(warning.message); });
    Manager()->SetWarnHandler(nullptr);

    const std::wstring message = L"\u6A21\u5757\u4E0D\u5B58\u5728 \u00E9";
    testing::internal::CaptureStderr();
    Warn(message);
    const std::string written = testing::internal::GetCapturedStderr();

    EXPECT_TRUE(handled.empty());
    ASSERT_FALSE(written.empty());
    // One newline, and it is the last character: a warning takes exactly one line.
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1) << written;
    EXPECT_EQ(written.back(), '\n');
    for (const std::string& part :
         {std::string("UnitUnderTest"), std::string("42"), std::string("zant::UnitUnderTest::Check"),
          zant::StringUtil::ToString(message)}) {
        EXPECT_NE(written.find(part), std::string::npos) << "missing \"" << part << "\" in " << written;
    }
}

TEST_F(DebugMessagesTest, HandlerThatThrowsDoesNotEscape)
{
    int calls = 0;
    Manager()->SetWarnHandler([&calls](const DebugWarning&) {
        // Counted before the throw, so a call that fails still shows up in the total.
        ++calls;
        throw std::runtime_error("handler failed");
    });
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(Warn(L"one"));
    EXPECT_NO_THROW(Warn(L"two"));
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(calls, 2);  // the handler stays installed
    EXPECT_FALSE(written.empty());
}

// What the replacing handler observes, kept outside any handler so that reading it never
// touches a handler's own storage.
std::weak_ptr<int> g_replacedHandlerToken;
// Starts false, so the test also fails if the first handler never runs.
bool g_replacedHandlerAliveAfterReplacing = false;
int g_replacementCalls = 0;

TEST_F(DebugMessagesTest, HandlerMayReplaceItselfWhileRunning)
{
    auto token = std::make_shared<int>(0);
    g_replacedHandlerToken = token;
    // Moving the token leaves the handler as its only strong owner, so the weak reference expires
    // exactly when the last copy of the handler is destroyed. Capturing a copy would keep the
    // token alive in the test and hide that moment.
    Manager()->SetWarnHandler([token = std::move(token)](const DebugWarning&) {
        (void)token;
        // SetWarnHandler is entered while ShowDebugWarn is still running, so the manager must not
        // hold a non-recursive lock across the handler call that this call would need.
        Manager()->SetWarnHandler([](const DebugWarning&) { ++g_replacementCalls; });
        // The running handler (and what it holds) must live until it returns.
        g_replacedHandlerAliveAfterReplacing = !g_replacedHandlerToken.expired();
    });
    Warn(L"first");
    EXPECT_TRUE(g_replacedHandlerAliveAfterReplacing);
    EXPECT_TRUE(g_replacedHandlerToken.expired());  // released once it has returned
    // The warning in progress goes only to the handler that was running; the replacement gets its
    // first call with the next one.
    EXPECT_EQ(g_replacementCalls, 0);
    Warn(L"second");
    EXPECT_EQ(g_replacementCalls, 1);
}

}  // namespace
