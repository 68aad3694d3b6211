#include "hosts/worker/queue_worker.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include "hosts/chunks/chunk_jobs.h"
#include "hosts/queue/final_output.h"
#include "hosts/queue/job_files.h"
#include "hosts/queue/source_reach.h"
#include "hosts/queue/work_folder.h"
#include "hosts/queue/worker_reporter.h"
#include "hosts/worker/chunked_jobs.h"
#include "hosts/worker/disk_room.h"
#include "hosts/worker/job_check.h"
#include "hosts/worker/lasting_failure.h"
#include "vexa/held_source.h"

namespace vexa::hosts {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Why a worker whose lease was refused may not go on with job `id`: it was
// removed from the queue, or another worker holds it now.
std::string notHeldReason(JobQueue& queue, int64_t id) {
  try {
    if (!queue.job(id)) {
      return "the job was removed from the queue: what this worker wrote is dropped";
    }
  } catch (const QueueError&) {
    // Cannot tell now: the lease is what was refused.
  }
  return "another worker has the job now (this worker's lease lapsed)";
}

int64_t fileSize(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
}

// True when the source is no longer the file the job was added for: its
// size or modification time moved since. A record without them (mtime 0)
// tells nothing.
bool changedSince(const JobRecord& job, const struct stat& info) {
  if (job.sourceMtime == 0) return false;
  int64_t mtime = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return info.st_size != job.sourceSize || mtime != job.sourceMtime;
}

bool changedSince(const JobRecord& job, const std::string& source) {
  struct stat info;
  return ::stat(source.c_str(), &info) != 0 || changedSince(job, info);
}

}  // namespace

struct QueueWorker::Slot {
  std::thread thread;
  // The job converting now. GUARDED_BY(QueueWorker::mutex)
  int64_t job = 0;
  std::string source;
  std::shared_ptr<ConverterInterface> facade;
  JobConversion* conversion = nullptr;  // while `facade` is set
  // Set while a piece of a film in chunks converts, or while the film is
  // joined: its progress and cancel, instead of the facade's.
  std::shared_ptr<ChunkedControl> chunked;
  Clock::time_point started, renewed;
  double duration = 0.0;
  bool busy() const { return facade || chunked; }
  bool lost = false;  // the lease was refused: cancelled, output to be dropped
};

namespace {

double slotProgress(const std::shared_ptr<ConverterInterface>& facade,
                    const std::shared_ptr<ChunkedControl>& chunked) {
  return chunked ? chunked->progress.load() : facade->getProgress();
}

void cancelSlot(const std::shared_ptr<ConverterInterface>& facade,
                const std::shared_ptr<ChunkedControl>& chunked) {
  if (chunked) chunked->cancel = true;
  if (facade) facade->cancelConversion();
}

// A name of this attempt's own for `file` ("chunk-3.mp4" written as
// "chunk-3~2-5f3a.mp4"): a stale holder of the piece never writes over it.
std::string attemptPath(const std::string& file, const JobRecord& job, const std::string& worker) {
  fs::path path(file);
  char tag[32];
  std::snprintf(tag, sizeof tag, "~%d-%zx", job.attempts, std::hash<std::string>{}(worker));
  return (path.parent_path() / (path.stem().string() + tag + path.extension().string())).string();
}

}  // namespace

QueueWorker::QueueWorker(hosts::JobQueue& queue, WorkerSettings settings, JobProgress& report)
    : queue(queue),
      settings(std::move(settings)),
      seal(PlanSeal::open(this->settings.planKeyFile.empty() ? PlanSeal::defaultKeyFile()
                                                             : this->settings.planKeyFile)),
      progress(report) {}

QueueWorker::~QueueWorker() = default;

void QueueWorker::nudge() { wakeIdle(); }

void QueueWorker::wakeIdle() {
  {
    std::lock_guard<std::mutex> guard(mutex);
    ++events;
  }
  idle.notify_all();
}

