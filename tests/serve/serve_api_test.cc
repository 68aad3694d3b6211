// The web server's API against the real server on loopback, with real
// conversions by its own worker slots or by a `vexa worker` beside it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "hosts/queue/job_queue.h"
#include "serve/served_app.h"
#include "support/clip_maker.h"
#include "support/program_run.h"
#include "support/redis_server.h"

namespace vexa::test {
namespace {

namespace fs = std::filesystem;

std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// Reads /api/events, each event with its type and data, until `until` says
// so (true) or the stream ends or a generous wait passes; false then.
bool followEvents(const ServedApp& app,
                  const std::function<bool(const std::string& type, const Json& data)>& until) {
  httplib::Client c(app.host, app.port);
  c.set_read_timeout(120, 0);
  std::string buffer;
  bool found = false;
  // The stream's keep-alive comments come through here too, so a stream
  // that never says what is awaited ends the test instead of stalling it.
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(90);  // under the test's own limit
  c.Get("/api/events", [&](const char* data, size_t length) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    buffer.append(data, length);
    for (size_t end; (end = buffer.find("\n\n")) != std::string::npos;) {
      std::string message = buffer.substr(0, end);
      buffer.erase(0, end + 2);
      std::string event, payload;
      std::istringstream lines(message);
      for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("event: ")) event = line.substr(7);
        if (line.starts_with("data: ")) payload = line.substr(6);
      }
      if (event.empty()) continue;
      if (until(event, Json::parse(payload, nullptr, false))) {
        found = true;
        return false;  // ends the stream
      }
    }
    return true;
  });
  return found;
}

// Reads /api/events until an event of `type` for job `id` arrives; keeps
// every event type seen on the way.
bool followUntil(const ServedApp& app, int64_t id, const std::string& type,
                 std::vector<std::string>& seen) {
  return followEvents(app, [&](const std::string& event, const Json& j) {
    seen.push_back(event);
    // A refresh holds the running jobs only: where the job is now is asked.
    if (event == "refresh") return app.state(id) == type;
    return j.is_object() && j.value("id", 0) == id && event == type;
  });
}

// Sends `request` as it is and answers what the server sends back until it
// closes the connection or a generous wait ends.
std::string rawExchange(const ServedApp& app, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(app.port));
  ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
    timeval wait{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
      answer.append(buffer, static_cast<size_t>(n));
      if (answer.find("\r\n\r\n") != std::string::npos) break;
    }
  }
  ::close(fd);
  return answer;
}

// A clip the phone destination must re-encode (4:4:4 chroma) and that takes
// it seconds to: a job still converting when the test acts on it.
std::string makeSlowClip(const ServedApp& app) {
  std::string out = app.file("media/slow.mp4");
  bool made = runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=150", "-c:v",
                         "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv444p", out},
                        out);
  EXPECT_TRUE(made);
  return out;
}

int64_t addOne(const ServedApp& app, const Json& body) {
  ServedApp::Answer a = app.post("/api/jobs", body);
  EXPECT_EQ(a.status, 201) << a.raw;
  if (a.status != 201 || a.body["jobs"].empty()) return 0;
  return a.body["jobs"][0]["id"].get<int64_t>();
}

TEST(ServeApi, AClipConvertsWhileTheEventsFollowItAndItsOutputDownloadsInRanges) {
  ServedApp app;
  ASSERT_TRUE(app.running()) << app.program->err();
  std::string clip = makeMp4H264Aac(app.file("media"), "clip.mp4", 4.0);
  ServedApp::Answer plan = app.post("/api/plan", Json{{"path", clip}, {"destination", "phone"}});
  ASSERT_EQ(plan.status, 200) << plan.raw;
  EXPECT_TRUE(plan.body["matched"].get<bool>());
  EXPECT_FALSE(plan.body["outputs"].empty());

  int64_t id = addOne(
      app, Json{{"paths", {clip}}, {"destination", "phone"}, {"output_folder", app.file("out")}});
  std::vector<std::string> seen;
  ASSERT_TRUE(followUntil(app, id, "done", seen)) << app.program->err();
  Json job = app.job(id);
  EXPECT_EQ(job["output"], app.file("out/clip.mp4"));

  ServedApp::Answer whole = app.get("/api/jobs/" + std::to_string(id) + "/output");
  ASSERT_EQ(whole.status, 200);
  EXPECT_EQ(whole.raw.size(), fs::file_size(app.file("out/clip.mp4")));
  ServedApp::Answer part =
      app.get("/api/jobs/" + std::to_string(id) + "/output", {{"Range", "bytes=4-11"}});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.raw, whole.raw.substr(4, 8));
  writeFile(app.file("downloaded.mp4"), whole.raw);
  std::string duration =
      captureOutput({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                     app.file("downloaded.mp4")});
  EXPECT_NEAR(std::atof(duration.c_str()), 4.0, 0.3);
}

