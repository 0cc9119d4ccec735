// The arguments with which the add-in event calls its handlers.
#pragma once

#include "zant/addin/AddinExport.h"
#include "zant/common/any.h"
#include "zant/platform/IEventArgs.h"

#include <cstdint>

namespace zant {

class IAddinEvent;

/// What happened to the add-in.
enum AddinEventType : std::int32_t {
    AddinLoaded = 0,     // loaded and initialised; IsAddinLoaded answers true
    AddinUnloading = 1,  // uninitialised, its module about to be freed; IsAddinLoaded still true
};

/// What a handler receives; valid only during its call. The order of the virtual operations
/// is fixed: add-ins compiled elsewhere read the arguments through this table.
class ZANT_ADDIN_MANAGER_API IAddinEventArgs : public IEventArgs {
public:
    ~IAddinEventArgs() override;

    /// The event that raised these arguments.
    virtual IAddinEvent* GetEvent() const = 0;
    virtual AddinEventType GetEventType() const = 0;
    /// The holder of the add-in id (a std::wstring; read it with zant::any_cast).
    virtual any& GetData() = 0;
    /// Stores the raising event; called by Emit before the handlers run.
    virtual void SetEvent(IAddinEvent* event) = 0;
};

/// The one implementation of the arguments (the class bears this name).
class ZANT_ADDIN_MANAGER_API AddinEvenArgs : public IAddinEventArgs {
public:
    /// Copies `data`; `event` is not owned.
    AddinEvenArgs(AddinEventType type, const any& data, IAddinEvent* event);
    ~AddinEvenArgs() override;

    IAddinEvent* GetEvent() const override;
    AddinEventType GetEventType() const override;
    any& GetData() override;
    void SetEvent(IAddinEvent* event) override;

private:
    AddinEventType m_eventType;
    any m_data;
    IAddinEvent* m_event;
};

}  // namespace zant
