#include "hosts/queue/redis_job_queue.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

#include "hosts/queue/redis_address.h"
#include "hosts/queue/redis_connection.h"
#include "hosts/queue/redis_queue_scripts.h"

namespace vexa::hosts {
namespace {

// Reaches the scripts as ARGV[1] and is also put before the keys read directly from here, so both
// sides must build the same names.
constexpr const char* kPrefix = "vexa:";
constexpr const char* kGroup = "workers";
// A job a worker set aside (it could not see the source) is left to the
// others this long before that worker tries it again (the share may have
// been mounted meanwhile).
constexpr std::chrono::milliseconds kLeftToOthers = std::chrono::minutes(1);
// The pauses between tries to reach a server that went away: short, so a
// holder renews soon after the server is back (a failed try costs little).
constexpr std::chrono::milliseconds kFirstPause{50}, kLongestPause{500};

// Gives 0 for text that does not start with a number, such as the empty text of a nil reply, and
// ignores what follows the digits.
int64_t number(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

JobRecord recordFromHash(const RedisReply& hash) {
  JobRecord job;
  for (size_t i = 0; i + 1 < hash.elements.size(); i += 2) {
    const std::string& field = hash.elements[i].text;
    const std::string& value = hash.elements[i + 1].text;
    if (field == "id")
      job.id = number(value);
    else if (field == "source")
      job.source = value;
    else if (field == "destination")
      job.destination = value;
    else if (field == "outputFolder")
      job.outputFolder = value;
    else if (field == "outputName")
      job.outputName = value;
    else if (field == "options") {
      nlohmann::json options = nlohmann::json::parse(value, nullptr, false);
      if (options.is_array())
        for (const auto& option : options)
          if (option.is_string()) job.options.push_back(option.get<std::string>());
    } else if (field == "definitionHash")
      job.definitionHash = value;
    else if (field == "sourceSize")
      job.sourceSize = number(value);
    else if (field == "sourceMtime")
      job.sourceMtime = number(value);
    else if (field == "state")
      job.state = jobStateFromName(value).value_or(JobState::Pending);
    else if (field == "attempts")
      job.attempts = static_cast<int>(number(value));
    else if (field == "lastReason")
      job.lastReason = value;
    else if (field == "progress")
      job.progress = std::strtod(value.c_str(), nullptr);
    else if (field == "leaseHolder")
      job.leaseHolder = value;
    else if (field == "leaseExpiry")
      job.leaseExpiry = number(value);
    else if (field == "finalOutput")
      job.finalOutput = value;
    else if (field == "addedAt")
      job.addedAt = number(value);
    else if (field == "endedAt")
      job.endedAt = number(value);
    else if (field == "parent")
      job.parent = number(value);
    else if (field == "piece")
      job.piece = value;
    else if (field == "weight")
      job.weight = std::strtod(value.c_str(), nullptr);
    else if (field == "workFolder")
      job.workFolder = value;
    else if (field == "fps")
      job.pace.framesPerSecond = std::strtod(value.c_str(), nullptr);
    else if (field == "speed")
      job.pace.speed = std::strtod(value.c_str(), nullptr);
    else if (field == "plan")
      job.plan = value;
  }
  return job;
}

// The names must match those recordFromHash() reads and those kAdd looks up for its only-if-new
// check. Id, state and attempts are left out because the script sets them itself.
std::vector<std::string> recordFields(const JobRecord& job) {
  return {"source",         job.source,
          "destination",    job.destination,
          "outputFolder",   job.outputFolder,
          "outputName",     job.outputName,
          "options",        nlohmann::json(job.options).dump(),
          "definitionHash", job.definitionHash,
          "sourceSize",     std::to_string(job.sourceSize),
          "sourceMtime",    std::to_string(job.sourceMtime)};
}

class RedisJobQueue : public JobQueue {
 public:
  RedisJobQueue(RedisAddress address, const QueueOptions& options)
      : options_(options), watchConnection_(address), connection_(address) {}

  AddResult add(const JobRecord& job, bool onlyIfNew) override {
    std::vector<std::string> args = {onlyIfNew ? "1" : "0"};
    for (std::string& field : recordFields(job)) args.push_back(std::move(field));
    RedisReply reply = runOnce(redis_scripts::kAdd, args);
    return {reply.elements.at(0).integer, reply.elements.at(1).integer == 1};
  }

  std::optional<JobRecord> take(const std::string& worker, int64_t leaseMillis) override {
    std::lock_guard lock(mutex_);
    // Right after this worker reconnected, every holder gets two lease times
    // to renew before its job counts as abandoned: lease expiries kept running
    // out while nobody could reach the server (the take script does the same
    // after a restart of the server). Holders try to reconnect at least every
    // kLongestPause, well within that. Decided in the same attempt as the
    // script, so a connection found broken only by the script counts too.
    // The same for every try of this take: the script answers a try after a
    // lost reply with what the first one took.
    const std::string token = newToken();
    RedisReply reply = whileReconnecting([&] {
      connection_.ensureConnected();
      ensureGroup();
      auto now = std::chrono::steady_clock::now();
      if (connection_.connectCount() != connectsSeen_) {
        if (connectsSeen_ != 0) reconnectedAt_ = now;
        connectsSeen_ = connection_.connectCount();
      }
      bool takeOver =
          connectsSeen_ <= 1 || now - reconnectedAt_ >= 2 * std::chrono::milliseconds(leaseMillis);
      return script(redis_scripts::kTake,
                    {worker, std::to_string(leaseMillis), std::to_string(options_.maxAttempts),
                     takeOver ? "1" : "0", std::to_string(kLeftToOthers.count()), token});
    });
    if (reply.elements.empty()) return std::nullopt;
    return recordFromHash(reply);
  }

  bool renew(int64_t id, const std::string& worker, int64_t leaseMillis, double progress,
             const JobPace& pace) override {
    return run(redis_scripts::kRenew,
               {std::to_string(id), worker, std::to_string(leaseMillis), std::to_string(progress),
                std::to_string(pace.framesPerSecond), std::to_string(pace.speed)})
               .integer == 1;
  }

  // Also extends the lease, giving the holder a full lease time for the rename that follows.
  bool claimOutput(int64_t id, const std::string& worker, int64_t leaseMillis,
                   const std::string& finalOutput) override {
    return run(redis_scripts::kClaimOutput,
               {std::to_string(id), worker, std::to_string(leaseMillis), finalOutput})
               .integer == 1;
  }

  bool finish(int64_t id, const std::string& worker, const std::string& finalOutput) override {
    return runOnce(redis_scripts::kFinish, {std::to_string(id), worker, finalOutput}).integer == 1;
  }

  // The attempt was already counted when the job was taken, so counting it means leaving the
  // number alone. With three attempts allowed, failing the third take ends the job as failed.
  bool fail(int64_t id, const std::string& worker, const std::string& reason) override {
    return endAttempt(id, worker, reason, true, false);
  }

  // Takes back the attempt counted by take(), and the empty reason leaves an earlier lastReason in
  // place.
  bool release(int64_t id, const std::string& worker) override {
    return endAttempt(id, worker, "", false, false);
  }

  bool failNow(int64_t id, const std::string& worker, const std::string& reason) override {
    return endAttempt(id, worker, reason, true, false, 0);
  }

  bool split(int64_t id, const std::string& worker, const std::string& workFolder,
             const std::vector<JobRecord>& pieces) override {
    std::vector<std::string> args = {std::to_string(id), worker, workFolder};
    for (const JobRecord& piece : pieces) {
      args.push_back(piece.piece);
      args.push_back(std::to_string(piece.weight));
      args.push_back(piece.plan);
    }
    return runOnce(redis_scripts::kSplit, args).integer == 1;
  }

  std::vector<JobRecord> pieces(int64_t parent) override {
    std::lock_guard lock(mutex_);
    return whileReconnecting([&] {
      RedisReply ids = connection_.command(
          {"ZRANGE", std::string(kPrefix) + "pieces:" + std::to_string(parent), "0", "-1"});
      std::vector<std::vector<std::string>> commands;
      for (const RedisReply& id : ids.elements)
        commands.push_back({"HGETALL", jobKey(number(id.text))});
      std::vector<JobRecord> jobs;
      if (commands.empty()) return jobs;
      for (const RedisReply& hash : connection_.pipeline(commands))
        if (!hash.elements.empty()) jobs.push_back(recordFromHash(hash));
      return jobs;
    });
  }

  // Uncounted like release(), but the job also gets a time stamp under this worker's name. take()
  // passes over it for this worker until kLeftToOthers has gone by, while other workers may have
  // it at once.
  bool setAside(int64_t id, const std::string& worker, const std::string& reason) override {
    return endAttempt(id, worker, reason, false, true);
  }

  bool retry(int64_t id) override {
    return runOnce(redis_scripts::kRetry, {std::to_string(id)}).integer == 1;
  }

  int64_t retryFailed() override {
    int64_t count = 0;
    // The lock is free between the listing and each retry, so other calls can get in. A job that
    // has started running since then is refused and not counted.
    for (const std::string& id : idsInState("failed")) count += retry(number(id)) ? 1 : 0;
    return count;
  }

  bool remove(int64_t id) override {
    return runOnce(redis_scripts::kRemove, {std::to_string(id), "0"}).integer == 1;
  }

  int64_t removeDone() override {
    int64_t count = 0;
    for (const std::string& id : idsInState("done"))
      count += runOnce(redis_scripts::kRemove, {id, "1"}).integer == 1 ? 1 : 0;
    return count;
  }

  std::vector<JobRecord> list() override { return jobsOf("ids"); }

  std::vector<JobRecord> running() override { return jobsOf("state:running"); }

  // Reads the definition of the jobs not done only, not whole records.
  int64_t unfinishedOfOtherDefinition(const std::string& hash) override {
    std::lock_guard lock(mutex_);
    return whileReconnecting([&] {
      int64_t other = 0;
      for (const char* state : {"pending", "running", "failed", "waiting"}) {
        RedisReply ids =
            connection_.command({"ZRANGE", std::string(kPrefix) + "state:" + state, "0", "-1"});
        forSlices(
            ids,
            [&](const std::string& id) {
              return std::vector<std::string>{"HGET", jobKey(number(id)), "definitionHash"};
            },
            [&](const RedisReply& definition) {
              if (!definition.isNil() && definition.text != hash) ++other;
            });
      }
      return other;
    });
  }

  JobPage page(const JobSlice& slice) override {
    std::lock_guard lock(mutex_);
    return whileReconnecting([&] {
      std::string set = std::string(kPrefix) +
                        (slice.state ? std::string("state:") + jobStateName(*slice.state) : "ids");
      // Ids are the scores, so "above afterId" is a score range.
      std::string above = "(" + std::to_string(slice.afterId);
      std::vector<RedisReply> replies =
          connection_.pipeline({{"ZCOUNT", set, above, "+inf"},
                                {"ZRANGEBYSCORE", set, above, "+inf", "LIMIT",
                                 std::to_string(slice.offset), std::to_string(slice.limit)}});
      JobPage page;
      page.total = replies.at(0).integer;
      std::vector<std::vector<std::string>> commands;
      for (const RedisReply& id : replies.at(1).elements)
        commands.push_back({"HGETALL", jobKey(number(id.text))});
      if (commands.empty()) return page;
      for (const RedisReply& hash : connection_.pipeline(commands))
        if (!hash.elements.empty()) page.jobs.push_back(recordFromHash(hash));
      return page;
    });
  }

  std::optional<JobRecord> job(int64_t id) override {
    std::lock_guard lock(mutex_);
    RedisReply hash = whileReconnecting([&] {
      return connection_.command({"HGETALL", jobKey(id)});
    });
    if (hash.elements.empty()) return std::nullopt;
    return recordFromHash(hash);
  }

  std::optional<JobRecord> newestOfOutput(const JobRecord& like) override {
    std::string key =
        like.source + '\0' + like.destination + '\0' + like.outputFolder + '\0' + like.outputName;
    RedisReply id;
    {
      std::lock_guard lock(mutex_);
      id = whileReconnecting([&] {
        return connection_.command({"HGET", std::string(kPrefix) + "by-key", key});
      });
    }
    if (id.isNil()) return std::nullopt;
    return job(number(id.text));
  }

  StateCounts counts() override {
    std::lock_guard lock(mutex_);
    std::vector<RedisReply> sizes = whileReconnecting([&] {
      std::vector<std::vector<std::string>> commands;
      for (const char* state : {"pending", "running", "done", "failed", "waiting"})
        commands.push_back({"ZCARD", std::string(kPrefix) + "state:" + state});
      return connection_.pipeline(commands);
    });
    return {sizes.at(0).integer, sizes.at(1).integer, sizes.at(2).integer, sizes.at(3).integer,
            sizes.at(4).integer};
  }

  void setPaused(bool paused) override {
    std::lock_guard lock(mutex_);
    std::string key = std::string(kPrefix) + "paused";
    whileReconnecting([&] {
      return paused ? connection_.command({"SET", key, "1"}) : connection_.command({"DEL", key});
    });
  }

  bool paused() override {
    std::lock_guard lock(mutex_);
    return whileReconnecting([&] {
             return connection_.command({"GET", std::string(kPrefix) + "paused"});
           }).text == "1";
  }

  // A job becomes pending with a new entry of the stream (added, handed
  // back, retried), which a blocking read waits for; its end adds none.
  ChangeNotice watchChanges() override {
    if (!watching_) {
      watching_ = true;
      lastEntry_ = newestEntry();
    }
    return ChangeNotice::NewJobs;
  }

  // On a connection of its own, so that renewals and takes go on while it
  // blocks.
  void waitForChange(std::chrono::milliseconds timeout, int interrupt) override {
    try {
      if (lastEntry_.empty()) {
        // Where the stream stood was not known: whatever came meanwhile may
        // be news.
        lastEntry_ = newestEntry();
        if (!lastEntry_.empty()) return;
        throw RedisUnavailable("no answer");
      }
      auto block = std::max(timeout, std::chrono::milliseconds(1));
      std::optional<RedisReply> reply = watchConnection_.blockingCommand(
          {"XREAD", "COUNT", "100", "BLOCK", std::to_string(block.count()), "STREAMS",
           std::string(kPrefix) + "jobs", lastEntry_},
          block, interrupt);
      // [[stream, [[id, fields], ...]]], or nil when the time ran out.
      if (reply && !reply->elements.empty()) {
        const auto& entries = reply->elements.at(0).elements.at(1).elements;
        if (!entries.empty()) lastEntry_ = entries.back().elements.at(0).text;
      }
    } catch (const std::exception&) {
      // The server away or refusing: the takes say so; this waits a little
      // and lets them look.
      JobQueue::waitForChange(std::min(timeout, kLongestPause), interrupt);
    }
  }

  // The script adds "seen" from the server's clock; the field names here are the ones workers()
  // reads back.
  void reportWorker(const WorkerReport& report) override {
    run(redis_scripts::kHeartbeat,
        {report.name, "host", report.host, "pid", std::to_string(report.pid), "running",
         std::to_string(report.running), "progress", std::to_string(report.progress), "stopped",
         report.stopped ? "1" : "0"});
  }

  std::vector<WorkerReport> workers() override {
    std::lock_guard lock(mutex_);
    return whileReconnecting([&] {
      RedisReply names =
          connection_.command({"ZRANGE", std::string(kPrefix) + "workers", "0", "-1"});
      std::vector<std::vector<std::string>> commands;
      for (const RedisReply& name : names.elements)
        commands.push_back({"HGETALL", std::string(kPrefix) + "worker:" + name.text});
      // Sent last, so its reply can be taken off the end, leaving the hashes in step with the
      // names.
      commands.push_back({"TIME"});
      std::vector<RedisReply> hashes = connection_.pipeline(commands);
      // Reports carry the server's clock; callers compare with their own.
      const RedisReply& time = hashes.back();
      // TIME gives seconds and microseconds: 1700000000 and 250000 become 1700000000250 ms.
      // Without a usable reply the local clock stands in and no correction is made.
      EpochMillis serverNow = time.elements.size() == 2 ? number(time.elements[0].text) * 1000 +
                                                              number(time.elements[1].text) / 1000
                                                        : nowMillis();
      // If the server reads 500 ms ahead, a report seen at 1000400 there becomes 999900 here, so
      // its age comes out right against the local clock.
      EpochMillis skew = serverNow - nowMillis();
      // Ends the life of what `time` refers to, so it must not be used below this line.
      hashes.pop_back();
      std::vector<WorkerReport> workers;
      for (size_t i = 0; i < hashes.size(); ++i) {
        if (hashes[i].elements.empty()) continue;  // expired meanwhile
        WorkerReport report;
        report.name = names.elements[i].text;
        const auto& fields = hashes[i].elements;
        for (size_t f = 0; f + 1 < fields.size(); f += 2) {
          const std::string& value = fields[f + 1].text;
          if (fields[f].text == "host")
            report.host = value;
          else if (fields[f].text == "pid")
            report.pid = number(value);
          else if (fields[f].text == "running")
            report.running = static_cast<int>(number(value));
          else if (fields[f].text == "progress")
            report.progress = std::strtod(value.c_str(), nullptr);
          else if (fields[f].text == "stopped")
            report.stopped = value == "1";
          else if (fields[f].text == "seen")
            report.lastSeen = number(value) - skew;
        }
        workers.push_back(std::move(report));
      }
      // The names arrive ordered by last report, which would reshuffle the list with each
      // heartbeat.
      std::sort(workers.begin(), workers.end(),
                [](const auto& a, const auto& b) { return a.name < b.name; });
      return workers;
    });
  }

 private:
  // Sends `command(id)` for each id of `ids` and hands the replies to
  // `reply` in order: in slices, so few round trips and no huge reply.
  template <class Command, class Reply>
  void forSlices(const RedisReply& ids, Command command, Reply reply) {
    constexpr size_t kSlice = 1000;
    for (size_t first = 0; first < ids.elements.size(); first += kSlice) {
      std::vector<std::vector<std::string>> commands;
      for (size_t i = first; i < std::min(first + kSlice, ids.elements.size()); ++i)
        commands.push_back(command(ids.elements[i].text));
      for (const RedisReply& answer : connection_.pipeline(commands)) reply(answer);
    }
  }

  // The jobs of the sorted set `key` (under the prefix), in the order of id.
  std::vector<JobRecord> jobsOf(const std::string& key) {
    std::lock_guard lock(mutex_);
    return whileReconnecting([&] {
      RedisReply ids = connection_.command({"ZRANGE", std::string(kPrefix) + key, "0", "-1"});
      std::vector<JobRecord> jobs;
      forSlices(
          ids,
          [&](const std::string& id) {
            return std::vector<std::string>{"HGETALL", jobKey(number(id))};
          },
          [&](const RedisReply& hash) {
            if (!hash.elements.empty()) jobs.push_back(recordFromHash(hash));
          });
      return jobs;
    });
  }

  static std::string jobKey(int64_t id) {
    return std::string(kPrefix) + "job:" + std::to_string(id);
  }

  // Runs `attempt` (the caller holds mutex_), making the connection again
  // with a growing pause while the server cannot be reached, for up to
  // lockWaitMillis. Errors become QueueError.
  template <class Attempt>
  auto whileReconnecting(Attempt attempt) -> decltype(attempt()) {
    // Fixed once, so all tries share the one limit. It is checked after a failed try, so there is
    // at least one try, and the last pause and try can run past it.
    auto giveUp =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.lockWaitMillis);
    try {
      // Pauses run 50, 100, 200, 400, then 500 ms. Other errors than RedisUnavailable, a refused
      // login among them, end the loop at once.
      return whileUnavailable(attempt, BackOff{kFirstPause, kLongestPause},
                              [&] { return std::chrono::steady_clock::now() < giveUp; });
    } catch (const RedisUnavailable& e) {
      throw QueueError(std::string(e.what()) +
                       ": is redis-server running there, and the address right?");
    } catch (const RedisLoginRefused& e) {
      // This handler must stand before the one for RedisCommandError, its base class, which would
      // otherwise catch it and wrap the message.
      throw QueueError(e.what());
    } catch (const RedisCommandError& e) {
      throw QueueError(std::string("the queue at ") + connection_.address().display() +
                       " answered: " + e.what());
    }
  }

  // Puts the prefix and group in front, so a script's own first argument is ARGV[3]. The preamble
  // is part of the source and therefore of the digest the script is run by.
  RedisReply script(const char* body, std::vector<std::string> args) {
    args.insert(args.begin(), {kPrefix, kGroup});
    return connection_.script(std::string(redis_scripts::kPreamble) + body,
                              {std::string(kPrefix) + "jobs"}, args);
  }

  // Unique to each call of this queue: the same for every try of it.
  std::string newToken() { return name_ + ":" + std::to_string(++calls_); }

  // Repeated for each new connection, since a server that restarted may have come back without its
  // data. Start id 0 makes entries already in the stream deliverable, and MKSTREAM creates a
  // missing stream.
  void ensureGroup() {
    // Before the first connection both counts are 0 and would match, hence the second test.
    if (groupReady_ == connection_.connectCount() && groupReady_ != 0) return;
    try {
      connection_.command(
          {"XGROUP", "CREATE", std::string(kPrefix) + "jobs", kGroup, "0", "MKSTREAM"});
    } catch (const RedisCommandError& e) {
      // BUSYGROUP means the group already exists, perhaps made by another worker, which is as good
      // as having created it.
      if (!std::string_view(e.what()).starts_with("BUSYGROUP")) throw;
    }
    // Read after the command, which may itself have connected and raised the count.
    groupReady_ = connection_.connectCount();
  }

  RedisReply runLocked(const char* body, const std::vector<std::string>& args) {
    return whileReconnecting([&] {
      ensureGroup();
      return script(body, args);
    });
  }

  RedisReply run(const char* body, const std::vector<std::string>& args) {
    std::lock_guard lock(mutex_);
    return runLocked(body, args);
  }

  // A change that a try sent again after a lost reply must not make twice:
  // every try carries the call's token and the later ones answer what the
  // first did.
  RedisReply runOnce(const char* body, std::vector<std::string> args) {
    std::lock_guard lock(mutex_);
    args.insert(args.begin(), {kPrefix, kGroup});
    const std::string source = std::string(redis_scripts::kPreamble) + redis_scripts::kOnceBegin +
                               body + redis_scripts::kOnceEnd;
    const std::vector<std::string> keys = {std::string(kPrefix) + "jobs",
                                           std::string(kPrefix) + "once:" + newToken()};
    return whileReconnecting([&] {
      ensureGroup();
      return connection_.script(source, keys, args);
    });
  }

  // `allowed`: the takes before the job is failed; -1 for options_.maxAttempts.
  bool endAttempt(int64_t id, const std::string& worker, const std::string& reason, bool counts,
                  bool aside, int allowed = -1) {
    return runOnce(
               redis_scripts::kEndAttempt,
               {std::to_string(id), worker, reason, counts ? "1" : "0",
                std::to_string(allowed < 0 ? options_.maxAttempts : allowed), aside ? "1" : "0"})
               .integer == 1;
  }

  // Scores in the state sets are the ids, so the result is in ascending id order. The lock is
  // released on return, leaving callers free to call locking methods for each id.
  std::vector<std::string> idsInState(const char* state) {
    std::lock_guard lock(mutex_);
    RedisReply ids = whileReconnecting([&] {
      return connection_.command({"ZRANGE", std::string(kPrefix) + "state:" + state, "0", "-1"});
    });
    std::vector<std::string> out;
    for (const RedisReply& id : ids.elements) out.push_back(id.text);
    return out;
  }

  // The id of the stream's newest entry ("0-0" when it has none), asked on
  // the waiting connection; "" when the server could not be asked.
  std::string newestEntry() {
    try {
      RedisReply last = watchConnection_.command(
          {"XREVRANGE", std::string(kPrefix) + "jobs", "+", "-", "COUNT", "1"});
      return last.elements.empty() ? "0-0" : last.elements.at(0).elements.at(0).text;
    } catch (const std::exception&) {
      return "";
    }
  }

  const QueueOptions options_;
  // Used by the thread that waits for changes alone.
  RedisConnection watchConnection_;
  bool watching_ = false;
  std::string lastEntry_;  // the newest stream entry the waits have seen
  std::mutex mutex_;
  // State below is protected by mutex_.
  RedisConnection connection_;
  int groupReady_ = 0;  // the connection count when the group was last made sure of
  int connectsSeen_ = 0;
  uint64_t calls_ = 0;                        // calls that carried a token so far
  const std::string name_ = newWorkerName();  // with calls_, unique to each call
  std::chrono::steady_clock::time_point reconnectedAt_;
};

}  // namespace

std::unique_ptr<JobQueue> openRedisJobQueue(const std::string& url, const QueueOptions& options) {
  try {
    RedisAddress address = parseRedisUrl(url);
    if (address.password.empty()) address.password = options.password;
    return std::make_unique<RedisJobQueue>(address, options);
  } catch (const std::invalid_argument& e) {
    throw QueueError(e.what());
  }
}

}  // namespace vexa::hosts