TEST(ServeApi, AFolderBecomesAJobPerFileAndTheListPagesThroughThem) {
  ServedApp app({"--no-worker"});
  ASSERT_TRUE(app.running()) << app.program->err();
  fs::create_directories(app.file("media/shows"));
  for (const char* name : {"a.mp4", "b.mp4", "c.mp4"})
    makeMp4H264Aac(app.file("media/shows"), name);
  ServedApp::Answer a =
      app.post("/api/jobs", Json{{"paths", {app.file("media/shows")}}, {"destination", "mkv"}});
  ASSERT_EQ(a.status, 201) << a.raw;
  EXPECT_EQ(a.body["jobs"].size(), 3u);
  ServedApp::Answer page = app.get("/api/jobs?state=pending&offset=1&limit=1");
  ASSERT_EQ(page.status, 200);
  ASSERT_EQ(page.body["jobs"].size(), 1u);
  EXPECT_EQ(page.body["jobs"][0]["source"], app.file("media/shows/b.mp4"));
  EXPECT_EQ(page.body["total"], 3);

  ServedApp::Answer files = app.get("/api/files?path=" + app.file("media"));
  ASSERT_EQ(files.status, 200);
  EXPECT_EQ(files.body["entries"][0]["kind"], "folder") << "folders first";
}

TEST(ServeApi, EveryMistakeOfARequestIsNamed) {
  ServedApp app({"--no-worker"});
  ASSERT_TRUE(app.running()) << app.program->err();
  std::string clip = makeMp4H264Aac(app.file("media"));
  struct Case {
    const char* route;
    Json body;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {"/api/jobs", Json{{"paths", {clip}}, {"destination", "nosuch"}}, 400, "nosuch"},
      {"/api/jobs",
       Json{{"paths", {clip}}, {"destination", "phone"}, {"options", {{"quality", "zzz"}}}}, 400,
       "quality"},
      {"/api/jobs",
       Json{{"paths", {clip}}, {"destination", "phone"}, {"options", {{"colour", "red"}}}}, 400,
       "unknown option 'colour'"},
      {"/api/jobs",
       Json{{"paths", {clip}}, {"destination", "phone"}, {"options", {{"target_size", "lots"}}}},
       400, "target-size cannot be"},
      {"/api/jobs",
       Json{{"paths", {clip}}, {"destination", "m4a"}, {"options", {{"video_bitrate", "1M"}}}}, 400,
       "takes no parameter video-bitrate"},
      {"/api/jobs",
       Json{{"paths", {clip, "/etc/passwd"}}, {"destination", "phone"}, {"output_folder", "/etc"}},
       400, "/etc: not inside"},
      {"/api/jobs", Json{{"destination", "phone"}}, 400, "paths must be"},
      {"/api/plan", Json{{"path", clip}, {"destination", "nosuch"}}, 400, "nosuch"},
      {"/api/plan", Json{{"path", "/etc/passwd"}, {"destination", "phone"}}, 403, "not inside"},
  };
  for (const Case& c : cases) {
    ServedApp::Answer a = app.post(c.route, c.body);
    EXPECT_EQ(a.status, c.status) << c.route << " " << c.body.dump() << ": " << a.raw;
    EXPECT_NE(a.raw.find(c.says), std::string::npos) << c.body.dump() << ": " << a.raw;
  }
  // Every problem at once, not the first alone.
  ServedApp::Answer both =
      app.post("/api/jobs", Json{{"paths", {"/etc/passwd"}}, {"destination", "no such"}});
  EXPECT_EQ(both.body["errors"].size(), 2u) << both.raw;

  for (const char* route : {"/api/jobs", "/api/plan", "/api/login"}) {
    for (const char* body : {"", "{", "[1,2]", "\"text\""}) {
      ServedApp::Answer a = app.post(route, std::string(body));
      EXPECT_EQ(a.status, 400) << route << " " << body;
      EXPECT_TRUE(a.body.contains("error")) << a.raw;
    }
  }
  // Refused from the headers, before a byte of the body is read.
  std::string huge =
      rawExchange(app, "POST /api/jobs HTTP/1.1\r\nHost: " + app.hostHeader() +
                           "\r\nOrigin: " + app.origin() + "\r\nContent-Length: 2097152\r\n\r\n");
  EXPECT_TRUE(huge.starts_with("HTTP/1.1 413")) << huge;
  EXPECT_EQ(app.get("/api/destinations/nosuch").status, 404);
  EXPECT_EQ(app.get("/api/jobs/999").status, 404);
  EXPECT_EQ(app.get("/api/jobs?state=sleeping").status, 400);
  ServedApp::Answer gone = app.get("/api/info?path=" + app.file("media/vanished.mp4"));
  EXPECT_EQ(gone.status, 403) << "a path that does not exist resolves nowhere";
}

