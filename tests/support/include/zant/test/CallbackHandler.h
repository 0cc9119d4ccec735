// An add-in event handler that runs a test's own code for every event.
#pragma once

#include "zant/addin/AddinEvent.h"

#include <functional>
#include <utility>

namespace zant::test {

class CallbackHandler : public IAddinEventHandler {
public:
    explicit CallbackHandler(std::function<void(IAddinEventArgs&)> callback) : m_callback(std::move(callback)) {}
    void On(IAddinEventArgs* args) override { m_callback(*args); }

private:
    std::function<void(IAddinEventArgs&)> m_callback;
};

}  // namespace zant::test
