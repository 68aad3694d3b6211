// What the web server refuses: paths out of its folders in every spelling,
// requests for another host name or from another site's page, users
// without the token on an address beyond loopback, clients too slow.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "serve/served_app.h"
#include "support/clip_maker.h"
#include "support/program_run.h"

namespace vexa::test {
namespace {

namespace fs = std::filesystem;

// Eight spellings go to three routes, so 24 requests must be refused alike, and then the same
// folder must still work when asked for plainly.
TEST(ServeSecurity, NoPathOutsideTheServedFoldersIsRead) {
  ServedApp app({"--no-worker"});
  ASSERT_TRUE(app.running()) << app.program->err();
  makeMp4H264Aac(app.file("media"));
  // Both links lie inside the served folder, so comparing the start of the path would let them
  // through; only where they lead shows that they are outside.
  fs::create_symlink("/etc", app.file("media/etc-link"));
  fs::create_symlink("/etc/passwd", app.file("media/passwd.mp4"));
  const std::string media = app.file("media");
  // The strings go into the URL as they stand. Decoded, %2e%2e is "..", %2F is a slash and %00 is
  // a NUL byte, which would cut a C string short after the folder's name.
  const std::string queries[] = {
      "/etc",
      media + "/../../../../etc",
      media + "/%2e%2e/%2e%2e/%2e%2e/%2e%2e/etc",
      "%2Fetc%2Fpasswd",
      media + "/etc-link",
      media + "/passwd.mp4",
      media + "%00/clip.mp4",
      "relative/clip.mp4",
  };
  for (const std::string& q : queries) {
    for (const char* route : {"/api/files?path=", "/api/info?path=", "/api/thumbnail?path="}) {
      ServedApp::Answer a = app.get(route + q);
      // 403 is expected even where the path does not suit the route, such as a folder for
      // /api/info, so the refusal must come before an error about the kind of file.
      EXPECT_EQ(a.status, 403) << route << q << ": " << a.raw;
      // The status alone would not show a body that leaks, so the text is searched for the entry
      // that begins /etc/passwd.
      EXPECT_EQ(a.raw.find("root:"), std::string::npos) << "nothing of /etc/passwd";
    }
  }
  // This shows that the refusals above are not simply the answer to everything.
  ServedApp::Answer listing = app.get("/api/files?path=" + media);
  ASSERT_EQ(listing.status, 200);
  for (const Json& e : listing.body["entries"]) {
    EXPECT_NE(e["name"], "etc-link") << "a symlink out of the folders is not offered";
  }
  // Outputs too: a folder that climbs out, or does not exist under a root.
  for (const std::string& folder :
       {std::string("/tmp"), media + "/../../x", media + "/etc-link/out"}) {
    // Here the bad path is a field of the JSON body and the status is 400, not 403. The second
    // folder climbs from media past the test's own folder and names x beside it.
    ServedApp::Answer a = app.post(
        "/api/jobs",
        Json{{"paths", {media + "/clip.mp4"}}, {"destination", "mkv"}, {"output_folder", folder}});
    EXPECT_EQ(a.status, 400) << folder << ": " << a.raw;
  }
}

TEST(ServeSecurity, OnlyThisServersHostAndPagesOfItsOwnOriginAreAnswered) {
  ServedApp app({"--no-worker", "--host-name", "media.home"});
  ASSERT_TRUE(app.running()) << app.program->err();
  std::string port = std::to_string(app.port);
  struct Case {
    std::string host, origin, method;
    int status;
  };
  // A wrong Host gives 421 and a wrong Origin 403. The fifth row begins with the right host and
  // port, so a comparison of the beginning only would accept it. Browsers send the origin "null"
  // for pages such as sandboxed frames.
  const Case cases[] = {
      {app.hostHeader(), "", "GET", 200},
      {"localhost:" + port, "", "GET", 200},
      {"media.home:" + port, "", "GET", 200},
      {"evil.example:" + port, "", "GET", 421},  // a rebound DNS name
      {app.hostHeader() + ".evil.example", "", "GET", 421},
      {"", "", "GET", 421},
      {app.hostHeader(), app.origin(), "POST", 200},
      {app.hostHeader(), "http://evil.example", "POST", 403},
      {app.hostHeader(), "null", "POST", 403},
      {app.hostHeader(), "", "POST", 403},  // a change says where it comes from
  };
  for (const Case& c : cases) {
    // app.client() would add the server's own Origin to every request, and the rows with an empty
    // origin need a request without one.
    httplib::Client client(app.host, app.port);
    httplib::Headers headers = {{"Host", c.host}};
    if (!c.origin.empty()) headers.emplace("Origin", c.origin);
    auto r = c.method == "GET"
                 ? client.Get("/api/jobs", headers)
                 : client.Post("/api/jobs/1/retry", headers, "{}", "application/json");
    ASSERT_TRUE(r) << c.host;
    // A retry that passed the guard finds no job 1.
    int expected = c.status == 200 && c.method == "POST" ? 404 : c.status;
    // The POST row marked 200 therefore expects 404, while the POST rows marked 403 keep their
    // status.
    EXPECT_EQ(r->status, expected) << c.host << " origin " << c.origin << ": " << r->body;
  }
  auto page = app.client().Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->get_header_value("X-Content-Type-Options"), "nosniff");
  EXPECT_TRUE(page->get_header_value("Content-Security-Policy").starts_with("default-src 'self'"));
  // The policy checked above blocks inline scripts unless it allows them explicitly. A script tag
  // with a src attribute does not match this search.
  EXPECT_EQ(page->body.find("<script>"), std::string::npos) << "no inline script";
}

TEST(ServeSecurity, BeyondLoopbackTheTokenIsAskedForAndNeverShown) {
  // The token file lives here and not in a ServedApp's own folder, because two servers in turn
  // must find the same one.
  TempDir dir;
  fs::create_directories(dir.file("media"));
  // 127.0.0.2 stands for an address of the network: not the default one.
  ProgramRun refused = runVexa({"serve", "--listen", "127.0.0.2:0", "--root", dir.file("media"),
                                "--queue", "sqlite:" + dir.file("q.db")});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("--token-file"), std::string::npos) << refused.err;