void QueueWorker::serve(Slot& slot) {
  while (!stopRequested()) {
    // Taken before looking at the queue: an event from then on, while this
    // slot finds nothing and goes idle, still wakes it.
    uint64_t seen;
    {
      std::lock_guard<std::mutex> guard(mutex);
      seen = events;
    }
    std::optional<hosts::JobRecord> job;
    try {
      job = queue.take(name, settings.leaseMillis);
    } catch (const hosts::QueueError& e) {
      std::lock_guard<std::mutex> guard(mutex);
      endedQueue.push_back({"", "", "failed", e.what(), ""});
      failed = true;
      changed.notify();
      if (!settings.follow) break;
    }
    if (job) {
      runJob(slot, *job);
      continue;
    }
    // Without --follow the worker ends once nothing is pending or running:
    // a job another worker runs may still come back when that worker dies.
    if (!settings.follow && !othersRunning()) break;
    auto woken = [&] { return events != seen || stopRequested(); };
    // What not every store announces: another worker's job ending, and a
    // paused queue's resume.
    bool unannounced =
        notice != hosts::JobQueue::ChangeNotice::AnyChange && (!settings.follow || pausedNow());
    std::unique_lock<std::mutex> guard(mutex);
    ++idleSlots;
    changed.notify();
    if (unannounced) {
      idle.wait_for(guard, std::chrono::milliseconds(settings.pollMillis), woken);
    } else {
      idle.wait(guard, woken);
    }
    --idleSlots;
  }
  std::lock_guard<std::mutex> guard(mutex);
  --active;
  changed.notify();
}

bool QueueWorker::pausedNow() {
  try {
    return queue.paused();
  } catch (const hosts::QueueError&) {
    return false;
  }
}

bool QueueWorker::othersRunning() {
  try {
    return queue.counts().running > 0;
  } catch (const hosts::QueueError&) {
    return false;
  }
}

