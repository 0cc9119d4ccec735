// Tests of the add-in event: adding, removing and calling handlers, re-entry from handlers, and kinds.
#include "zant/addin/AddinEvent.h"
#include "zant/addin/AddinManager.h"
#include "zant/platform/IEvent.h"
#include "zant/platform/IEventArgs.h"
#include "zant/platform/IObject.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// Records its name on every call, then runs its action, if any.
class Handler final : public zant::IAddinEventHandler {
public:
    // Keeps a reference to the list, not a copy, so several handlers write into one sequence and
    // the list must outlive them all.
    Handler(std::string name, Calls& calls) : m_name(std::move(name)), m_calls(calls) {}

    std::function<void(zant::IAddinEventArgs*)> action;

    void On(zant::IAddinEventArgs* args) override
    {
        // The name is recorded before the action runs, so the calls of a nested raising appear
        // after the handler that started it, and a handler that throws is still listed.
        m_calls.push_back(m_name);
        if (action) {
            action(args);
        }
    }

private:
    std::string m_name;
    Calls& m_calls;
};

class EventTest : public ::testing::Test {
protected:
    // Raises the event once and gives the handlers called, in order.
    Calls Emit()
    {
        // Clearing here limits the result to this raising. Handlers that raise again call
        // event.Emit directly, because this helper would wipe the names already recorded by the
        // outer raising.
        calls.clear();
        event.Emit(nullptr);
        return calls;
    }

    // Declared before the handlers because they bind a reference to it. Members are destroyed in
    // reverse order, so the handlers go first, then the event, then this list.
    Calls calls;
    zant::AddinEvent event{L"TestEvent", nullptr};
    Handler a{"A", calls};
    Handler b{"B", calls};
    Handler c{"C", calls};
};

TEST_F(EventTest, NewEventHasItsNameAndSenderAndNoHandlers)
{
    zant::IAddinManager* const manager = zant::IAddinManager::Get();
    // The name mixes non-ASCII letters with inner and trailing spaces, to show that it is kept as
    // given, without trimming.
    zant::AddinEvent named(L"名字 with spaces ", manager);
    EXPECT_EQ(named.GetEventName(), L"名字 with spaces ");
    EXPECT_EQ(named.GetSender(), manager);
    EXPECT_EQ(named.GetEntryCount(), 0u);
    named.Emit(nullptr);
    EXPECT_EQ(named.GetEntryCount(), 0u);
    EXPECT_EQ(event.GetSender(), nullptr);
}

TEST_F(EventTest, HandlerAddedTwiceIsRegisteredOnce)
{
    EXPECT_TRUE(event.AddHandler(&a));
    // The refusal leaves the first registration in place: the count stays 1 and the raising below
    // calls A once, not twice.
    EXPECT_FALSE(event.AddHandler(&a));
    EXPECT_EQ(event.GetEntryCount(), 1u);
    EXPECT_EQ(Emit(), Calls{"A"});
}

TEST_F(EventTest, HandlersAreCalledInTheOrderOfAdding)
{
    ASSERT_TRUE(event.AddHandler(&a));
    ASSERT_TRUE(event.AddHandler(&b));
    ASSERT_TRUE(event.AddHandler(&c));
    EXPECT_EQ(Emit(), (Calls{"A", "B", "C"}));

    // Removing and adding again does not restore the old place: B goes to the end, giving A, C, B.
    // The count of 3 is read after the Emit, when the cleared entry is gone.
    EXPECT_TRUE(event.RemoveHandler(&b));
    EXPECT_TRUE(event.AddHandler(&b));
    EXPECT_EQ(Emit(), (Calls{"A", "C", "B"}));
    EXPECT_EQ(event.GetEntryCount(), 3u);
}