// A size for the whole output, or a video bit rate, asked of a job reaches
// its conversion: the output lands under the size.
TEST(ServeApi, ATargetSizeOrVideoBitRateOfAJobReachesItsConversion) {
  ServedApp app;
  ASSERT_TRUE(app.running()) << app.program->err();
  std::string clip = makeMp4H264Aac(app.file("media"), "clip.mp4", 4.0);
  struct Case {
    const char* option;
    const char* value;
    const char* folder;
  } cases[] = {{"target_size", "120K", "out/sized"}, {"video_bitrate", "150k", "out/rated"}};
  for (const Case& c : cases) {
    int64_t id = addOne(app, Json{{"paths", {clip}},
                                  {"destination", "phone"},
                                  {"output_folder", app.file(c.folder)},
                                  {"options", {{c.option, c.value}}}});
    ASSERT_GT(id, 0) << c.option;
    EXPECT_TRUE(waitFor([&] { return app.state(id) == "done"; }))
        << c.option << ": " << app.job(id).dump();
    Json job = app.job(id);
    std::string flag = std::string("--") + c.option;
    std::replace(flag.begin(), flag.end(), '_', '-');
    EXPECT_EQ(job["options"], Json::array({flag, c.value})) << job.dump();
  }
  EXPECT_LE(fs::file_size(app.file("out/sized/clip.mp4")), 120000u);
}

// The stream reads only what a queue of any length holds few of: a change
// made elsewhere to a job that is not running shows in the counts; what
// this server does shows at once.
TEST(ServeApi, TheEventsTellTheCountsOfChangesMadeElsewhere) {
  ServedApp app({"--no-worker"});
  ASSERT_TRUE(app.running()) << app.program->err();
  std::string clip = makeMp4H264Aac(app.file("media"));
  int64_t first = addOne(app, Json{{"paths", {clip}}, {"destination", "mkv"}});
  int64_t second = addOne(app, Json{{"paths", {clip}}, {"destination", "webm"}});
  bool removedFirst = false, asked = false;
  // Removed elsewhere once the stream has counted both jobs: the server may
  // not have looked at the second one yet when the stream starts.
  auto removeFirstOnceBothAreCounted = [&](const Json& counts) {
    if (removedFirst || counts["pending"] != 2) return;
    removedFirst = true;
    ProgramRun removed = runVexa({"queue", "remove", std::to_string(first), "--queue", app.queue});
    EXPECT_EQ(removed.status, 0) << removed.err;
  };
  EXPECT_TRUE(followEvents(app, [&](const std::string& event, const Json& j) {
    if (event == "refresh") {
      EXPECT_TRUE(j["jobs"].empty()) << "none running: " << j.dump();
      removeFirstOnceBothAreCounted(j["counts"]);
      return false;
    }
    if (event == "counts") removeFirstOnceBothAreCounted(j);
    if (event == "removed" && j["id"] == first) {
      EXPECT_FALSE(asked) << "said once";
    }
    if (event == "counts" && j["pending"] == 1 && removedFirst && !asked) {
      asked = true;
      EXPECT_EQ(app.post("/api/jobs/" + std::to_string(second) + "/cancel", Json::object()).status,
                200);
    }
    return event == "removed" && j["id"] == second;
  }));
  EXPECT_TRUE(asked);
  EXPECT_EQ(app.get("/api/jobs").body["total"], 0);
}