void QueueWorker::runJob(Slot& slot, const hosts::JobRecord& queued) {
  // The job as this machine sees its paths; the queue keeps them as added.
  hosts::JobRecord job = queued;
  job.source = settings.pathMap.toLocal(queued.source);
  if (!job.outputFolder.empty()) job.outputFolder = settings.pathMap.toLocal(queued.outputFolder);
  FileOutcome outcome;
  outcome.source = job.source;
  auto end = [&](const std::string& status, const std::string& reason) {
    outcome.status = status;
    outcome.reason = reason;
    {
      std::lock_guard<std::mutex> guard(mutex);
      if (status == "failed") failed = true;
      endedQueue.push_back(outcome);
      changed.notify();
    }
    // The job is out of the store's running ones: a slot waiting for it to
    // end, or for work it may hand back, looks again.
    wakeIdle();
  };
  // The job is not this worker's any more: why, as the news to report.
  auto takenOver = [&] { return notHeldReason(queue, job.id); };
  // A refused fail means the job is not this worker's any more: then that,
  // not what went wrong here, is the news. An attempt the store makes again
  // is no failed job: the tally and the exit status count jobs, as `queue
  // status` does.
  auto fail = [&](const std::string& reason) {
    if (!queue.fail(job.id, name, reason)) return end("failed", takenOver());
    bool again = false;
    try {
      std::optional<hosts::JobRecord> now = queue.job(job.id);
      // Pending again, or taken already by another slot or worker.
      again = now && now->state != hosts::JobState::Failed;
    } catch (const hosts::QueueError&) {
      // Unreadable now: said as failed, which it may yet be.
    }
    end(again ? "retrying" : "failed", reason);
  };
  // What a retry cannot change ends the job now, its attempts unspent.
  auto failForGood = [&](const std::string& reason) {
    end("failed", queue.failNow(job.id, name, reason) ? reason : takenOver());
  };
  auto failConversion = [&](const JobConversion& file) {
    const std::string reason = file.reason();
    if (file.refused() || failsEveryTime(file.failureCode())) return failForGood(reason);
    fail(reason);
  };
  try {
    // Nothing of a refused record is looked at: it is failed with the reason.
    if (std::optional<std::string> why = hosts::refusedJob(job, {}, settings.allowedRoots)) {
      return fail(*why);
    }
    struct stat info;
    if (::stat(job.source.c_str(), &info) != 0) {
      std::string why = std::strerror(errno);
      if (std::optional<std::string> away = hosts::unreachableReason(job.source)) {
        queue.setAside(job.id, name, *away);
        end("failed", *away);
        return;
      }
      fail(why);
      return;
    }
    if (changedSince(job, info)) {
      return fail(job.source +
                  " changed since the job was added: add it again to convert it as it is now");
    }
    outcome.inputBytes = info.st_size;
    std::string error;
    std::unique_ptr<JobConversion> file = settings.makeConversion(job, error);
    // Options that no longer parse, or are refused, are refused again.
    if (!file) return failForGood(error);
    // The file whose size and time were just compared with the record's.
    file->holdSource({static_cast<unsigned long long>(info.st_dev),
                      static_cast<unsigned long long>(info.st_ino), settings.refuseLinks});
    if (settings.onProgress) {
      file->onProgress(
          [this, id = job.id](const ConversionProgress& p) { settings.onProgress(id, p); });
    }
    if (std::optional<std::string> why =
            hosts::refusedJob(job, file->readFiles(), settings.allowedRoots)) {
      return fail(*why);
    }
    if (!job.outputFolder.empty()) {
      std::error_code ignored;  // a missing folder is reported by the conversion
      fs::create_directories(job.outputFolder, ignored);
    }
    const ChunkRole role = chunkRole(job);
    // A piece, or a film to join, runs by the plan made when the film was
    // split, when its record holds one sealed here; otherwise the film is
    // planned again.
    std::vector<JobRecord> pieces;
    if (role == ChunkRole::Join) pieces = queue.pieces(job.id);
    std::optional<FilmPlan> film;
    if (role != ChunkRole::Whole) film = sealedFilm(queued, pieces, seal, settings.pathMap);
    std::string final, folder;
    const SplitDecision* split = nullptr;
    if (film) {
      folder =
          job.outputFolder.empty() ? fs::path(job.source).parent_path().string() : job.outputFolder;
      final = folder + "/" + film->outputName;
    } else {
      // A split film's pieces and its join plan it as it was split: however
      // many workers there are now.
      file->setChunkSlots(role == ChunkRole::Whole ? chunkSlots(queue, name, settings.jobs) : 0);
      if (!file->plan()) return failConversion(*file);
      final = file->planned();
      folder = file->folder();
      split = file->split();
      if (role != ChunkRole::Whole && split) {
        film = filmPlan(*split, fs::path(final).filename().string(), job.piece);
        if (role == ChunkRole::Piece) {
          if (auto why = recordedPlanDiffers(queued, *film, settings.pathMap)) {
            return end("failed", queue.failNow(job.id, name, *why) ? *why : takenOver());
          }
        }
      }
    }
    outcome.output = final;
    // A split film: its work folder beside the output, as this machine sees
    // it, removed once the film's job has ended.
    std::string work;
    std::optional<WorkFolderSweep> sweep;
    if (role != ChunkRole::Whole) {
      const int64_t filmId = role == ChunkRole::Piece ? job.parent : job.id;
      work = chunkWorkFolder(final, filmId);
      if (settings.pathMap.toLocal(job.workFolder) != work) {
        return fail("the job's work folder " + job.workFolder + " is not " + work +
                    ", beside its output here");
      }
      sweep.emplace(queue, filmId, work);
      if (!film) {
        return fail(
            "the film is no longer cut into chunks as it was when split (its source or "
            "the conversion definition changed): retry the film's job " +
            std::to_string(filmId) + " to split it again");
      }
      std::error_code error;
      if (!fs::is_directory(work, error)) {
        std::string why =
            "the work folder " + work + " is not here (is the shared storage mounted?)";
        queue.setAside(job.id, name, why);
        return end("failed", why);
      }
    }
    if (role == ChunkRole::Piece) return runPiece(slot, job, *film, work, info, end, fail);
    const hosts::ExistingOutput policy = file->existing();
    // Checked before converting, and again by the final rename: another
    // job of the same output may have finished meanwhile.
    auto existing = [&] {
      if (policy == hosts::ExistingOutput::Skip) {
        queue.finish(job.id, name, final);
        return end("skipped", final + " exists");
      }
      fail(final + " exists (use --overwrite or --skip-existing)");
    };
    // An earlier attempt killed after its rename, before the queue heard:
    // the output there is whole and this job's.
    if (hosts::keptByJob(final, job)) {
      if (!queue.finish(job.id, name, final)) return end("failed", takenOver());
      hosts::removeKeptNotes(final, job.id);
      outcome.outputBytes = fileSize(final);
      if (settings.onDone) settings.onDone(job, final);
      return end("done", "");
    }
    if (policy != hosts::ExistingOutput::Overwrite && fs::exists(fs::symlink_status(final))) {
      return existing();
    }
    if (role == ChunkRole::Whole && split) {
      // Each piece becomes a job of its own, for any worker; this one
      // takes the next job, likely the first piece.
      std::string made = chunkWorkFolder(final, job.id);
      removeChunkWorkFolder(made);  // what an earlier split of this job left
      std::error_code error;
      if (!fs::create_directory(made, error)) {
        return fail("cannot make the work folder " + made + ": " + error.message());
      }
      const std::string shared = settings.pathMap.toServer(made);
      if (!queue.split(job.id, name, shared,
                       sealedPieces(queued, *split, fs::path(final).filename().string(), shared,
                                    seal, settings.pathMap))) {
        removeChunkWorkFolder(made);
        return end("failed", takenOver());
      }
      wakeIdle();
      return;
    }
    if (role == ChunkRole::Join) {
      std::vector<std::string> expected = pieceNames(*film), made;
      for (const JobRecord& piece : pieces) {
        made.push_back(piece.piece);
        if (piece.state == JobState::Failed) {
          std::string why = piece.piece + ": " + piece.lastReason;
          return end("failed", queue.failNow(job.id, name, why) ? why : takenOver());
        }
      }
      if (made != expected) {
        std::string why =
            "the film's pieces are not the ones its plan makes now: retry it to split it again";
        return end("failed", queue.failNow(job.id, name, why) ? why : takenOver());
      }
    }
    // Names of this attempt's own, hidden beside the final one. Earlier
    // attempts killed half-way left their files under the job's names, so
    // they go first; a stale holder still converting then loses its file
    // and its rename fails, as it should.
    hosts::removeJobFiles(folder, hosts::jobFileBase(final, job.id));
    std::string base = hosts::attemptFileBase(final, job, name);
    {
      std::lock_guard<std::mutex> guard(mutex);
      slot.job = job.id;
      slot.source = job.source;
      // A join runs no conversion of the facade's: its control says how it goes.
      const bool join = role == ChunkRole::Join;
      slot.facade = join ? nullptr : file->facade();
      slot.conversion = join ? nullptr : file.get();
      slot.chunked = join ? std::make_shared<ChunkedControl>() : nullptr;
      slot.started = slot.renewed = Clock::now();
      slot.duration = join ? 0.0 : slot.facade->getDuration();
      slot.lost = false;
      startedQueue.push_back(outcome);
      changed.notify();
    }
    std::string written, joinFailure;
    bool converted, interrupted;
    if (role == ChunkRole::Join) {
      written = folder + "/" + base + fs::path(final).extension().string();
      std::optional<std::string> problem = joinChunkPieces(*film, work, written, *slot.chunked);
      converted = !problem;
      interrupted = problem && *problem == "stopped";
      joinFailure = problem.value_or("");
    } else {
      converted = file->convert(base);
      written = file->output();
      interrupted = !converted && file->interrupted();
    }
    bool lost;
    {
      std::lock_guard<std::mutex> guard(mutex);
      lost = slot.lost;
      outcome.seconds = std::chrono::duration<double>(Clock::now() - slot.started).count();
      slot.job = 0;
      slot.facade.reset();
      slot.conversion = nullptr;
      slot.chunked.reset();
    }
    if (lost) {
      // Only this attempt's own file: the worker that holds the job now
      // writes beside it under its own attempt's names.
      std::error_code ignored;
      fs::remove(written, ignored);
      return end("failed", takenOver());
    }
    if (!converted) {
      const bool join = role == ChunkRole::Join;
      const std::string reason = join ? joinFailure : file->reason();
      // Looked at before the attempt's files go and free what they took.
      const bool full = !interrupted && outOfRoom(folder, reason);
      hosts::removeJobFiles(folder, base);
      if (interrupted) {
        queue.release(job.id, name);
        return end("interrupted", "");
      }
      if (full) {
        // Not the job's fault: it goes back, uncounted, and this slot takes
        // no job until room is made.
        queue.release(job.id, name);
        end("interrupted", "");
        return waitForRoom(job, folder);
      }
      return join ? fail(reason) : failConversion(*file);
    }
    // Written to while it converted: the output may hold half of each.
    if (changedSince(job, job.source)) {
      hosts::removeJobFiles(folder, base);
      return fail(job.source + " changed while it was converted: add it again once it is whole");
    }
    hosts::KeptNote note{job, hosts::keptNotePath(final, base)};
    switch (hosts::keepFinalOutput(queue, job.id, name, settings.leaseMillis, written, final,
                                   policy == hosts::ExistingOutput::Overwrite, stopping, &note)) {
      case hosts::FinalOutcome::Kept:
        outcome.outputBytes = fileSize(final);
        if (settings.onDone) settings.onDone(job, final);
        return end("done", "");
      case hosts::FinalOutcome::Lost:
        return end("failed", takenOver());
      case hosts::FinalOutcome::Stopped:
        return end("interrupted", "");
      case hosts::FinalOutcome::Exists:
        return existing();
    }
  } catch (const hosts::QueueError& e) {
    end("failed", e.what());
  } catch (const std::system_error& e) {
    try {
      fail(e.what());
    } catch (const hosts::QueueError& q) {
      end("failed", q.what());
    }
  }
}

