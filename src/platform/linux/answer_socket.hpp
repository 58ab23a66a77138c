// Hands held answers (see platform/answer_bodies.hpp) to the app's pages over a loopback
// WebSocket: ws://127.0.0.1:<port>/__answer?ticket=<ticket>, one binary message with the whole
// body, then a normal close. From the app scheme a body reaches the page in 8 KiB pieces, every
// one handled on the page's thread; a WebSocket message arrives there in one piece.
//
// Only the app's pages are served: the handshake must carry "Origin: ulvo://localhost"
// (sandboxed frames send "null", other programs' pages their own origin) and
// "Host: 127.0.0.1:<port>", and the ticket is spent by the first handshake that shows it. Anything
// else is refused before the handshake completes, without a byte of any body.
//
// One connection at a time, on the socket's own thread: the pages fetch bodies one after another.
// A peer gets a few seconds to send its handshake, so no silent connection holds the others up.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace ulvo::platform {

class AnswerSocket {
  public:
    // Called on the socket's own thread; the body, or null when the ticket is unknown or spent.
    using Take = std::function<std::shared_ptr<const std::string>(const std::string& ticket)>;

    // Listens on 127.0.0.1 (a free port) on a thread of its own; null when it cannot.
    static std::unique_ptr<AnswerSocket> start(Take take);
    ~AnswerSocket();
    AnswerSocket(const AnswerSocket&) = delete;
    AnswerSocket& operator=(const AnswerSocket&) = delete;

    uint16_t port() const { return port_; }

  private:
    AnswerSocket(Take take, int listener, int wake, uint16_t port);
    void serve();
    void answer(int peer);

    Take take_;
    int listener_;
    int wake_;
    uint16_t port_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace ulvo::platform