TEST(ServeApi, AJobThatIsNotDoneHasNoOutputToFetchAndWaitsForAWorkerElsewhere) {
  ServedApp app({"--no-worker"});
  ASSERT_TRUE(app.running()) << app.program->err();
  std::string clip = makeMp4H264Aac(app.file("media"));
  int64_t id = addOne(
      app, Json{{"paths", {clip}}, {"destination", "mkv"}, {"output_folder", app.file("out")}});
  ServedApp::Answer early = app.get("/api/jobs/" + std::to_string(id) + "/output");
  EXPECT_EQ(early.status, 409);
  EXPECT_NE(early.body.value("error", "").find("pending"), std::string::npos) << early.raw;
  EXPECT_EQ(app.state(id), "pending") << "no worker in the server";

  ProgramRun worker = runVexa({"worker", "-q", "--queue", app.queue});
  EXPECT_EQ(worker.status, 0) << worker.err;
  EXPECT_TRUE(waitFor([&] { return app.state(id) == "done"; }));
  EXPECT_EQ(app.get("/api/jobs/" + std::to_string(id) + "/output").status, 200);
  EXPECT_EQ(app.get("/api/workers").status, 200);
}

TEST(ServeApi, ACancelledJobStopsAndLeavesNothingAndARetriedOneRunsAgain) {
  ServedApp app;
  ASSERT_TRUE(app.running()) << app.program->err();
  std::string slow = makeSlowClip(app);
  int64_t id = addOne(
      app, Json{{"paths", {slow}}, {"destination", "phone"}, {"output_folder", app.file("out")}});
  ASSERT_TRUE(waitFor([&] { return app.state(id) == "running"; }));
  // The worker records how fast it converts with the progress.
  EXPECT_TRUE(waitFor([&] {
    Json job = app.job(id);
    return job.value("fps", 0.0) > 0 && job.value("speed", 0.0) > 0;
  })) << app.job(id).dump();
  ServedApp::Answer cancel =
      app.post("/api/jobs/" + std::to_string(id) + "/cancel", Json::object());
  EXPECT_EQ(cancel.status, 200) << cancel.raw;
  EXPECT_EQ(app.state(id), "gone");
  // The worker finds its lease refused and drops what it wrote.
  EXPECT_TRUE(waitFor([&] { return namesIn(app.file("out")).empty(); }))
      << *namesIn(app.file("out")).begin();

  // An output in the way fails the job; once it is moved, retry does it.
  std::string clip = makeMp4H264Aac(app.file("media"), "clip.mp4");
  writeFile(app.file("out/clip.mp4"), "in the way");
  int64_t second = addOne(
      app, Json{{"paths", {clip}}, {"destination", "phone"}, {"output_folder", app.file("out")}});
  ASSERT_TRUE(waitFor([&] { return app.state(second) == "failed"; }));
  EXPECT_NE(app.job(second)["reason"].get<std::string>().find("exists"), std::string::npos);
  fs::remove(app.file("out/clip.mp4"));
  EXPECT_EQ(app.post("/api/jobs/" + std::to_string(second) + "/retry", Json::object()).status, 200);
  EXPECT_TRUE(waitFor([&] { return app.state(second) == "done"; }));
  EXPECT_EQ(app.post("/api/jobs/" + std::to_string(second) + "/cancel", Json::object()).status,
            409);
  EXPECT_EQ(app.del("/api/jobs/" + std::to_string(second)).status, 200);
  EXPECT_EQ(app.state(second), "gone");
}

// The server's own slots tell a job's progress as the engine reports it,
// not as its lease recorded it a second or more before: such an event says
// when the engine reported it, and the progress told never goes back.
TEST(ServeApi, TheServersOwnSlotsTellProgressAsTheEngineReportsIt) {
  ServedApp app;
  ASSERT_TRUE(app.running()) << app.program->err();
  std::string slow = makeSlowClip(app);
  int64_t id = addOne(
      app, Json{{"paths", {slow}}, {"destination", "phone"}, {"output_folder", app.file("out")}});
  std::vector<double> told;
  int reported = 0;
  double fps = 0;
  EXPECT_TRUE(followEvents(app, [&](const std::string& event, const Json& j) {
    if (event != "progress" || !j.is_object() || j.value("id", int64_t{0}) != id) return false;
    told.push_back(j["progress"].get<double>());
    if (j.contains("reported_at")) {
      ++reported;
      auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
      EXPECT_NEAR(static_cast<double>(j["reported_at"].get<int64_t>()), static_cast<double>(now),
                  60000.0);
      fps = std::max(fps, j.value("fps", 0.0));
    }
    return reported >= 2 && fps > 0;
  })) << app.program->err();
  EXPECT_TRUE(std::is_sorted(told.begin(), told.end())) << testing::PrintToString(told);
  EXPECT_EQ(app.post("/api/jobs/" + std::to_string(id) + "/cancel", Json::object()).status, 200);
}