  // No token file exists yet, so the server has to create it at this start.
  ServedApp app({"--no-worker", "--token-file", dir.file("token")}, "", "127.0.0.2:0");
  ASSERT_TRUE(app.running()) << app.program->err();
  struct stat info;
  ASSERT_EQ(::stat(dir.file("token").c_str(), &info), 0);
  // The mask drops the file type bits; what is left must be read and write for the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::string token = readFile(dir.file("token"));
  // The file's last character is not part of the token: the requests below are accepted without
  // it.
  token.pop_back();
  EXPECT_GE(token.size(), 32u);
  EXPECT_EQ(app.program->out().find(token), std::string::npos);
  EXPECT_EQ(app.program->err().find(token), std::string::npos);

  struct Case {
    httplib::Headers headers;
    int status;
  };
  // The row of zeros has the token's exact length, so it must fail on content. The last row puts
  // another cookie first, so the server has to look past it.
  const Case cases[] = {
      {{}, 401},
      {{{"Authorization", "Bearer " + std::string(token.size(), '0')}}, 401},
      {{{"Cookie", "vexa_token=wrong"}}, 401},
      {{{"Authorization", "Bearer " + token}}, 200},
      {{{"Cookie", "other=1; vexa_token=" + token}}, 200},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app.get("/api/jobs", c.headers).status, c.status);
  }
  EXPECT_EQ(app.get("/").status, 200) << "the page itself asks for the token";
  EXPECT_EQ(app.post("/api/login", Json{{"token", "guess"}}).status, 401);
  ServedApp::Answer login = app.post("/api/login", Json{{"token", token}});
  ASSERT_EQ(login.status, 200);
  std::string cookie;
  // Without a Set-Cookie header the string stays empty and both checks below fail.
  for (const auto& [name, value] : login.headers) {
    if (name == "Set-Cookie") cookie = value;
  }
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos) << cookie;
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos) << cookie;
  // raw holds only the body, so a token in a header does not count here.
  EXPECT_EQ(login.raw.find(token), std::string::npos) << "the page never sees it";

  std::string kept = readFile(dir.file("token"));
  // stop() waits for the process to exit, so the next server starts from the file alone.
  app.stop();
  ServedApp again({"--no-worker", "--token-file", dir.file("token")}, "", "127.0.0.2:0");
  ASSERT_TRUE(again.running());
  EXPECT_EQ(readFile(dir.file("token")), kept) << "an existing token is kept";
  // Three characters hold at most 24 bits.
  writeFile(dir.file("short"), "abc\n");
  ProgramRun weak =
      runVexa({"serve", "--listen", "127.0.0.2:0", "--root", dir.file("media"), "--token-file",
               dir.file("short"), "--queue", "sqlite:" + dir.file("q.db")});
  EXPECT_EQ(weak.status, 2);
  EXPECT_NE(weak.err.find("128 bits"), std::string::npos) << weak.err;
}

TEST(ServeSecurity, AClientThatSendsTooSlowlyIsCutOff) {
  ServedApp app({"--no-worker"});
  ASSERT_TRUE(app.running()) << app.program->err();
  // A plain socket is used because an HTTP client would send the whole request.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(app.port));
  ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The blank line that ends the headers is left out. The Host is a valid one, so the request is
  // not refused for that.
  std::string start = "GET /api/jobs HTTP/1.1\r\nHost: " + app.hostHeader() + "\r\n";
  ASSERT_EQ(::write(fd, start.data(), start.size()), static_cast<ssize_t>(start.size()));
  // The request never ends: the server closes the connection by itself.
  timeval wait{90, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  char buffer[256];
  ssize_t n;
  // Whatever the server sends before closing is read and dropped. read gives 0 when the other side
  // has closed and -1 when the 90 seconds run out.
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
  }
  EXPECT_EQ(n, 0) << "closed by the server, not by the wait running out";
  ::close(fd);
  EXPECT_EQ(app.get("/api/jobs").status, 200) << "others are still served";
}

}  // namespace
}  // namespace vexa::test
