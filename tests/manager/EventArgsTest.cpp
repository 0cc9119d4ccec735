// Tests of the add-in event's arguments: type, the id they carry, and the event that raised them.
#include "zant/addin/AddinEvent.h"
#include "zant/addin/AddinEventArgs.h"
#include "zant/addin/AddinManager.h"
#include "zant/platform/IEventArgs.h"
#include "zant/platform/IObject.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Records what the arguments say during its call.
class ArgsProbe final : public zant::IAddinEventHandler {
public:
    // Dereferences args without a null check, so an event that carries this probe must be raised
    // with real arguments.
    void On(zant::IAddinEventArgs* args) override
    {
        ++calls;
        event = args->GetEvent();
        type = args->GetEventType();
        // The pointer form of any_cast gives null for an empty holder or another type instead of
        // throwing, so the line below can fall back to a marker text.
        const std::wstring* data = zant::any_cast<std::wstring>(&args->GetData());
        id = data != nullptr ? *data : L"<no text>";
    }

    int calls = 0;
    zant::IAddinEvent* event = nullptr;
    // Starts at AddinUnloading, so the manager test, which expects AddinLoaded, passes only if On
    // really stored the type.
    zant::AddinEventType type = zant::AddinUnloading;
    std::wstring id;
};

TEST(EventArgsTest, ArgumentsKeepTheirTypeAndEvent)
{
    zant::AddinEvent event(L"Event", nullptr);
    struct Case {
        zant::AddinEventType type;
        int value;
        zant::IAddinEvent* event;
    };
    // The two cases differ in type, number and event, with null as the second event, so a
    // constructor that ignored one of them would fail on at least one case.
    for (const Case& c : {Case{zant::AddinLoaded, 0, &event}, Case{zant::AddinUnloading, 1, nullptr}}) {
        SCOPED_TRACE(c.value);
        const zant::AddinEvenArgs args(c.type, zant::any(std::wstring(L"A")), c.event);
        EXPECT_EQ(args.GetEventType(), c.type);
        // Pins the numbers behind the enumerators: AddinLoaded is 0 and AddinUnloading is 1.
        // Reordering the enum breaks this line even though the comparison above still holds.
        EXPECT_EQ(static_cast<int>(args.GetEventType()), c.value);
        EXPECT_EQ(args.GetEvent(), c.event);
    }
}

TEST(EventArgsTest, DataIsACopyIndependentOfTheSourceHolder)
{
    const std::wstring id = L"Geometry.Kernel.Tools.几何内核.0123456789";
    auto source = std::make_unique<zant::any>(id);
    // The address of the string inside the source is kept so that it can be compared with the
    // address inside the arguments.
    const void* const sourceValue = source->GetValue();
    zant::AddinEvenArgs args(zant::AddinLoaded, *source, nullptr);
    EXPECT_NE(args.GetData().GetValue(), sourceValue);
    // Destroys the source before the text is read again, so the checks below can only succeed on a
    // string that the arguments own.
    source.reset();

    const std::wstring* held = zant::any_cast<std::wstring>(&args.GetData());
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(*held, id);

    // GetData gives the holder itself: a change through it is what the next reader sees.
    EXPECT_EQ(&args.GetData(), &args.GetData());
    // Assigns through the returned reference, which replaces the held value. Were GetData to
    // return a copy, the change would be lost and the next read would still give the old id.
    args.GetData() = std::wstring(L"changed");
    ASSERT_NE(zant::any_cast<std::wstring>(&args.GetData()), nullptr);
    EXPECT_EQ(*zant::any_cast<std::wstring>(&args.GetData()), L"changed");
}

TEST(EventArgsTest, EmptyDataStaysEmpty)
{
    zant::AddinEvenArgs args(zant::AddinLoaded, zant::any(), nullptr);
    EXPECT_TRUE(args.GetData().empty());
    // An empty holder yields a null pointer, not an empty string, so a reader has to check the
    // pointer before using it.
    EXPECT_EQ(zant::any_cast<std::wstring>(&args.GetData()), nullptr);
}