// A browser that reconnects with the id of an event from an earlier run of
// the server (ids start over) gets a refresh, not a wait for ids to catch up.
TEST(ServeApi, AnEventIdFromAnEarlierRunBringsARefresh) {
  ServedApp app({"--no-worker"});
  ASSERT_TRUE(app.running()) << app.program->err();
  httplib::Client c(app.host, app.port);
  c.set_read_timeout(60, 0);
  std::string first;
  c.Get("/api/events", {{"Last-Event-ID", "999999"}}, [&](const char* data, size_t length) {
    first.append(data, length);
    return first.find("\n\n") == std::string::npos;
  });
  EXPECT_NE(first.find("event: refresh"), std::string::npos) << first;
}

// A film split into chunks (as a worker splits it) is cancelled whole: its
// pieces leave the queue and its work folder goes, when it lies inside the
// served folders; one outside them is not the server's to touch.
TEST(ServeApi, CancellingAFilmInChunksRemovesItsPiecesAndItsWorkFolder) {
  ServedApp app({"--no-worker"});
  ASSERT_TRUE(app.running()) << app.program->err();
  std::string clip = makeMp4H264Aac(app.file("media"));
  auto queue = hosts::openQueue(app.queue);
  struct Case {
    std::string workFolder;
    bool removed;
  } cases[] = {{app.file("out/.clip.vexa-chunks-1"), true},
               {app.file("elsewhere/.clip.vexa-chunks-2"), false}};
  for (const Case& c : cases) {
    int64_t id = addOne(
        app, Json{{"paths", {clip}}, {"destination", "mkv"}, {"output_folder", app.file("out")}});
    fs::create_directories(c.workFolder);
    writeFile(c.workFolder + "/chunk-0.mkv", "a chunk");
    ASSERT_EQ(queue->take("w", 60000)->id, id);
    ASSERT_TRUE(queue->split(id, "w", c.workFolder, std::vector<hosts::JobRecord>(3)));
    int64_t piece = queue->pieces(id).at(1).id;
    EXPECT_EQ(app.post("/api/jobs/" + std::to_string(piece) + "/cancel", Json::object()).status,
              200);
    EXPECT_EQ(app.state(id), "gone") << "a piece's cancel is the film's";
    EXPECT_TRUE(queue->list().empty());
    EXPECT_EQ(fs::exists(c.workFolder), !c.removed) << c.workFolder;
  }
}

