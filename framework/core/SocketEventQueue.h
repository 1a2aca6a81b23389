#pragma once

#include <QObject>
#include <memory>
#include <vector>

class TCPSocket;

// Raises sockets' owed events (SendComplete, Error) from the event loop, never inside the call that
// caused them. Sockets with something owed are batched into one posted event.
class SocketEventQueue : public QObject {
  public:
    static SocketEventQueue& Instance();
    void Schedule(std::weak_ptr<TCPSocket> socket);

  protected:
    void customEvent(QEvent* event) override;

  private:
    SocketEventQueue() = default;
    std::vector<std::weak_ptr<TCPSocket>> due_;
    bool posted_ = false;
};