TEST(EventArgsTest, SetEventReplacesTheEvent)
{
    zant::AddinEvent first(L"First", nullptr);
    zant::AddinEvent second(L"Second", nullptr);
    zant::AddinEvenArgs args(zant::AddinLoaded, zant::any(), &first);
    args.SetEvent(&second);
    EXPECT_EQ(args.GetEvent(), &second);
    // Null is accepted as a new value and clears the event; it does not mean "keep the old one".
    args.SetEvent(nullptr);
    EXPECT_EQ(args.GetEvent(), nullptr);
}

TEST(EventArgsTest, EmitPutsTheRaisingEventIntoTheArguments)
{
    zant::AddinEvent raising(L"Raising", nullptr);
    zant::AddinEvent other(L"Other", nullptr);
    ArgsProbe probe;
    ASSERT_TRUE(raising.AddHandler(&probe));

    // The arguments begin with a different event, so Emit has to overwrite it; filling in only a
    // missing event would leave &other here.
    zant::AddinEvenArgs args(zant::AddinUnloading, zant::any(std::wstring(L"Sketch")), &other);
    raising.Emit(&args);
    EXPECT_EQ(args.GetEvent(), &raising);
    EXPECT_EQ(probe.calls, 1);
    // The probe copied this pointer during its call, which shows that the event was set before the
    // handlers ran and not merely by the time Emit returned.
    EXPECT_EQ(probe.event, &raising);
    EXPECT_EQ(probe.type, zant::AddinUnloading);
    EXPECT_EQ(probe.id, L"Sketch");

    // Even without handlers.
    zant::AddinEvent silent(L"Silent", nullptr);
    // The arguments still name &raising from the Emit above, so finding &silent afterwards proves
    // a write that needs no handler.
    silent.Emit(&args);
    EXPECT_EQ(args.GetEvent(), &silent);
}

TEST(EventArgsTest, ManagerEventPutsItselfIntoTheArguments)
{
    zant::IAddinEvent* const managerEvent = zant::IAddinManager::Get()->GetAddinEvent();
    // QueryObject hands back an untyped pointer, so the cast must name exactly the class whose
    // kind was asked for. Emit is then called through that class.
    auto* const concrete = static_cast<zant::AddinEvent*>(managerEvent->QueryObject(zant::AddinEvent::GetClassKind()));
    ASSERT_NE(concrete, nullptr);
    ArgsProbe probe;
    ASSERT_TRUE(managerEvent->AddHandler(&probe));

    zant::AddinEvenArgs args(zant::AddinLoaded, zant::any(std::wstring(L"A")), nullptr);
    concrete->Emit(&args);
    EXPECT_EQ(probe.event, managerEvent);
    EXPECT_EQ(probe.type, zant::AddinLoaded);
    EXPECT_EQ(probe.id, L"A");
    // The manager's event outlives this test while the probe is a local, so the probe is taken off
    // again before it goes out of scope.
    EXPECT_TRUE(managerEvent->RemoveHandler(&probe));
}

TEST(EventArgsTest, ArgumentsAnswerKindsAsPlatformEventArguments)
{
    zant::AddinEvenArgs args(zant::AddinLoaded, zant::any(), nullptr);
    // QueryObject results are compared as addresses, so the expected ones are formed by converting
    // to the base in question, not by using &args as it stands.
    zant::IEventArgs* const base = &args;
    EXPECT_EQ(args.ObjectKind(), zant::IEventArgs::GetClassKind());
    EXPECT_EQ(args.QueryObject(zant::IEventArgs::GetClassKind()), base);
    EXPECT_EQ(args.QueryObject(zant::IObject::GetClassKind()), static_cast<zant::IObject*>(base));
    // The kind of the event is refused although the arguments carry an event: a query covers the
    // object's own classes, not what it points to.
    EXPECT_EQ(args.QueryObject(zant::IAddinEvent::GetClassKind()), nullptr);
    EXPECT_EQ(args.QueryObject(nullptr), nullptr);
}

}  // namespace