TEST_F(EventTest, OnlyRegisteredHandlersCanBeRemoved)
{
    EXPECT_FALSE(event.AddHandler(nullptr));
    EXPECT_FALSE(event.RemoveHandler(nullptr));
    EXPECT_FALSE(event.RemoveHandler(&a));  // never added

    ASSERT_TRUE(event.AddHandler(&a));
    ASSERT_TRUE(event.AddHandler(&b));
    EXPECT_TRUE(event.RemoveHandler(&a));
    // The entry of A still exists here, but it is cleared and no longer matches the handler, so a
    // second removal finds nothing.
    EXPECT_FALSE(event.RemoveHandler(&a));
    EXPECT_FALSE(event.RemoveHandler(&c));
    EXPECT_EQ(event.GetEntryCount(), 2u);  // the cleared entry waits for the next Emit
    EXPECT_EQ(Emit(), Calls{"B"});
    EXPECT_EQ(event.GetEntryCount(), 1u);
}

TEST_F(EventTest, DestroyedHandlerIsNotCalledAndItsEntryGoes)
{
    auto doomed = std::make_unique<Handler>("doomed", calls);
    ASSERT_TRUE(event.AddHandler(&a));
    ASSERT_TRUE(event.AddHandler(doomed.get()));
    ASSERT_TRUE(event.AddHandler(&b));
    // The handler dies without being removed. Its entry still counts, hence 3, until the next Emit
    // skips and drops it, leaving 2.
    doomed.reset();
    EXPECT_EQ(event.GetEntryCount(), 3u);
    EXPECT_EQ(Emit(), (Calls{"A", "B"}));
    EXPECT_EQ(event.GetEntryCount(), 2u);
}

TEST_F(EventTest, EachEntryHoldsOneReferenceOnTheHandlersProxy)
{
    // Creating the proxy before any registration gives a baseline count; every check below is
    // relative to it, so the number of references held elsewhere does not matter.
    zant::WeakReferenceable::Proxy* const proxy = a.GetOrCreateProxy();
    const long own = proxy->GetRefCount();
    {
        zant::AddinEvent local(L"Local", nullptr);
        ASSERT_TRUE(local.AddHandler(&a));
        EXPECT_EQ(proxy->GetRefCount(), own + 1);
        // A refused second add must not keep a reference, or the count would stay one too high
        // after the single removal that follows.
        EXPECT_FALSE(local.AddHandler(&a));
        EXPECT_EQ(proxy->GetRefCount(), own + 1);
        ASSERT_TRUE(local.RemoveHandler(&a));
        // The reference is released by RemoveHandler itself, not when the entry is swept later.
        EXPECT_EQ(proxy->GetRefCount(), own);
        // This Emit sweeps the cleared entry. The unchanged count shows that the sweep does not
        // release the same reference a second time.
        local.Emit(nullptr);
        EXPECT_EQ(proxy->GetRefCount(), own);
        ASSERT_TRUE(local.AddHandler(&a));
        EXPECT_EQ(proxy->GetRefCount(), own + 1);
    }
    EXPECT_EQ(proxy->GetRefCount(), own) << "destroying the event drops its references";
    // Dropping the event's references leaves the proxy alive and still pointing at the handler,
    // which has not been destroyed.
    EXPECT_EQ(proxy->GetTarget(), &a);
}

// --- Handlers that change the event while it is raised -----------------------------------------

TEST_F(EventTest, HandlerRemovingItselfLetsTheCurrentEmitGoOn)
{
    // Removal during the walk must not shift the entries: were A's entry erased at once, B would
    // move into its place and could be skipped.
    a.action = [this](zant::IAddinEventArgs*) { EXPECT_TRUE(event.RemoveHandler(&a)); };
    ASSERT_TRUE(event.AddHandler(&a));
    ASSERT_TRUE(event.AddHandler(&b));
    EXPECT_EQ(Emit(), (Calls{"A", "B"}));
    EXPECT_EQ(Emit(), Calls{"B"});
    EXPECT_EQ(event.GetEntryCount(), 1u);
}

TEST_F(EventTest, HandlerRemovedBeforeItsTurnIsNotCalled)
{
    auto doomed = std::make_unique<Handler>("doomed", calls);
    // A disturbs two entries that lie ahead of it: B is unregistered, and the third handler is
    // destroyed while still registered. Neither may be called, yet the walk must still reach C.
    a.action = [&](zant::IAddinEventArgs*) {
        EXPECT_TRUE(event.RemoveHandler(&b));
        doomed.reset();
    };
    ASSERT_TRUE(event.AddHandler(&a));
    ASSERT_TRUE(event.AddHandler(&b));
    ASSERT_TRUE(event.AddHandler(doomed.get()));
    ASSERT_TRUE(event.AddHandler(&c));
    EXPECT_EQ(Emit(), (Calls{"A", "C"}));
    // Of the four entries the two dead ones are swept at the end of the raising, leaving A and C.
    EXPECT_EQ(event.GetEntryCount(), 2u);
}

