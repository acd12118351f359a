#pragma once
// What the io thread's connections share with the host that made them: the
// bounds, the live connections (to count them and to close them all when
// the server stops), the bytes held in unfinished request heads, the
// commands waiting for their answers and the open event sockets.
//
// Threads: everything here is used on the io thread only, except
// `event_socket_count`, read from any thread. `submit` is called on the io
// thread and posts to the task loop. No locks.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/serve/http_host.hpp"
#include "commands/json.hpp"

namespace quillmoor {

class HttpConnection;
class EventSocket;

// Anything the host may have to close when it stops.
class Connection {
 public:
  virtual ~Connection() = default;
  // Ends the connection now: its pending operations fail and release it.
  virtual void close_now() = 0;
};

struct HostCore {
  explicit HostCore(const HttpHostSetup& bounds) : setup(bounds) {}

  const HttpHostSetup& setup;
  // Whether [::1] and localhost name this server (it holds the port on ::1).
  bool ipv6_loopback = true;
  // Names of the commands the session serves; fixed before serving starts.
  std::set<std::string, std::less<>> command_names;
  // Hands a checked command to the session on the task loop.
  std::function<void(std::uint64_t id, Json message, std::string origin)> submit;
  // Called when the last connection has gone after `stopping` was set.
  std::function<void()> drained;

  std::unordered_set<Connection*> connections;
  std::size_t head_bytes = 0;
  bool stopping = false;

  std::uint64_t next_id = 1;
  // Held until answered, even when the page has gone: the command still runs.
  std::map<std::uint64_t, std::shared_ptr<HttpConnection>> waiting;

  std::vector<EventSocket*> event_sockets;
  std::atomic<std::size_t> event_socket_count{0};

  void add(Connection* connection) { connections.insert(connection); }
  void remove(Connection* connection) {
    connections.erase(connection);
    if (stopping && connections.empty() && drained) drained();
  }
};

}  // namespace quillmoor
