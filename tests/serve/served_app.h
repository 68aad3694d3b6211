// A `vexa serve` of this build for one test: its own folders (a root, an
// output folder, the inbox) and queue, listening on a free loopback port,
// stopped at the end; plus an HTTP client that talks to it as the page does.
#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/background_program.h"
#include "support/temp_dir.h"

namespace vexa::test {

using Json = nlohmann::json;

// Waits up to a generous `limit` for `condition`.
inline bool waitFor(const std::function<bool()>& condition,
                    std::chrono::seconds limit = std::chrono::seconds(90)) {
  for (auto end = std::chrono::steady_clock::now() + limit;
       std::chrono::steady_clock::now() < end;) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

class ServedApp {
 public:
  // `extra`: more options of serve; `queueUrl`: "" for a SQLite file of its
  // own; `environment`: variables added to the test's for the server.
  explicit ServedApp(std::vector<std::string> extra = {}, std::string queueUrl = "",
                     std::string listen = "127.0.0.1:0", std::vector<std::string> environment = {})
      : queue(queueUrl.empty() ? "sqlite:" + dir.file("queue.db") : queueUrl) {
    for (const char* folder : {"media", "out", "inbox"})
      std::filesystem::create_directories(dir.file(folder));
    std::vector<std::string> argv = {VEXA_TEST_BUILD_DIR "/cli/vexa",
                                     "serve",
                                     "--listen",
                                     listen,
                                     "--root",
                                     dir.file("media"),
                                     "--root",
                                     dir.file("out"),
                                     "--inbox",
                                     dir.file("inbox"),
                                     "--queue",
                                     queue};
    argv.insert(argv.end(), extra.begin(), extra.end());
    environment.push_back("TMPDIR=" + dir.path());
    program = std::make_unique<BackgroundProgram>(argv, environment);
    waitFor([&] {
      return program->out().find('\n') != std::string::npos ||
             program->wait(std::chrono::seconds(0)) >= 0;
    });
    std::string line = program->out();
    if (line.starts_with("http://")) {
      base = line.substr(0, line.find('\n'));
      if (base.ends_with("/")) base.pop_back();
      size_t colon = base.rfind(':');
      port = std::stoi(base.substr(colon + 1));
      host = base.substr(7, colon - 7);
    }
  }
  ~ServedApp() { stop(); }

  bool running() const { return port > 0; }
  int stop() {
    if (!program) return -1;
    program->signal(SIGTERM);
    int status = program->wait(std::chrono::seconds(60));
    return status;
  }

  std::string file(const std::string& name) const { return dir.file(name); }
  std::string hostHeader() const { return host + ":" + std::to_string(port); }
  std::string origin() const { return "http://" + hostHeader(); }

  httplib::Client client() const {
    httplib::Client c(host, port);
    c.set_read_timeout(60, 0);
    c.set_default_headers({{"Origin", origin()}});
    return c;
  }
  // The answer of a request and its JSON body.
  struct Answer {
    int status = 0;
    Json body;
    httplib::Headers headers;
    std::string raw;
  };
  Answer get(const std::string& path, const httplib::Headers& headers = {}) const {
    auto c = client();
    return answer(c.Get(path.c_str(), headers));
  }
  Answer post(const std::string& path, const std::string& body,
              const httplib::Headers& headers = {}) const {
    auto c = client();
    return answer(c.Post(path.c_str(), headers, body, "application/json"));
  }
  Answer post(const std::string& path, const Json& body) const { return post(path, body.dump()); }
  Answer del(const std::string& path) const {
    auto c = client();
    return answer(c.Delete(path.c_str()));
  }
  static Answer answer(const httplib::Result& r) {
    Answer a;
    if (!r) return a;
    a.status = r->status;
    a.headers = r->headers;
    a.raw = r->body;
    a.body = Json::parse(r->body, nullptr, false);
    return a;
  }
  Json job(int64_t id) const { return get("/api/jobs/" + std::to_string(id)).body; }
  std::string state(int64_t id) const {
    Answer a = get("/api/jobs/" + std::to_string(id));
    return a.status == 200 ? a.body.value("state", "") : "gone";
  }

  TempDir dir;
  std::string queue;
  std::unique_ptr<BackgroundProgram> program;
  std::string base, host;
  int port = 0;
};

}  // namespace vexa::test