TEST_F(EventTest, HandlerAddedDuringEmitIsCalledInTheSameEmit)
{
    Handler added("added", calls);
    std::vector<bool> addResults;
    // Runs in both raisings. The first add succeeds; in the second the handler is already
    // registered and is refused, which gives true, then false.
    a.action = [&](zant::IAddinEventArgs*) { addResults.push_back(event.AddHandler(&added)); };
    ASSERT_TRUE(event.AddHandler(&a));
    ASSERT_TRUE(event.AddHandler(&b));
    // The walk takes in entries appended while it runs, so a handler that added a fresh one on
    // every call would keep it going.
    EXPECT_EQ(Emit(), (Calls{"A", "B", "added"}));
    EXPECT_EQ(Emit(), (Calls{"A", "B", "added"}));
    EXPECT_EQ(addResults, (std::vector<bool>{true, false}));
}

TEST_F(EventTest, HandlerRemovingItselfAndRaisingTheEventAgainIsSafe)
{
    a.action = [this](zant::IAddinEventArgs* args) {
        // Has to come before the nested raising; otherwise A would still be registered there and
        // be called again.
        ASSERT_TRUE(event.RemoveHandler(&a));
        event.Emit(args);  // as a handler does that loads another add-in
    };
    ASSERT_TRUE(event.AddHandler(&a));
    ASSERT_TRUE(event.AddHandler(&b));
    // The outer raising calls A, the nested one calls B, and then the outer one goes on to B, so B
    // appears twice. The nested Emit must not sweep entries while the outer walk is still using
    // them.
    EXPECT_EQ(Emit(), (Calls{"A", "B", "B"}));
    EXPECT_EQ(Emit(), Calls{"B"});
    EXPECT_EQ(event.GetEntryCount(), 1u);
}

// With a reporter, a throwing handler is reported (its position among the handlers called, the
// exception's text or null) and the walk goes on, in nested raisings too; without one, the throw
// leaves Emit. Either way the depth comes back down, so dead entries are swept again.
TEST_F(EventTest, ThrowingHandlerIsReportedAndTheWalkGoesOnOrTheThrowLeavesEmit)
{
    std::vector<std::pair<std::size_t, std::string>> reported;
    const auto report = [&reported](std::size_t position, const char* what) {
        reported.emplace_back(position, what == nullptr ? "<not std>" : what);
    };
    bool nested = false;
    a.action = [](zant::IAddinEventArgs*) { throw std::runtime_error("from A"); };
    b.action = [&](zant::IAddinEventArgs* args) {
        // Limits the nesting to one level; without the flag B would raise the event from every
        // nested call without end.
        if (!nested) {
            nested = true;
            event.Emit(args, report);  // as a handler does that loads another add-in
        }
        // An int is not a std::exception, so there is no text to pass on and the reporter receives
        // null.
        throw 3;
    };
    for (Handler* handler : {&a, &b, &c}) {
        ASSERT_TRUE(event.AddHandler(handler));
    }
    // Outer A throws and is reported at 1. Outer B raises again: A is reported at 1, B throws at
    // 2, and C runs. Outer B then throws too, at 2, and outer C runs last. Positions start from 1
    // in each raising.
    event.Emit(nullptr, report);
    EXPECT_EQ(calls, (Calls{"A", "B", "A", "B", "C", "C"}));
    EXPECT_EQ(reported, (std::vector<std::pair<std::size_t, std::string>>{
                            {1, "from A"}, {1, "from A"}, {2, "<not std>"}, {2, "<not std>"}}));

    // Without a reporter the first throw ends the walk, so B and C are not reached. The helper
    // does not return either, which is why the names are read from the calls member.
    EXPECT_THROW(Emit(), std::runtime_error);
    EXPECT_EQ(calls, Calls{"A"});
    // This removal only clears the entry. It is swept just when the raising depth is back at zero,
    // so the count of 2 below would be 3 if the throw had left the depth raised.
    ASSERT_TRUE(event.RemoveHandler(&a));
    a.action = nullptr;
    b.action = nullptr;
    EXPECT_EQ(Emit(), (Calls{"B", "C"}));
    EXPECT_EQ(event.GetEntryCount(), 2u) << "the outermost Emit swept the cleared entry";
}

