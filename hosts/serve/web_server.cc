/*
 * Serves the page and its JSON API over HTTP. A request first passes the pre-routing handler,
 * which applies the request guard and the limit on body size; its route then checks the paths it
 * names and answers from the job queue, from a file, or by running a vexa command and passing its
 * output on. Thumbnails and previews are made once into a temporary cache folder and served from
 * there. Handlers run on pool threads and share one Impl. The order of calls is construct, bind(),
 * run(), which lasts until stop() is called from another thread.
 */
#include "hosts/serve/web_server.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "hosts/queue/job_json.h"
#include "hosts/queue/work_folder.h"
#include "hosts/serve/job_events.h"
#include "hosts/serve/job_request.h"
#include "hosts/serve/path_guard.h"
#include "hosts/serve/request_guard.h"
#include "hosts/serve/static_assets.h"
#include "hosts/serve/upload.h"

namespace vexa::hosts {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using httplib::Request;
using httplib::Response;

constexpr size_t kMaxJsonBody = 1 << 20;  // what a route that takes JSON reads at most
constexpr const char* kPreviewSeconds = "30";

// File names on Linux are plain bytes and need not be UTF-8, and dump() throws on such text by
// default; with `replace` the bad bytes become U+FFFD and the answer still goes out.
std::string text(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

void answer(Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(text(body) + "\n", "application/json; charset=utf-8");
}

void refuse(Response& res, int status, const std::string& error) {
  answer(res, status, Json{{"error", error}});
}

// The last line of a command's complaint, without the program's name.
std::string complaint(const CommandResult& r) {
  // Of "vexa: first\nvexa: second\n" the trailing newline goes, then all up to the last one left,
  // then the six characters of the prefix: "second" remains.
  std::string err = r.err;
  while (!err.empty() && err.back() == '\n') err.pop_back();
  if (size_t nl = err.rfind('\n'); nl != std::string::npos) err = err.substr(nl + 1);
  if (err.starts_with("vexa: ")) err = err.substr(6);
  return err.empty() ? "the command failed (status " + std::to_string(r.status) + ")" : err;
}

// A command's --json answer as the response: its JSON on success, its
// complaint with the status its exit status stands for otherwise.
void relay(Response& res, const CommandResult& r) {
  // Success with no output is no answer: it falls through to the 500 below, with the complaint or
  // "the command failed (status 0)".
  if (r.status == 0 && !r.out.empty()) {
    res.status = 200;
    res.set_content(r.out, "application/json; charset=utf-8");
    return;
  }
  // 2: usage (a bad option value, an unknown destination); 3: unreadable;
  // 4: no match.
  int status = r.status == 2 || r.status == 4 ? 400 : r.status == 3 ? 422 : 500;
  // An unreadable file may still come with JSON on the output; that is passed on as it is, under
  // 422, instead of the one-line complaint.
  if (r.status == 3 && !r.out.empty()) {
    res.status = status;
    res.set_content(r.out, "application/json; charset=utf-8");
    return;
  }
  refuse(res, status, complaint(r));
}

// For a header's filename*=UTF-8'': every byte but letters and digits escaped.
std::string percentEncoded(const std::string& text) {
  std::string out;
  // The bytes are taken as unsigned because isalnum() is undefined for negative values, which
  // bytes over 127 would be as a signed char. A UTF-8 "é" is two bytes and becomes "%C3%A9"; `hex`
  // holds the percent sign, two digits and the final NUL.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// Judged by the extension alone, without a look at the contents. The server also sends "nosniff",
// so a browser keeps to the type given here.
const char* mediaType(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  return ext == ".mp4" || ext == ".m4v"    ? "video/mp4"
         : ext == ".webm"                  ? "video/webm"
         : ext == ".mkv"                   ? "video/x-matroska"
         : ext == ".m4a"                   ? "audio/mp4"
         : ext == ".mp3"                   ? "audio/mpeg"
         : ext == ".ogg" || ext == ".opus" ? "audio/ogg"
         : ext == ".wav"                   ? "audio/wav"
         : ext == ".flac"                  ? "audio/flac"
                                           : "application/octet-stream";
}

// The file at `path` as the response, read as it is sent and in the ranges
// asked for (a browser's player seeks so); `shown` names it in an error.
void sendFile(Response& res, const std::string& path, const std::string& shown) {
  // Opened before the answer starts, while an error can still be given a status. The size comes
  // from the same descriptor, so it belongs to the file that will be read even if the path is
  // replaced meanwhile.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info;
  if (fd < 0 || ::fstat(fd, &info) != 0) {
    if (fd >= 0) ::close(fd);
    return refuse(res, 410, shown + ": " + std::strerror(errno));
  }
  res.set_header("Content-Disposition",
                 "inline; filename*=UTF-8''" + percentEncoded(fs::path(path).filename().string()));
  // The descriptor must outlive this function, since the library calls the provider after the
  // handler has returned. Both callbacks share it, and the second, run when the response is
  // finished with, whole or cut short, is the one that closes it.
  auto shared = std::make_shared<int>(fd);
  res.set_content_provider(
      static_cast<size_t>(info.st_size), mediaType(path),
      [shared](size_t offset, size_t length, httplib::DataSink& sink) {
        // Called again and again until the range is sent, at most 64 KiB a time: 150000 bytes go
        // as 65536, 65536 and 18928. pread() takes its position from `offset`, so no file position
        // has to be kept between calls. A file that has shrunk gives 0 and ends the transfer as
        // failed.
        char buffer[1 << 16];
        ssize_t n =
            ::pread(*shared, buffer, std::min(length, sizeof buffer), static_cast<off_t>(offset));
        if (n <= 0) return false;
        return sink.write(buffer, static_cast<size_t>(n));
      },
      [shared](bool) { ::close(*shared); });
}

// The job's plan as `vexa match` tells it, from the options the job was
// added with, less those about an existing output or the encoder's pipe,
// which only a conversion takes.
std::vector<std::string> jobPlanArguments(const JobRecord& job) {
  std::vector<std::string> args = {"match", "--to", job.destination, "--json"};
  for (const std::string& option : job.options) {
    if (option == "--overwrite" || option == "--skip-existing" || option == "--pipe") continue;
    args.push_back(option);
  }
  // After "--" the source is read as a path even when it begins with a dash.
  args.insert(args.end(), {"--", job.source});
  return args;
}

std::optional<Json> jsonBody(const Request& req, Response& res) {
  // The `false` turns exceptions off, so bad JSON comes back as a discarded value. A valid array,
  // string or number is refused as well, because the routes look up members by name.
  Json body = Json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    refuse(res, 400, "the request body must be a JSON object");
    return std::nullopt;
  }
  return body;
}

}  // namespace

// What the handlers share while several of them run at once. `stopped` and `parts` are atomic and
// `cache` is under cacheMutex; settings, guard and paths have no lock and so must not change once
// requests are served.
struct WebServer::Impl {
  Impl(ServeSettings s, JobQueue& q)
      : settings(std::move(s)), queue(q), guard(settings), paths(folders()), events(q) {}