// A film split into chunks is one job with its pieces under it, in the list,
// on its own and in the events: its progress is over the whole film, the
// pieces weighted by their length, and once its pieces are done it is
// pending again (its join is next), not added.
TEST(ServeApi, AFilmInChunksIsOneJobWithItsPiecesUnderIt) {
  ServedApp app({"--no-worker"});
  ASSERT_TRUE(app.running()) << app.program->err();
  std::string clip = makeMp4H264Aac(app.file("media"));
  auto queue = hosts::openQueue(app.queue);
  // A job before the film, held running meanwhile: handed back at the end,
  // it is the one the take after the pieces starts, and the film, pending
  // again, waits its turn to be joined.
  int64_t before = addOne(app, Json{{"paths", {clip}}, {"destination", "webm"}});
  int64_t film = addOne(
      app, Json{{"paths", {clip}}, {"destination", "mkv"}, {"output_folder", app.file("out")}});
  ASSERT_EQ(queue->take("w", 60000)->id, before);
  ASSERT_EQ(queue->take("w", 60000)->id, film);
  std::vector<hosts::JobRecord> cut(2);
  cut[0].piece = "chunk 0";
  cut[0].weight = 30;
  cut[1].piece = "rest";
  cut[1].weight = 10;
  ASSERT_TRUE(queue->split(film, "w", app.file("out/.clip.vexa-chunks-1"), cut));
  std::vector<hosts::JobRecord> pieces = queue->pieces(film);
  ASSERT_EQ(pieces.size(), 2u);

  Json shown = app.job(film);
  EXPECT_EQ(shown["state"], "waiting");
  ASSERT_EQ(shown["children"].size(), 2u) << shown.dump();
  EXPECT_EQ(shown["children"][1]["piece"], "rest");
  Json listed = app.get("/api/jobs?state=waiting").body;
  ASSERT_EQ(listed["jobs"].size(), 1u) << listed.dump();
  EXPECT_EQ(listed["jobs"][0]["children"].size(), 2u);

  // The first piece half done: three eighths of the film's pieces.
  std::vector<std::string> seen;
  bool halfway = false, finished = false;
  auto isFilm = [&](const Json& j) { return j.is_object() && j.value("id", int64_t{0}) == film; };
  EXPECT_TRUE(followEvents(app, [&](const std::string& event, const Json& j) {
    // Once the server follows the film: the stream's first view of it
    // (the server may have looked at it before the stream began, or not).
    bool followed = event == "refresh" ? std::any_of(j["jobs"].begin(), j["jobs"].end(), isFilm)
                                       : isFilm(j) && j["state"] == "waiting";
    if (followed && !halfway) {
      halfway = true;
      EXPECT_EQ(queue->take("w", 60000)->id, pieces[0].id);
      EXPECT_TRUE(queue->renew(pieces[0].id, "w", 60000, 0.5));
      return false;
    }
    if (!halfway || !isFilm(j)) return false;
    seen.push_back(event);
    if (event == "progress" && !finished) {
      EXPECT_NEAR(j["progress"].get<double>(), 0.98 * 0.375, 0.001) << j.dump();
      EXPECT_EQ(j["children"].size(), 2u);
      finished = true;
      EXPECT_TRUE(queue->finish(pieces[0].id, "w", ""));
      EXPECT_EQ(queue->take("w", 60000)->id, pieces[1].id);
      EXPECT_TRUE(queue->finish(pieces[1].id, "w", ""));
      EXPECT_TRUE(queue->release(before, "w"));
      EXPECT_EQ(queue->take("w", 60000)->id, before);
      return false;
    }
    return event == "pending" || event == "added";
  })) << testing::PrintToString(seen);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), "pending") << testing::PrintToString(seen);
  EXPECT_TRUE(finished);
}

TEST(ServeApi, SigtermReturnsTheRunningJobToTheQueueAndExitsCleanly) {
  ServedApp app;
  ASSERT_TRUE(app.running()) << app.program->err();
  std::string slow = makeSlowClip(app);
  int64_t id = addOne(
      app, Json{{"paths", {slow}}, {"destination", "phone"}, {"output_folder", app.file("out")}});
  ASSERT_TRUE(waitFor([&] { return app.state(id) == "running"; }));
  EXPECT_EQ(app.stop(), 0) << app.program->err();
  ProgramRun list = runVexa({"queue", "list", "--json", "--queue", app.queue});
  Json jobs = Json::parse(list.out);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0]["state"], "pending");
  EXPECT_EQ(jobs[0]["attempts"], 0);
  EXPECT_TRUE(namesIn(app.file("out")).empty());
}

TEST(ServeApi, ARedisQueueIsServedAsTheEmbeddedOneIs) {
  RedisServer redis;
  ServedApp app({}, redis.url());
  ASSERT_TRUE(app.running()) << app.program->err();
  std::string clip = makeMp4H264Aac(app.file("media"));
  int64_t id = addOne(
      app, Json{{"paths", {clip}}, {"destination", "mkv"}, {"output_folder", app.file("out")}});
  EXPECT_TRUE(waitFor([&] { return app.state(id) == "done"; })) << app.program->err();
  EXPECT_TRUE(fs::exists(app.file("out/clip.mkv")));
}

