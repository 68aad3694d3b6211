// The web app over the queue: the page and its HTTP API, served by
// cpp-httplib. Every request passes the RequestGuard; every path passes the
// PathGuard; the answers of the engine come from the vexa commands' own
// --json outputs (ServeSettings::run).
#pragma once

#include <memory>
#include <string>

#include "hosts/queue/job_queue.h"
#include "hosts/serve/job_events.h"
#include "hosts/serve/serve_settings.h"

namespace vexa::hosts {

class WebServer {
 public:
  WebServer(ServeSettings settings, JobQueue& queue);
  ~WebServer();
  // Takes the address; false with `why` set when it cannot (in use, say).
  bool bind(std::string& why);
  // The port taken (the one asked, or a free one for port 0).
  int port() const;
  // Serves until stop(); answers when every connection is closed.
  void run();
  // From any thread (not a signal handler).
  void stop();
  // This server's own worker slots: the engine converting job `id`
  // reported `progress` (any thread); the pages hear of it at once.
  void progressed(int64_t id, const LiveProgress& progress);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

}  // namespace vexa::hosts
