// The listener of a socket object's events. Events are synchronous calls; a
// handler may call back into the object, close it or release it.
#pragma once

#include <cstdint>
#include <string>

namespace sockets {

class CSocketMasterEvents {
public:
    virtual ~CSocketMasterEvents() = default;

    virtual void CloseSck() {}
    virtual void Connect() {}
    // requestID is the accepted socket's handle, for Accept.
    virtual void ConnectionRequest(std::int32_t /*requestID*/) {}
    // bytesTotal counts everything waiting in the receive buffer.
    virtual void DataArrival(std::int32_t /*bytesTotal*/) {}
    // Clearing CancelDisplay asks the object to show the error in a message box.
    virtual void Error(std::int32_t /*Number*/, std::string& /*Description*/, std::int32_t /*sCode*/,
                       const std::string& /*Source*/, const std::string& /*HelpFile*/,
                       std::int32_t /*HelpContext*/, bool& /*CancelDisplay*/) {}
    virtual void SendComplete() {}
    virtual void SendProgress(std::int32_t /*bytesSent*/, std::int32_t /*bytesRemaining*/) {}
};

}  // namespace sockets