void QueueWorker::tell(const std::string& text) {
  std::lock_guard<std::mutex> guard(mutex);
  endedQueue.push_back({"", "", "note", text, ""});
  changed.notify();
}

void QueueWorker::waitForRoom(const JobRecord& job, const std::string& folder) {
  const int64_t room = freeBytes(folder).value_or(0);
  tell("waiting: the disk of " + folder + " is full (" + roomText(room) + " free): job " +
       std::to_string(job.id) +
       " is back in the queue, and this worker takes jobs again once more room is made there");
  while (!stopRequested() && !roomMadeSince(folder, room)) {
    std::unique_lock<std::mutex> guard(mutex);
    idle.wait_for(guard, std::chrono::seconds(1), [&] { return stopRequested(); });
  }
  if (!stopRequested()) tell("room was made on the disk of " + folder + ": taking jobs again");
}

void QueueWorker::runPiece(Slot& slot, const JobRecord& job, const FilmPlan& planned,
                           const std::string& work, const struct stat& checked,
                           const std::function<void(const std::string&, const std::string&)>& end,
                           const std::function<void(const std::string&)>& fail) {
  // The piece's tools read the file whose size and time were compared with
  // the record, as the facade does for a whole job: opened once, and
  // refused when another file has taken its name since.
  std::string why;
  HeldSourcePtr held = HeldSource::open(
      job.source,
      HeldSourceCheck{static_cast<unsigned long long>(checked.st_dev),
                      static_cast<unsigned long long>(checked.st_ino), settings.refuseLinks},
      &why);
  if (!held) return fail(job.source + ": " + why);
  if (changedSince(job, held->status())) {
    return fail(job.source +
                " changed since the job was added: add it again to convert it as it is now");
  }
  FilmPlan film = planned;
  if (!heldBy(film.arguments, held)) {
    return fail("the film's plan does not read " + job.source +
                ", the job's source: retry the film's job " + std::to_string(job.parent) +
                " to split it again");
  }
  // The job is not this worker's any more: why, as the news to report.
  auto takenOver = [&] { return notHeldReason(queue, job.id); };
  const std::string pieceFile = chunkPieceFile(film, work, job.piece);
  if (pieceFile.empty()) return fail("the film has no piece \"" + job.piece + "\"");
  const std::string attempt = attemptPath(pieceFile, job, name);
  auto control = std::make_shared<ChunkedControl>();
  {
    std::lock_guard<std::mutex> guard(mutex);
    slot.job = job.id;
    slot.source = job.source + " (" + job.piece + ")";
    slot.chunked = control;
    slot.started = slot.renewed = Clock::now();
    slot.duration = job.weight;
    slot.lost = false;
  }
  std::optional<std::string> problem = runChunkPiece(film, job.piece, attempt, *control);
  bool lost;
  {
    std::lock_guard<std::mutex> guard(mutex);
    lost = slot.lost;
    slot.job = 0;
    slot.facade.reset();
    slot.conversion = nullptr;
    slot.chunked.reset();
  }
  std::error_code ignored;
  if (lost || problem) fs::remove(attempt, ignored);
  if (lost) return end("failed", takenOver());
  if (problem && *problem == "stopped") {
    queue.release(job.id, name);
    return end("interrupted", "");
  }
  if (problem) return fail(*problem);
  // Only the holder puts its file in place: of a stale holder and the
  // current one, who both encoded the piece, one file is kept.
  if (!queue.claimOutput(job.id, name, settings.leaseMillis, pieceFile)) {
    fs::remove(attempt, ignored);
    return end("failed", takenOver());
  }
  std::error_code error;
  fs::rename(attempt, pieceFile, error);
  if (error) {
    fs::remove(attempt, ignored);
    return fail("cannot write " + pieceFile + ": " + error.message());
  }
  if (!queue.finish(job.id, name, settings.pathMap.toServer(pieceFile))) {
    return end("failed", takenOver());
  }
  // No outcome to tell: the film's is told once it is joined.
  wakeIdle();
}

