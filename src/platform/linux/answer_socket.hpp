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
// Every connection is served at once on the socket's own thread, none blocking: any local program
// can connect, so one that opens connections and says nothing must not delay a page that shows a
// ticket. A peer gets a few seconds to send its handshake, and when too many are open the oldest
// that has sent nothing is dropped; one whose handshake has begun to arrive is kept. Should the
// socket still fail a page, the page fetches the answer from the app scheme instead.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ulvo::platform {

class AnswerSocket {
  public:
    // Called on the socket's own thread; the body, or null when the ticket is unknown or spent.
    using Take = std::function<std::shared_ptr<const std::string>(const std::string& ticket)>;

    // Listens on 127.0.0.1 (a free port) on a thread of its own; null when it cannot.
    // `handshake_time` is how long a peer may take to send its handshake.
    static std::unique_ptr<AnswerSocket> start(Take take,
                                               std::chrono::milliseconds handshake_time = std::chrono::seconds(3));
    ~AnswerSocket();
    AnswerSocket(const AnswerSocket&) = delete;
    AnswerSocket& operator=(const AnswerSocket&) = delete;

    uint16_t port() const { return port_; }

  private:
    AnswerSocket(Take take, int listener, int wake, uint16_t port, std::chrono::milliseconds handshake_time);
    struct Peer;
    void serve();
    void accept_all(std::vector<Peer>& peers);
    bool make_room(std::vector<Peer>& peers);
    int wait_ms(const std::vector<Peer>& peers) const;
    bool step(Peer& peer);
    bool read_more(Peer& peer);
    void begin_answer(Peer& peer);
    bool send_more(Peer& peer);

    Take take_;
    int listener_;
    int wake_;
    uint16_t port_;
    std::chrono::milliseconds handshake_time_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace ulvo::platform