  std::vector<std::string> folders() const {
    std::vector<std::string> all = settings.roots;
    if (!settings.inbox.empty()) all.push_back(settings.inbox);
    return all;
  }

  // The real path named by the query's `path`, or a 403 said.
  std::optional<std::string> pathParam(const Request& req, Response& res,
                                       const char* name = "path") {
    // A parameter that is absent reads as "", which resolve() refuses like any bad path. A missing
    // file and one outside the folders get the same 403 and the same words.
    std::string why;
    std::optional<std::string> real = paths.resolve(req.get_param_value(name), why);
    if (!real) refuse(res, 403, why);
    return real;
  }

  // The routes' pattern lets only digits through, but a number too large for 64 bits makes stoll()
  // throw. It comes back as none, which the callers answer with 404, as for an unknown job.
  std::optional<int64_t> jobId(const Request& req) {
    try {
      return std::stoll(req.matches[1].str());
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }

  void routes();
  void files(const Request& req, Response& res);
  void addJobs(const Request& req, Response& res);
  void listJobs(const Request& req, Response& res);
  void output(const Request& req, Response& res);
  void thumbnail(const Request& req, Response& res);
  void preview(const Request& req, Response& res);
  // Where the cache keeps what is made of `file` (its `variant`) while it
  // is as now, or a refusal said (it is gone).
  std::optional<std::string> cacheFile(const std::string& file, const std::string& variant,
                                       const std::string& extension, Response& res);
  // Makes `made` when it is not there yet by the command `command(file)`,
  // which writes `file`. False with a refusal said.
  using MakingCommand = std::function<std::vector<std::string>(const std::string& file)>;
  bool makeCached(const std::string& made, const std::string& extension,
                  const MakingCommand& command, Response& res);
  void eventStream(const Request& req, Response& res);
  // Removes `job` (a cancel or a delete) with the rest of its split job,
  // tells the event stream of each, and removes that job's work folder when
  // it lies inside the served folders.
  void removeJob(const JobRecord& job);
  Json queueJson();  // paused or not, and the jobs in each state
  // A job as the API shows it: a film in chunks with its pieces.
  Json shownJson(const JobRecord& job);
  template <typename Change>
  void change(const Request& req, Response& res, Change f);

  // Members are initialized in the order declared here: guard and paths are built from settings,
  // so settings must stay above them.
  ServeSettings settings;
  JobQueue& queue;
  RequestGuard guard;
  PathGuard paths;
  JobEvents events;
  httplib::Server server;
  std::atomic<bool> stopped{false};
  std::string cache;  // GUARDED_BY(cacheMutex): thumbnails and previews, made on first use
  std::mutex cacheMutex;
  std::atomic<int64_t> parts{0};
};

void WebServer::Impl::files(const Request& req, Response& res) {
  Json entries = Json::array();
  if (!req.has_param("path") || req.get_param_value("path").empty()) {
    for (const std::string& folder : folders()) {
      entries.push_back({{"name", folder}, {"path", folder}, {"kind", "folder"}});
    }
    return answer(res, 200, Json{{"path", ""}, {"entries", entries}});
  }
  std::optional<std::string> folder = pathParam(req, res);
  if (!folder) return;
  std::error_code error;
  std::vector<Json> dirs, plain;
  // With the error code given, a folder that cannot be opened makes an empty loop instead of an
  // exception, and the check after the loop reports it.
  for (const fs::directory_entry& e : fs::directory_iterator(*folder, error)) {
    std::string name = e.path().filename().string();
    if (name.starts_with(".")) continue;  // partial outputs, caches, dot files
    struct stat info;
    // stat() follows symlinks, so a link to a folder is listed as a folder, and a dangling link
    // fails here and is left out. Sockets, pipes and devices drop out two lines on.
    if (::stat(e.path().c_str(), &info) != 0) continue;
    bool dir = S_ISDIR(info.st_mode);
    if (!dir && !S_ISREG(info.st_mode)) continue;
    // A symlink that leads out of the folders is not shown: it could not be used.
    std::string why;
    if (!paths.resolve(e.path().string(), why)) continue;
    Json j = {{"name", name},
              {"path", e.path().string()},
              {"kind", dir ? "folder" : "file"},
              {"size", static_cast<int64_t>(info.st_size)},
              {"mtime", static_cast<int64_t>(info.st_mtim.tv_sec)}};
    (dir ? dirs : plain).push_back(j);
  }
  if (error) return refuse(res, 404, *folder + ": " + error.message());
  // Names compare byte by byte, so "Z.mkv" comes before "a.mkv".
  auto byName = [](const Json& a, const Json& b) { return a["name"] < b["name"]; };
  std::sort(dirs.begin(), dirs.end(), byName);
  std::sort(plain.begin(), plain.end(), byName);
  for (Json& j : dirs) entries.push_back(std::move(j));
  for (Json& j : plain) entries.push_back(std::move(j));
  answer(res, 200, Json{{"path", *folder}, {"entries", entries}});
}

void WebServer::Impl::addJobs(const Request& req, Response& res) {
  std::optional<Json> body = jsonBody(req, res);
  if (!body) return;
  JobRequest job;
  std::vector<std::string> refusals = parseJobRequest(*body, paths, job);
  if (!refusals.empty())
    return answer(res, 400, Json{{"error", refusals.front()}, {"errors", refusals}});
  CommandResult r = settings.run(queueAddArguments(job));
  Json added = Json::array();
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    // atoll() reads the number a line begins with and gives 0 for other text, so a line starting
    // with "12" names job 12 and one of plain words is skipped. Each job is then read back from
    // the queue; one that is no longer there is left out.
    int64_t id = std::atoll(line.c_str());
    if (id <= 0) continue;
    if (std::optional<JobRecord> j = queue.job(id)) added.push_back(jobJson(*j));
  }
  std::vector<std::string> errors;
  std::istringstream err(r.err);
  for (std::string line; std::getline(err, line);) {
    if (line.starts_with("vexa: ")) line = line.substr(6);
    if (!line.empty()) errors.push_back(line);
  }
  Json out = {{"jobs", added}, {"errors", errors}};
  // Some sources may be added and others refused: that is still a 201, with the refusals in
  // `errors`. Only when no job came out of it is the whole request an error.
  if (added.empty()) {
    out["error"] = errors.empty() ? complaint(r) : errors.front();
    return answer(res, r.status == 2 ? 400 : 422, out);
  }
  answer(res, 201, out);
}

void WebServer::Impl::listJobs(const Request& req, Response& res) {
  std::optional<JobState> state;
  if (req.has_param("state") && !req.get_param_value("state").empty()) {
    state = jobStateFromName(req.get_param_value("state"));
    if (!state) return refuse(res, 400, "state must be pending, running, waiting, done or failed");
  }
  int64_t offset = 0, limit = 100;
  try {
    if (req.has_param("offset")) offset = std::stoll(req.get_param_value("offset"));
    if (req.has_param("limit")) limit = std::stoll(req.get_param_value("limit"));
  } catch (const std::exception&) {
    return refuse(res, 400, "offset and limit must be whole numbers");
  }
  if (offset < 0 || limit < 1 || limit > 10000) {
    return refuse(res, 400, "offset must be 0 or more, limit from 1 to 10000");
  }
  JobPage page = queue.page({.state = state, .offset = offset, .limit = limit});
  Json list = Json::array();
  for (const JobRecord& j : page.jobs) list.push_back(shownJson(j));
  Json out = {{"jobs", list}, {"total", page.total}};
  // Puts `paused` and `counts` beside the jobs. The counts are of the whole queue, while `total`
  // comes from the page asked for.
  out.update(queueJson());
  answer(res, 200, out);
}

Json WebServer::Impl::shownJson(const JobRecord& job) {
  return isSplit(job) ? splitJobJson(job, queue.pieces(job.id)) : jobJson(job);
}

Json WebServer::Impl::queueJson() {
  return Json{{"paused", queue.paused()}, {"counts", countsJson(queue.counts())}};
}

void WebServer::Impl::output(const Request& req, Response& res) {
  std::optional<int64_t> id = jobId(req);
  std::optional<JobRecord> job = id ? queue.job(*id) : std::nullopt;
  if (!job) return refuse(res, 404, "no such job");
  if (job->state != JobState::Done) {
    return refuse(res, 409,
                  "job " + std::to_string(job->id) + " is " + jobStateName(job->state) +
                      ": its output can be fetched once it is done");
  }
  std::string why;
  // The path comes from the queue's record and not from the request, yet it passes the same check:
  // a finished job whose output lies outside the served folders, or has since been deleted, gives
  // 403.
  std::optional<std::string> file = paths.resolve(job->finalOutput, why);
  if (!file) return refuse(res, 403, why);
  sendFile(res, *file, job->finalOutput);
}

std::optional<std::string> WebServer::Impl::cacheFile(const std::string& file,
                                                      const std::string& variant,
                                                      const std::string& extension, Response& res) {
  struct stat info;
  if (::stat(file.c_str(), &info) != 0) {
    refuse(res, 404, file + ": " + std::strerror(errno));
    return std::nullopt;
  }
  // Keyed by path, size and modification time: a changed file gets a new one.
  std::string key = std::to_string(std::hash<std::string>{}(
      file + "\n" + std::to_string(info.st_size) + "\n" + std::to_string(info.st_mtim.tv_sec) +
      "." + std::to_string(info.st_mtim.tv_nsec) + "\n" + variant));
  std::lock_guard<std::mutex> lock(cacheMutex);
  // The folder is made by the first request that needs it, under the lock so that two requests
  // cannot each make one. mkdtemp() writes the name it chose over the XXXXXX in `base`, which is
  // why `base` is kept only after the call. On failure `cache` stays empty and the next request
  // tries again.
  if (cache.empty()) {
    std::string base = (fs::temp_directory_path() / "vexa-serve-XXXXXX").string();
    if (::mkdtemp(base.data()) == nullptr) {
      refuse(res, 500, "cannot make a cache folder in " + fs::temp_directory_path().string());
      return std::nullopt;
    }
    cache = base;
  }
  return cache + "/" + key + extension;
}

// Made under a name of its own and then renamed, so that two requests for
// the same file at once never read a half-written one.
bool WebServer::Impl::makeCached(const std::string& made, const std::string& extension,
                                 const MakingCommand& command, Response& res) {
  if (fs::exists(made)) return true;
  // For 123.jpg this gives 123.jpg.part1.jpg: the counter keeps two makings apart, and the
  // extension comes last again so that the command sees a name of the right kind.
  std::string part = made + ".part" + std::to_string(++parts) + extension;
  CommandResult r = settings.run(command(part));
  std::error_code error;
  // Both names are in the cache folder, so the rename stays within one file system and swaps the
  // file in whole. When two requests made the same file, the later rename replaces the earlier
  // result, and a reader that has the earlier one open keeps it.
  if (r.status == 0) fs::rename(part, made, error);
  if (r.status != 0 || error) {
    fs::remove(part, error);
    refuse(res, 422, r.status != 0 ? complaint(r) : "cannot keep " + made);
    return false;
  }
  return true;
}

void WebServer::Impl::thumbnail(const Request& req, Response& res) {
  std::optional<std::string> file = pathParam(req, res);
  if (!file) return;
  std::string time = req.has_param("time") ? req.get_param_value("time") : "";
  // The empty text matches too and means that no time was asked. "7" and "12.5" pass; "-1", "1e3"
  // and "12." do not.
  if (!std::regex_match(time, std::regex("([0-9]{1,6}(\\.[0-9]{1,3})?)?"))) {
    return refuse(res, 400, "time must be seconds, as 12.5");
  }
  // The time is part of the key, so each position has its own image; "12" and "12.0" are two
  // entries.
  std::optional<std::string> image = cacheFile(*file, "thumbnail " + time, ".jpg", res);
  if (!image) return;
  auto command = [&](const std::string& made) {
    std::vector<std::string> args = {"thumbnail", "-o", made};
    if (!time.empty()) args.insert(args.end(), {"--time", time});
    args.insert(args.end(), {"--", *file});
    return args;
  };
  if (!makeCached(*image, ".jpg", command, res)) return;
  std::ifstream in(*image, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  res.set_header("Cache-Control", "private, max-age=3600");
  res.set_content(bytes.str(), "image/jpeg");
}

// The first seconds of a file's sound in M4A (AAC), which every browser
// plays, converted by the engine once per file version.
void WebServer::Impl::preview(const Request& req, Response& res) {
  std::optional<std::string> file = pathParam(req, res);
  if (!file) return;
  std::optional<std::string> sound = cacheFile(*file, "preview", ".m4a", res);
  if (!sound) return;
  auto command = [&](const std::string& made) {
    return std::vector<std::string>{"convert", "--to", "m4a", "--limit", kPreviewSeconds,
                                    "-o",      made,   "--",  *file};
  };
  if (!makeCached(*sound, ".m4a", command, res)) return;
  res.set_header("Cache-Control", "private, max-age=3600");
  // The original's name is passed for the error text, so that a failure does not show the cache's
  // path.
  sendFile(res, *sound, fs::path(*file).filename().string());
}

void WebServer::Impl::eventStream(const Request& req, Response& res) {
  int64_t after = -1;  // none asked: a refresh first
  if (req.has_header("Last-Event-ID")) {
    try {
      after = std::stoll(req.get_header_value("Last-Event-ID"));
    } catch (const std::exception&) {
    }
  }
  res.set_header("Cache-Control", "no-store");
  // The library calls this provider over and over for as long as the page stays open, and each
  // call sends one piece. `after` is the lambda's own copy and lives from call to call, hence
  // `mutable`. While it is negative, or when since() returns false, the client gets a refresh
  // instead of single events.
  res.set_chunked_content_provider(
      "text/event-stream", [this, after](size_t, httplib::DataSink& sink) mutable {
        std::string out;
        if (after < 0 || !events.since(after, out, std::chrono::seconds(10))) {
          out = events.refresh(after);
        }
        // A line that starts with a colon is a comment in an event stream, which the page's reader
        // ignores; writing it fails when the connection is gone, and the stream then ends and
        // frees its thread.
        if (out.empty()) out = ": still here\n\n";  // finds a client that went away
        // Looked at after the wait, so that a stream which was waiting when stop() came ends here
        // and does not begin another round.
        if (stopped) {
          sink.done();
          return true;
        }
        return sink.write(out.data(), out.size());
      });
}

void WebServer::Impl::removeJob(const JobRecord& job) {
  std::optional<JobRecord> film = job.parent != 0 ? queue.job(job.parent) : job;
  // The ids are gathered before queue.remove(), while the pieces can still be looked up. For piece
  // 8 of film 7 with the pieces 8 and 9 the list is 8, 7, 8, 9; sorted and made unique it is 7, 8,
  // 9, so each removal is told once. unique() drops only neighbours, so the sort has to come
  // first.
  std::vector<int64_t> gone = {job.id};
  if (film) {
    gone.push_back(film->id);
    for (const JobRecord& piece : queue.pieces(film->id)) gone.push_back(piece.id);
  }
  queue.remove(job.id);
  std::sort(gone.begin(), gone.end());
  gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
  for (int64_t id : gone) events.removed(id);
  std::string why;
  // `film` is a copy taken before the removal, so its work folder is still known here. It is none
  // when the job was a piece whose parent had already left the queue.
  if (film && !film->workFolder.empty() && paths.resolve(film->workFolder, why)) {
    removeChunkWorkFolder(film->workFolder);
  }
}

// The common start of the routes that name a job, the reading ones included: it finds the job or
// answers 404. `f` gets a copy of the record as it was at the lookup, so a worker may have changed
// the job since.
template <typename Change>
void WebServer::Impl::change(const Request& req, Response& res, Change f) {
  std::optional<int64_t> id = jobId(req);
  std::optional<JobRecord> job = id ? queue.job(*id) : std::nullopt;
  if (!job) return refuse(res, 404, "no such job");
  f(*job, res);
}

void WebServer::Impl::routes() {
  // Runs before a route is chosen and before the body is read. `Handled` ends the request with the
  // refusal already in `res`; `Unhandled` lets it go on to its route.
  server.set_pre_routing_handler([this](const Request& req, Response& res) {
    GuardRequest g{req.method,
                   req.path,
                   req.get_header_value("Host"),
                   req.get_header_value("Origin"),
                   req.get_header_value("Cookie"),
                   req.get_header_value("Authorization")};
    if (std::optional<Refusal> no = guard.check(g)) {
      refuse(res, no->status, no->error);
      return httplib::Server::HandlerResponse::Handled;
    }
    // Only an upload streams a large body; every other route reads a small one.
    bool upload = req.path == "/api/upload";
    // Judged by the header, since the body has not been read: 1048576 bytes pass and 1048577 do
    // not. A chunked body announces no length, so Transfer-Encoding is refused outright here. A
    // request with neither header counts as 0 and passes.
    if (!upload && (std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10) >
                        kMaxJsonBody ||
                    req.has_header("Transfer-Encoding"))) {
      refuse(res, 413, "the request body is larger than 1 MiB");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.set_exception_handler([](const Request&, Response& res, std::exception_ptr e) {
    std::string why = "internal error";
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      why = x.what();
    } catch (...) {
    }
    refuse(res, 500, why);
  });
  // The library calls this for error statuses, those set by refuse() among them; only an empty
  // body is filled in, so a route's own message is kept.
  server.set_error_handler([](const Request&, Response& res) {
    if (res.body.empty()) {
      refuse(res, res.status,
             res.status == 404 ? "no such page or route" : "the request was refused");
    }
  });

  for (const char* path : {"/", "/app.js", "/style.css", "/favicon.svg"}) {
    server.Get(path, [](const Request& req, Response& res) {
      // The result is used without a test, so a path added to the list above needs an entry in the
      // compiled assets.
      const StaticAsset* asset = findAsset(req.path);
      res.set_content(asset->body.data(), asset->body.size(), std::string(asset->type).c_str());
    });
  }
  server.Post("/api/login", [this](const Request& req, Response& res) {
    std::optional<Json> body = jsonBody(req, res);
    if (!body) return;
    std::string token = body->value("token", "");
    if (!guard.tokenMatches(token)) return refuse(res, 401, "that is not the server's token");
    // This is the cookie that RequestGuard looks for, so the page need not send the token itself
    // afterwards. HttpOnly keeps it from the page's scripts, and SameSite=Strict from requests
    // that another site starts.
    res.set_header("Set-Cookie", std::string(RequestGuard::kCookie) + "=" + token +
                                     "; HttpOnly; SameSite=Strict; Path=/");
    answer(res, 200, Json::object());
  });
  server.Get("/api/session", [this](const Request&, Response& res) {
    answer(res, 200, Json{{"token_needed", !settings.token.empty()}});
  });
  server.Get("/api/destinations", [this](const Request&, Response& res) {
    relay(res, settings.run({"destinations", "--json"}));
  });
  server.Get(R"(/api/destinations/([A-Za-z0-9_.+-]{1,64}))",
             [this](const Request& req, Response& res) {
               CommandResult r = settings.run({"destinations", req.matches[1].str(), "--json"});
               // Any failure here is a 404, as the name is part of the address; relay() alone
               // would make an unknown destination, exit status 2, a 400.
               if (r.status != 0) return refuse(res, 404, complaint(r));
               relay(res, r);
             });
  server.Get("/api/files", [this](const Request& req, Response& res) { files(req, res); });
  server.Get("/api/info", [this](const Request& req, Response& res) {
    if (std::optional<std::string> file = pathParam(req, res)) {
      relay(res, settings.run({"info", "--json", "--", *file}));
    }
  });
  server.Get("/api/thumbnail", [this](const Request& req, Response& res) { thumbnail(req, res); });
  server.Get("/api/preview", [this](const Request& req, Response& res) { preview(req, res); });
  server.Post("/api/plan", [this](const Request& req, Response& res) {
    std::optional<Json> body = jsonBody(req, res);
    if (!body) return;
    JobRequest job;
    Json one = *body;
    // The single `path` is put in the list that parseJobRequest() reads, so a plan is checked by
    // the same rules as a job. A missing path becomes "".
    one["paths"] = Json::array({body->value("path", "")});
    std::vector<std::string> refusals = parseJobRequest(one, paths, job);
    if (!refusals.empty()) {
      // The status hangs on the wording: PathGuard's refusals with "not inside" in them mean 403,
      // other mistakes 400. A change to that sentence has to be made here as well.
      return answer(res, refusals.front().find("not inside") != std::string::npos ? 403 : 400,
                    Json{{"error", refusals.front()}, {"errors", refusals}});
    }
    relay(res, settings.run(matchArguments(job)));
  });
  server.Post("/api/jobs", [this](const Request& req, Response& res) { addJobs(req, res); });
  server.Get("/api/jobs", [this](const Request& req, Response& res) { listJobs(req, res); });
  server.Get(R"(/api/jobs/(\d+))", [this](const Request& req, Response& res) {
    change(req, res,
           [this](const JobRecord& job, Response& res) { answer(res, 200, shownJson(job)); });
  });
  server.Get(R"(/api/jobs/(\d+)/plan)", [this](const Request& req, Response& res) {
    change(req, res, [this](const JobRecord& job, Response& res) {
      std::string why;
      if (!paths.resolve(job.source, why)) return refuse(res, 403, why);
      relay(res, settings.run(jobPlanArguments(job)));
    });
  });
  server.Get(R"(/api/jobs/(\d+)/output)",
             [this](const Request& req, Response& res) { output(req, res); });
  // The queue keeps no cancelled state: a cancelled job leaves it, and a
  // worker converting it finds its lease refused, stops and drops the output.
  server.Post(R"(/api/jobs/(\d+)/cancel)", [this](const Request& req, Response& res) {
    change(req, res, [this](const JobRecord& job, Response& res) {
      // Only a job still to be finished can be cancelled; a finished one is taken out with DELETE,
      // which accepts any state.
      if (job.state == JobState::Done || job.state == JobState::Failed) {
        return refuse(
            res, 409,
            "job " + std::to_string(job.id) + " is " + jobStateName(job.state) + " already");
      }
      removeJob(job);
      answer(res, 200, Json{{"id", job.id}, {"cancelled", true}});
    });
  });
  server.Post(R"(/api/jobs/(\d+)/retry)", [this](const Request& req, Response& res) {
    change(req, res, [this](const JobRecord& job, Response& res) {
      if (!queue.retry(job.id))
        return refuse(res, 409, "job " + std::to_string(job.id) + " is running: cancel it first");
      events.changed(job.id);
      answer(res, 200, jobJson(*queue.job(job.id)));
    });
  });
  server.Delete(R"(/api/jobs/(\d+))", [this](const Request& req, Response& res) {
    change(req, res, [this](const JobRecord& job, Response& res) {
      removeJob(job);
      answer(res, 200, Json{{"id", job.id}, {"removed", true}});
    });
  });
  server.Get("/api/queue",
             [this](const Request&, Response& res) { answer(res, 200, queueJson()); });
  // The state is the queue's: every worker of it obeys, this server's own
  // slots and `vexa worker`s elsewhere alike.
  for (bool pause : {true, false}) {
    // `pause` is captured by value because the handler runs long after this loop has ended.
    server.Post(pause ? "/api/queue/pause" : "/api/queue/resume",
                [this, pause](const Request&, Response& res) {
                  queue.setPaused(pause);
                  events.lookNow();
                  answer(res, 200, queueJson());
                });
  }
  server.Get("/api/workers", [this](const Request&, Response& res) {
    Json list = Json::array();
    EpochMillis now = nowMillis();
    for (const WorkerReport& w : queue.workers()) {
      // `alive` needs both signs: the worker has not said that it stopped, and it was seen less
      // than 30 seconds ago. One last seen 12000 ms ago is alive; at 30000 ms it no longer is.
      list.push_back({{"name", w.name},
                      {"host", w.host},
                      {"pid", w.pid},
                      {"running", w.running},
                      {"progress", w.progress},
                      {"stopped", w.stopped},
                      {"last_seen", w.lastSeen},
                      {"alive", !w.stopped && now - w.lastSeen < 30000}});
    }
    answer(res, 200, Json{{"workers", list}});
  });
  server.Get("/api/events", [this](const Request& req, Response& res) { eventStream(req, res); });
  // A handler that takes a ContentReader gets the body unread and pulls it in pieces; with the
  // plain form the library would first gather all of it in req.body.
  server.Post("/api/upload",
              [this](const Request& req, Response& res, const httplib::ContentReader& reader) {
                receiveUpload(req, res, reader, settings);
              });
}

WebServer::WebServer(ServeSettings settings, JobQueue& queue)
    : impl(std::make_unique<Impl>(std::move(settings), queue)) {
  httplib::Server& s = impl->server;
  s.set_default_headers({{"Content-Security-Policy",
                          "default-src 'self'; img-src 'self' data:; media-src 'self'; "
                          "frame-ancestors 'none'; base-uri 'none'; form-action 'self'"},
                         {"X-Content-Type-Options", "nosniff"},
                         {"Referrer-Policy", "no-referrer"},
                         {"X-Frame-Options", "DENY"}});
  // The library's default adds SO_REUSEPORT, with which a second server
  // on the same port would start as well and share its connections.
  s.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // The library has one limit for all routes, so it must be as high as the largest upload; the
  // pre-routing handler holds the other routes to 1 MiB.
  s.set_payload_max_length(static_cast<size_t>(impl->settings.maxUpload));
  s.set_read_timeout(10, 0);
  s.set_write_timeout(10, 0);
  s.set_keep_alive_max_count(100);
  s.set_keep_alive_timeout(5);
  // An open event stream keeps its thread, so a very small setting could leave none for other
  // requests; four is the least. The library takes ownership of the pool.
  int threads = std::max(4, impl->settings.connections);
  s.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
  impl->routes();
}

WebServer::~WebServer() {
  // An empty name means that no cache folder was ever made.
  if (!impl->cache.empty()) {
    std::error_code ignored;
    fs::remove_all(impl->cache, ignored);
  }
}

bool WebServer::bind(std::string& why) {
  if (impl->settings.port == 0) {
    // Any free port (tests): the Host check then needs the one taken.
    int port = impl->server.bind_to_any_port(impl->settings.host);
    if (port > 0) {
      // The first guard was built with port 0 and accepts names ending in ":0", which no client
      // sends. It is rebuilt with the real port before run(), while no handler can be reading it.
      impl->settings.port = port;
      impl->guard = RequestGuard(impl->settings);
      return true;
    }
  } else if (impl->server.bind_to_port(impl->settings.host, impl->settings.port)) {
    return true;
  }
  why = "cannot listen on " + impl->settings.host + ":" + std::to_string(impl->settings.port) +
        ": " + std::strerror(errno) + " (is another server on that port? choose one with --listen)";
  return false;
}

void WebServer::run() { impl->server.listen_after_bind(); }

int WebServer::port() const { return impl->settings.port; }

void WebServer::progressed(int64_t id, const LiveProgress& progress) {
  impl->events.progressed(id, progress);
}

void WebServer::stop() {
  // The flag goes first: a stream whose wait ends during events.stop() must find it set, or it
  // would start another wait and hold its thread. server.stop() then makes run() return.
  impl->stopped = true;
  impl->events.stop();
  impl->server.stop();
}

}  // namespace vexa::hosts