void QueueWorker::watchStore() {
  auto every = std::chrono::milliseconds(
      notice == hosts::JobQueue::ChangeNotice::None ? settings.pollMillis : settings.netMillis);
  while (!storeWatchEnded) {
    queue.waitForChange(every, storeWatchEnd.descriptor());
    wakeIdle();
  }
}

void QueueWorker::watchOver() {
  // A third of the lease, so two renewals may go astray; at least once a
  // second, so status shows fresh progress.
  auto renewEvery =
      std::chrono::milliseconds(std::clamp<int64_t>(settings.leaseMillis / 3, 10, 1000));
  auto tick = !settings.liveProgress
                  ? std::min<std::chrono::milliseconds>(renewEvery, std::chrono::seconds(1))
                  : std::chrono::milliseconds(100);
  BatchTally tally;
  for (bool last = false; !last;) {
    bool pending;
    {
      std::lock_guard<std::mutex> guard(mutex);
      pending = active == 0 || !endedQueue.empty() || !startedQueue.empty();
    }
    if (!pending) changed.wait(stopRequested() ? std::chrono::milliseconds(100) : tick);
    if (stopRequested()) {
      stopping = true;
      wakeIdle();
    }
    std::vector<FileOutcome> ended, begun;
    std::vector<RunningFile> running;
    struct Renewal {
      Slot* slot;
      double fraction;
      JobPace pace;
    };
    std::vector<Renewal> renewals;
    bool waiting = false;
    {
      std::lock_guard<std::mutex> guard(mutex);
      last = active == 0;
      waiting = active > 0 && idleSlots == active;
      ended.swap(endedQueue);
      begun.swap(startedQueue);
      auto now = Clock::now();
      for (auto& slot : slots) {
        if (!slot->busy()) continue;
        if (stopRequested()) cancelSlot(slot->facade, slot->chunked);
        RunningFile f{slot->source, slotProgress(slot->facade, slot->chunked),
                      std::chrono::duration<double>(now - slot->started).count()};
        if (f.elapsed > 0 && slot->duration > 0) f.speed = f.fraction * slot->duration / f.elapsed;
        if (slot->conversion) f.addFigures(slot->conversion->lastProgress());
        running.push_back(f);
        if (now - slot->renewed >= renewEvery) {
          slot->renewed = now;
          // The engine's own speed when it tells one; the pace so far otherwise.
          JobPace pace = slot->conversion ? slot->conversion->pace() : JobPace{};
          if (pace.speed <= 0) pace.speed = f.speed;
          renewals.push_back({slot.get(), f.fraction, pace});
        }
      }
    }
    for (auto& [slot, fraction, pace] : renewals) {
      int64_t id;
      {
        std::lock_guard<std::mutex> guard(mutex);
        id = slot->job;
      }
      bool held = true;
      try {
        held = id == 0 || queue.renew(id, name, settings.leaseMillis, fraction, pace);
      } catch (const hosts::QueueError&) {
        // Unreachable for now: the lease may still hold; the next tick asks again.
      }
      if (held) continue;
      std::lock_guard<std::mutex> guard(mutex);
      if (slot->job == id && slot->busy()) {
        slot->lost = true;
        cancelSlot(slot->facade, slot->chunked);
      }
    }
    for (const FileOutcome& o : begun) progress.started(o.source, o.output);
    for (const FileOutcome& o : ended) {
      if (o.status == "done") ++tally.done;
      if (o.status == "failed") ++tally.failed;
      if (o.status == "skipped") ++tally.skipped;
      progress.ended(o);
    }
    progress.update(running, tally);
    if (settings.follow) progress.idle(waiting && !stopRequested());
  }
}