TEST_F(EventTest, EmitWithoutArgumentsCallsHandlersWithNull)
{
    std::vector<zant::IAddinEventArgs*> seen;
    a.action = [&](zant::IAddinEventArgs* args) { seen.push_back(args); };
    ASSERT_TRUE(event.AddHandler(&a));
    // The call is recorded although the arguments are null, so a handler has to be ready for a
    // null pointer.
    EXPECT_EQ(Emit(), Calls{"A"});
    EXPECT_EQ(seen, std::vector<zant::IAddinEventArgs*>{nullptr});
}

// --- Kinds ------------------------------------------------------------------------------------

TEST(EventKindTest, ManagerEventAnswersTheKindsOfItsClasses)
{
    zant::IAddinEvent* const event = zant::IAddinManager::Get()->GetAddinEvent();
    ASSERT_NE(event, nullptr);
    auto* const concrete = static_cast<zant::AddinEvent*>(event);
    // An array of its own has an address different from the interned kind. Kinds are compared by
    // address, so equal text alone must not match.
    static const char notInterned[] = "zant::AddinEvent";  // the right text, not the kind

    // The expected values are untyped pointers, each made from a pointer to the class asked for,
    // because a base may sit at another address than the whole object.
    struct Case {
        const char* name;
        const char* kind;
        void* expected;
    };
    const Case cases[] = {
        {"AddinEvent", zant::AddinEvent::GetClassKind(), concrete},
        {"IAddinEvent", zant::IAddinEvent::GetClassKind(), event},
        {"IEvent", zant::IEvent::GetClassKind(), static_cast<zant::IEvent*>(event)},
        {"IObject", zant::IObject::GetClassKind(), static_cast<zant::IObject*>(event)},
        {"null", nullptr, nullptr},
        {"unknown", zant::MakeObjectKind("zant::Unknown"), nullptr},
        {"IEventArgs", zant::IEventArgs::GetClassKind(), nullptr},
        {"same text, other address", notInterned, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(event->QueryObject(c.kind), c.expected);
    }

    EXPECT_EQ(event->ObjectKind(), zant::AddinEvent::GetClassKind());
    EXPECT_EQ(event->ObjectKind(), event->ObjectKind());
    // Making a kind from the same text again gives the same pointer, which is what allows kinds to
    // be compared by address.
    EXPECT_EQ(zant::AddinEvent::GetClassKind(), zant::MakeObjectKind("zant::AddinEvent"));
    EXPECT_EQ(zant::IAddinEvent::GetClassKind(), zant::MakeObjectKind("zant::IAddinEvent"));
}

TEST(EventKindTest, PlainEventIsAnIAddinEventButNoAddinEvent)
{
    // Uses the event template directly, without the AddinEvent class on top. The object then
    // reports the interface's kind as its own and refuses the AddinEvent kind.
    zant::Event<zant::IAddinManager, zant::IAddinEvent, zant::IAddinEventHandler, zant::IAddinEventArgs> plain(
        L"Plain", nullptr);
    zant::IAddinEvent* const event = &plain;
    EXPECT_EQ(event->ObjectKind(), zant::IAddinEvent::GetClassKind());
    EXPECT_EQ(event->QueryObject(zant::IAddinEvent::GetClassKind()), event);
    EXPECT_EQ(event->QueryObject(zant::IEvent::GetClassKind()), static_cast<zant::IEvent*>(event));
    EXPECT_EQ(event->QueryObject(zant::AddinEvent::GetClassKind()), nullptr);
    EXPECT_EQ(event->QueryObject(nullptr), nullptr);
}

}  // namespace
