// rounds serve: the back office in a browser, on the same database and functions as the
// commands. Pages are made on the server; forms carry the session's token; every route checks
// the session and the person's role itself.
#pragma once
#include <memory>
#include <string>

namespace rounds::web {

class Server {
 public:
  // Opens no connection yet: the first request does. Connections are checked at bind.
  explicit Server(const std::string& db_spec);
  ~Server();
  // Listens on host and port (0: a free one); returns the port, or throws naming the address.
  int bind(const std::string& host, int port);
  // Serves requests until stop.
  void run();
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Whether a listening address reaches only this machine.
bool is_loopback(const std::string& host);

}  // namespace rounds::web