// The first half minute of a file's sound, in a form browsers play, made
// once; and a job's plan from the options it was added with.
TEST(ServeApi, APreviewIsTheSourcesFirstSecondsOfSoundAndAJobShowsItsPlan) {
  ServedApp app({"--no-worker"});
  ASSERT_TRUE(app.running()) << app.program->err();
  std::string film = makeMp4H264Aac(app.file("media"), "film.mp4", 40.0);
  ServedApp::Answer sound = app.get("/api/preview?path=" + film);
  ASSERT_EQ(sound.status, 200) << sound.raw;
  EXPECT_EQ(sound.headers.find("Content-Type")->second, "audio/mp4");
  writeFile(app.file("preview.m4a"), sound.raw);
  std::string streams = captureOutput(
      {"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,codec_name", "-show_entries",
       "format=duration", "-of", "csv=p=0", app.file("preview.m4a")});
  EXPECT_NE(streams.find("aac,audio"), std::string::npos) << streams;
  EXPECT_EQ(streams.find("video"), std::string::npos) << "sound only: " << streams;
  double seconds = std::atof(streams.substr(streams.rfind('\n', streams.size() - 2) + 1).c_str());
  EXPECT_NEAR(seconds, 30.0, 0.5) << streams;
  ServedApp::Answer again = app.get("/api/preview?path=" + film, {{"Range", "bytes=0-99"}});
  EXPECT_EQ(again.status, 206);
  EXPECT_EQ(again.raw, sound.raw.substr(0, 100)) << "the same file, from the cache";

  std::string silent = app.file("media/silent.mp4");
  ASSERT_TRUE(runFfmpeg(
      {"-f", "lavfi", "-i", "testsrc=duration=1:size=160x120:rate=25", "-c:v", "libx264", silent},
      silent));
  struct Refusal {
    std::string path;
    int status;
  } refusals[] = {
      {silent, 422},                // no sound to preview: the engine's reason
      {app.file("queue.db"), 403},  // outside the served folders
      {app.file("media/gone.mp4"), 403},
  };
  for (const Refusal& r : refusals) {
    ServedApp::Answer a = app.get("/api/preview?path=" + r.path);
    EXPECT_EQ(a.status, r.status) << r.path << ": " << a.raw;
    EXPECT_FALSE(a.body.value("error", "").empty()) << a.raw;
  }

  int64_t id = addOne(app, Json{{"paths", {film}},
                                {"destination", "phone"},
                                {"options", {{"quality", "high"}, {"overwrite", "overwrite"}}}});
  ServedApp::Answer plan = app.get("/api/jobs/" + std::to_string(id) + "/plan");
  ASSERT_EQ(plan.status, 200) << plan.raw;
  EXPECT_EQ(plan.body["destination"], "phone");
  EXPECT_FALSE(plan.body["outputs"].empty());
  // A job added from a terminal may name a file outside the served folders.
  std::string outside = makeMp4H264Aac(app.file(""), "outside.mp4");
  ProgramRun add = runVexa({"queue", "add", "--queue", app.queue, "--to", "mkv", outside});
  ASSERT_EQ(add.status, 0) << add.err;
  int64_t foreign = std::atoll(add.out.c_str());
  EXPECT_EQ(app.get("/api/jobs/" + std::to_string(foreign) + "/plan").status, 403);
  EXPECT_EQ(app.get("/api/jobs/99999/plan").status, 404);
}

// The paused state is the queue's: with a Redis queue, the server's own
// slots and a `vexa worker` beside them both start nothing until the resume.
TEST(ServeApi, APausedQueueStartsNothingOnAnyWorkerUntilResumed) {
  RedisServer redis;
  ServedApp app({}, redis.url());
  ASSERT_TRUE(app.running()) << app.program->err();
  ServedApp::Answer paused = app.post("/api/queue/pause", Json::object());
  ASSERT_EQ(paused.status, 200) << paused.raw;
  EXPECT_TRUE(paused.body["paused"].get<bool>());
  EXPECT_TRUE(app.get("/api/queue").body["paused"].get<bool>());
  EXPECT_TRUE(app.get("/api/jobs").body["paused"].get<bool>());
  EXPECT_NE(runVexa({"queue", "status", "--queue", app.queue}).out.find("paused"),
            std::string::npos);

  std::string clip = makeMp4H264Aac(app.file("media"));
  int64_t id = addOne(
      app, Json{{"paths", {clip}}, {"destination", "mkv"}, {"output_folder", app.file("out")}});
  ProgramRun worker = runVexa({"worker", "-q", "--queue", app.queue});
  EXPECT_EQ(worker.status, 0) << worker.err;
  EXPECT_NE(worker.err.find("the queue is paused"), std::string::npos) << worker.err;
  EXPECT_EQ(app.state(id), "pending");
  EXPECT_FALSE(fs::exists(app.file("out/clip.mkv")));

  ServedApp::Answer resumed = app.post("/api/queue/resume", Json::object());
  ASSERT_EQ(resumed.status, 200) << resumed.raw;
  EXPECT_FALSE(resumed.body["paused"].get<bool>());
  std::vector<std::string> seen;
  EXPECT_TRUE(followUntil(app, id, "done", seen))
      << "state " << app.state(id) << ", events seen: " << testing::PrintToString(seen) << "\n"
      << app.program->err();
  EXPECT_TRUE(fs::exists(app.file("out/clip.mkv")));
  EXPECT_EQ(app.post("/api/queue/pause", "", {{"Origin", "http://elsewhere.example"}}).status, 403)
      << "a page of another site cannot pause it";
}

