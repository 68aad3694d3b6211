#include "hosts/worker/chunked_jobs.h"

#include "hosts/chunks/chunk_jobs.h"
#include "hosts/queue/work_folder.h"

namespace vexa::hosts {

namespace {
// A worker that reported within this long is counted as working.
constexpr EpochMillis kAliveMillis = 30000;
}  // namespace

namespace {

// The plan's text as the queue keeps it: its inputs under the names of the
// machine that added the job.
std::string serverText(const FilmPlan& film, const PathMap& map) {
  return filmPlanText(
      withInputsMapped(film, [&](const std::string& path) { return map.toServer(path); }));
}

std::optional<FilmPlan> openedPlan(const JobRecord& record, const PlanSeal& seal,
                                   const PathMap& map) {
  std::optional<std::string> text = seal.opened(record);
  if (!text) return std::nullopt;
  std::optional<FilmPlan> film = parseFilmPlan(*text, nullptr);
  if (!film) return std::nullopt;
  return withInputsMapped(std::move(*film),
                          [&](const std::string& path) { return map.toLocal(path); });
}

}  // namespace

std::vector<JobRecord> sealedPieces(const JobRecord& queued, const SplitDecision& decision,
                                    const std::string& outputName, const std::string& workFolder,
                                    const PlanSeal& seal, const PathMap& map) {
  std::vector<JobRecord> pieces;
  for (const ChunkPiece& piece : chunkPieces(decision)) {
    JobRecord record = queued;  // the fields a piece shares with its film, for the seal
    record.parent = queued.id;
    record.piece = piece.name;
    record.weight = piece.weight;
    record.workFolder = workFolder;
    record.plan = seal.seal(record, serverText(filmPlan(decision, outputName, piece.name), map));
    pieces.push_back(record);
  }
  return pieces;
}

std::optional<FilmPlan> sealedFilm(const JobRecord& queued, const std::vector<JobRecord>& pieces,
                                   const PlanSeal& seal, const PathMap& map) {
  if (queued.parent != 0) return openedPlan(queued, seal, map);
  // A film's plan is what its pieces share: each must have it, sealed.
  std::optional<FilmPlan> film;
  std::string shared;
  for (const JobRecord& piece : pieces) {
    std::optional<FilmPlan> plan = openedPlan(piece, seal, map);
    if (!plan) return std::nullopt;
    plan->chunk.reset();
    std::string text = filmPlanText(*plan);
    if (film && text != shared) return std::nullopt;
    if (!film) film = std::move(plan), shared = std::move(text);
  }
  return film;
}

std::optional<std::string> recordedPlanDiffers(const JobRecord& queued, const FilmPlan& film,
                                               const PathMap& map) {
  // A plan this version cannot read (none, or another version's) is no
  // plan at all: the piece runs by the one its film makes here.
  const std::string recorded = PlanSeal::planOf(queued.plan);
  if (!parseFilmPlan(recorded, nullptr) || recorded == serverText(film, map)) return std::nullopt;
  return "the piece's record holds another plan than the film's (the record was changed, or "
         "the source or the conversion definition changed since the film was split): retry "
         "the film's job " +
         std::to_string(queued.parent) + " to split it again";
}

ChunkRole chunkRole(const JobRecord& job) {
  if (job.parent != 0) return ChunkRole::Piece;
  return job.workFolder.empty() ? ChunkRole::Whole : ChunkRole::Join;
}

int chunkSlots(JobQueue& queue, const std::string& self, int jobs) {
  int slots = std::max(1, jobs);
  try {
    EpochMillis now = nowMillis();
    for (const WorkerReport& worker : queue.workers()) {
      if (worker.name != self && !worker.stopped && now - worker.lastSeen < kAliveMillis) ++slots;
    }
  } catch (const QueueError&) {
    // Unknown: this worker's own slots.
  }
  return slots;
}

WorkFolderSweep::~WorkFolderSweep() {
  try {
    std::optional<JobRecord> job = queue.job(id);
    if (job && job->state != JobState::Done && job->state != JobState::Failed) return;
  } catch (const QueueError&) {
    return;  // unknown: kept, for the worker that joins the film
  }
  removeChunkWorkFolder(folder);
}

}  // namespace vexa::hosts
