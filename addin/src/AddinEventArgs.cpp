// The arguments of the add-in event.
#include "zant/addin/AddinEventArgs.h"

namespace zant {

// Carries an add-in event's type, data and event pointer to whoever handles it; the event is held
// as a plain pointer and is not deleted here.
IAddinEventArgs::~IAddinEventArgs() = default;

AddinEvenArgs::AddinEvenArgs(AddinEventType type, const any& data, IAddinEvent* event)
    : m_eventType(type), m_data(data), m_event(event)
{
}

AddinEvenArgs::~AddinEvenArgs() = default;

IAddinEvent* AddinEvenArgs::GetEvent() const
{
    return m_event;
}

AddinEventType AddinEvenArgs::GetEventType() const
{
    return m_eventType;
}

any& AddinEvenArgs::GetData()
{
    // The stored value itself, so changes made through the reference stay in these arguments.
    return m_data;
}

void AddinEvenArgs::SetEvent(IAddinEvent* event)
{
    m_event = event;
}

}  // namespace zant