// A queue server that asks for a password (on 127.0.0.1): the children the
// server runs (queue add, here) get it however the server was given it,
// and no answer, page or message shows it.
TEST(ServeApi, APasswordOfTheQueueReachesTheServersOwnCommandsAndNothingElse) {
  constexpr const char* kSecret = "pw-s3cret-of-the-queue";
  RedisServer redis(/*loopbackPort=*/true);
  redis.cli({"CONFIG", "SET", "requirepass", kSecret});
  std::string url = "redis://127.0.0.1:" + std::to_string(redis.port());
  TempDir keys;
  std::string file = keys.file("queue-password");
  writeFile(file, std::string(kSecret) + "\n");
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  struct Case {
    const char* name;
    std::vector<std::string> options, environment;
  } cases[] = {
      {"in the environment", {}, {std::string("VEXA_QUEUE_PASSWORD=") + kSecret}},
      {"in a file", {"--queue-password-file", file}, {}},
  };
  for (const Case& c : cases) {
    ServedApp app(c.options, url, "127.0.0.1:0", c.environment);
    ASSERT_TRUE(app.running()) << c.name << ": " << app.program->err();
    std::string clip = makeMp4H264Aac(app.file("media"));
    int64_t id = addOne(app, Json{{"paths", {clip}}, {"destination", "mkv"}});
    ASSERT_GT(id, 0) << c.name;
    EXPECT_TRUE(waitFor([&] { return app.state(id) == "done"; })) << c.name;
    for (const char* path : {"/api/jobs", "/api/workers", "/api/queue", "/", "/app.js"}) {
      EXPECT_EQ(app.get(path).raw.find(kSecret), std::string::npos) << c.name << ": " << path;
    }
    EXPECT_EQ(app.stop(), 0) << c.name;
    EXPECT_EQ(app.program->out().find(kSecret), std::string::npos) << c.name;
    EXPECT_EQ(app.program->err().find(kSecret), std::string::npos) << c.name;
  }
}

TEST(ServeApi, AnUploadLandsInTheInboxWholeOrNotAtAll) {
  ServedApp app({"--max-upload", "100000"});
  ASSERT_TRUE(app.running()) << app.program->err();
  auto c = app.client();
  std::string bytes(50000, 'x');
  auto first = c.Post("/api/upload?name=a.bin", bytes, "application/octet-stream");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 201) << first->body;
  EXPECT_EQ(readFile(app.file("inbox/a.bin")), bytes);
  struct Case {
    std::string query;
    size_t size;
    int status;
  };
  const Case cases[] = {
      {"name=a.bin", 10, 409},                              // never replaces
      {"name=big.bin", 200000, 413},                        // over --max-upload
      {"name=../escape.bin", 10, 400},                      // not a plain name
      {"name=x.bin&folder=" + app.file("media"), 10, 403},  // uploads go to the inbox only
  };
  for (const Case& k : cases) {
    auto r = c.Post(("/api/upload?" + k.query).c_str(), std::string(k.size, 'y'),
                    "application/octet-stream");
    ASSERT_TRUE(r) << k.query;
    EXPECT_EQ(r->status, k.status) << k.query << ": " << r->body;
  }
  EXPECT_EQ(namesIn(app.file("inbox")), (std::set<std::string>{"a.bin"})) << "nothing partial left";
  EXPECT_EQ(readFile(app.file("inbox/a.bin")), bytes);
  EXPECT_TRUE(namesIn(app.file("media")).empty());
}

TEST(ServeApi, APortInUseIsAClearRefusal) {
  ServedApp first;
  ASSERT_TRUE(first.running());
  ProgramRun second =
      runVexa({"serve", "--listen", first.hostHeader(), "--root", first.file("media"), "--queue",
               "sqlite:" + first.file("second.db")});
  EXPECT_EQ(second.status, 2);
  EXPECT_NE(second.err.find("cannot listen on " + first.hostHeader()), std::string::npos)
      << second.err;
  ProgramRun noQueue = runVexa({"serve", "--listen", "127.0.0.1:0", "--root", first.file("media"),
                                "--queue", "bogus:" + first.file("q.db")});
  EXPECT_NE(noQueue.status, 0);
  EXPECT_NE(noQueue.err.find("no queue store takes"), std::string::npos) << noQueue.err;
}

}  // namespace
}  // namespace vexa::test