QueueWorker::End QueueWorker::run() {
  settings.wakeOnStop(&changed);
  {
    hosts::WorkerReporter reporter(queue, name, [this] {
      std::lock_guard<std::mutex> guard(mutex);
      hosts::WorkerReporter::Activity activity;
      for (auto& slot : slots) {
        if (!slot->busy()) continue;
        ++activity.running;
        activity.progress += slotProgress(slot->facade, slot->chunked);
      }
      if (activity.running > 0) activity.progress /= activity.running;
      return activity;
    });
    {
      // The reporter's thread already reads the slots.
      std::lock_guard<std::mutex> guard(mutex);
      for (int i = 0; i < std::max(1, settings.jobs); ++i)
        slots.push_back(std::make_unique<Slot>());
      active = static_cast<int>(slots.size());
    }
    // Before the first take, so that no change after it goes unseen.
    notice = queue.watchChanges();
    std::thread storeWatch([this] { watchStore(); });
    for (auto& slot : slots) slot->thread = std::thread([this, s = slot.get()] { serve(*s); });
    watchOver();
    for (auto& slot : slots) slot->thread.join();
    storeWatchEnded = true;
    storeWatchEnd.notify();
    storeWatch.join();
  }
  progress.finish();
  settings.wakeOnStop(nullptr);
  if (stopRequested()) return End::Stopped;
  return failed ? End::Failed : End::Finished;
}

}  // namespace vexa::hosts
