// The descriptions read ahead, waiting for their facades, and the host's
// store. Keys name everything a description depends on, so a stale entry
// is never found again; the store's bound lets such entries go.
#include <dlfcn.h>
#include <sys/stat.h>

#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "facade/definition_loader.h"
#include "facade/description_text.h"
#include "facade/known_reads.h"
#include "facade/throttle.h"
#include "media/media_batch_reader.h"
#include "media/media_reader.h"
#include "task/tool_lookup.h"
#include "vexa/read_ahead.h"

namespace vexa {
namespace {

// Descriptions read ahead but not yet taken, at most this many: a host
// that reads ahead files it never opens holds no more than this.
constexpr size_t kWaitingLimit = 20000;

struct Known {
  std::mutex lock;
  // State below is protected by lock.
  std::shared_ptr<DescriptionStore> store;
  std::map<std::string, std::pair<std::string, KnownRead>> waiting;  // path: key and read
  std::deque<std::string> order;                                     // of waiting, oldest first
};

Known& known() {
  static Known* k = new Known;  // never destroyed: reads may run during exit
  return *k;
}

std::shared_ptr<DescriptionStore> currentStore() {
  std::lock_guard<std::mutex> guard(known().lock);
  return known().store;
}

// "size:mtime" of a file, "" when it cannot be looked at.
std::string identity(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return "";
  return std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

// The engine build that parses reports: a rebuilt library may read them
// differently.
const std::string& buildIdentity() {
  static const std::string& build = *new const std::string([] {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&buildIdentity), &info) == 0 || !info.dli_fname) {
      return std::string("unknown");
    }
    return std::string(info.dli_fname) + ":" + identity(info.dli_fname);
  }());
  return build;
}

std::string extensionOf(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return path.substr(dot + 1);
}

void keepWaiting(const std::string& path, const std::string& key, KnownRead read) {
  Known& k = known();
  std::lock_guard<std::mutex> guard(k.lock);
  if (!k.waiting.count(path)) k.order.push_back(path);
  k.waiting[path] = {key, std::move(read)};
  // Names taken since stay in `order` until here: dropped once they are
  // half of it, so it grows with the descriptions waiting, not with every
  // file ever read ahead. A name read ahead again keeps its latest place.
  if (k.order.size() > 2 * k.waiting.size() + 64) {
    std::deque<std::string> kept;
    std::set<std::string> seen;
    for (auto name = k.order.rbegin(); name != k.order.rend(); ++name) {
      if (k.waiting.count(*name) && seen.insert(*name).second) kept.push_front(*name);
    }
    k.order.swap(kept);
  }
  while (k.waiting.size() > kWaitingLimit) {
    k.waiting.erase(k.order.front());
    k.order.pop_front();
  }
}

}  // namespace

std::optional<std::string> readKeyOf(const std::string& path, const VXDefinition* definition,
                                     const struct stat* held) {
  struct stat st;
  if (held) {
    st = *held;
  } else if (::stat(path.c_str(), &st) != 0) {
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  VXMediaReader reader(definition);
  std::string tool = reader.useSRT(path) ? "srt" : reader.useFFMPEG(path) ? "ffmpeg" : "mediainfo";
  std::string program = tool == "srt" ? "" : findTool(tool);
  return "1|" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
         std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec) + "|" + extensionOf(path) + "|" + tool + "|" + program +
         ":" + identity(program) + "|" + buildIdentity();
}

std::optional<KnownRead> takeKnownRead(const std::string& path, const std::string& key) {
  std::shared_ptr<DescriptionStore> store;
  {
    Known& k = known();
    std::lock_guard<std::mutex> guard(k.lock);
    auto it = k.waiting.find(path);
    if (it != k.waiting.end() && it->second.first == key) {
      KnownRead read = std::move(it->second.second);
      k.waiting.erase(it);
      return read;
    }
    store = k.store;
  }
  if (!store) return std::nullopt;
  std::optional<std::string> text = store->find(key);
  std::optional<KnownRead> read = text ? descriptionFromText(*text) : std::nullopt;
  // The same file may be stored under another of its names.
  if (read) read->info->setFullPath(path);
  return read;
}

void rememberRead(const std::string& key, const KnownRead& read) {
  if (!read.problem.empty()) return;  // the tool did not run, or was stopped
  if (std::shared_ptr<DescriptionStore> store = currentStore()) {
    store->save(key, descriptionText(read));
  }
}

void setDescriptionStore(std::shared_ptr<DescriptionStore> store) {
  std::lock_guard<std::mutex> guard(known().lock);
  known().store = std::move(store);
}

void readAhead(const std::vector<std::string>& paths) {
  const VXDefinition* definition = &processDefinition();
  std::vector<std::string> unknown;
  for (const std::string& path : paths) {
    std::optional<std::string> key = readKeyOf(path, definition);
    if (!key) continue;  // its read answers at once
    if (std::optional<KnownRead> read = takeKnownRead(path, *key)) {
      keepWaiting(path, *key, std::move(*read));
    } else {
      unknown.push_back(path);
    }
  }
  VXMediaBatchReader batch(definition);
  for (size_t first = 0; first < unknown.size(); first += VXMediaBatchReader::kChunkFiles) {
    size_t last = std::min(unknown.size(), first + VXMediaBatchReader::kChunkFiles);
    readThrottle().start();
    std::vector<VXMediaRead> reads =
        batch.read(std::vector<std::string>(unknown.begin() + first, unknown.begin() + last));
    readThrottle().end();
    for (size_t i = first; i < last; ++i) {
      const VXMediaRead& made = reads[i - first];
      // Kept under the identity of the file the tool read, which may not be
      // the one the path named before the read.
      std::optional<std::string> key =
          made.opened ? readKeyOf(unknown[i], definition, &*made.opened) : std::nullopt;
      if (!key) continue;  // the facade's read finds out for itself
      KnownRead read{made.info, made.problem};
      rememberRead(*key, read);
      keepWaiting(unknown[i], *key, std::move(read));
    }
  }
}

}  // namespace vexa
