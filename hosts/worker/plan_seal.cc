#include "hosts/worker/plan_seal.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "hosts/state_folder.h"

namespace vexa::hosts {
namespace {

// A recorded plan: "seal HEX\n" and the plan.
constexpr const char* kSealMark = "seal ";
constexpr size_t kKeyBytes = 32;

std::string hexOf(const unsigned char* bytes, size_t size) {
  static const char* hex = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    text += hex[bytes[i] >> 4];
    text += hex[bytes[i] & 15];
  }
  return text;
}

std::string readKey(const std::string& file) {
  std::ifstream in(file);
  std::string key;
  std::getline(in, key);
  return key.size() == 2 * kKeyBytes ? key : "";
}

// Made whole under another name and linked into place: of workers starting
// at once, one key wins, and none reads a half-written file.
void makeKey(const std::string& file) {
  unsigned char bytes[kKeyBytes];
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return;
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ignored);
  const std::string draft = file + ".new-" + std::to_string(::getpid());
  int out = ::open(draft.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) return;
  const std::string line = hexOf(bytes, sizeof bytes) + "\n";
  bool written = ::write(out, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  written = ::close(out) == 0 && written;
  if (written) (void)::link(draft.c_str(), file.c_str());
  ::unlink(draft.c_str());
}

// What the seal covers: the plan, and every field of the record that says
// which film, which piece of it and where its files go.
std::string sealed(const JobRecord& piece, const std::string& plan) {
  return nlohmann::json::array({piece.parent, piece.piece, piece.source, piece.destination,
                                piece.outputFolder, piece.outputName, piece.options,
                                piece.definitionHash, piece.sourceSize, piece.sourceMtime,
                                piece.workFolder, plan})
      .dump();
}

}  // namespace

std::string PlanSeal::defaultKeyFile() { return stateFolder() + "/vexaconverter/plan-key"; }

PlanSeal PlanSeal::open(const std::string& keyFile) {
  PlanSeal seal;
  seal.key = readKey(keyFile);
  if (seal.key.empty()) {
    makeKey(keyFile);
    seal.key = readKey(keyFile);
  }
  return seal;
}

std::string PlanSeal::seal(const JobRecord& piece, const std::string& plan) const {
  if (key.empty()) return plan;
  const std::string text = sealed(piece, plan);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac, &size);
  return kSealMark + hexOf(mac, size) + "\n" + plan;
}

std::optional<std::string> PlanSeal::opened(const JobRecord& piece) const {
  const std::string& recorded = piece.plan;
  const size_t end = recorded.find('\n');
  if (key.empty() || !recorded.starts_with(kSealMark) || end == std::string::npos) {
    return std::nullopt;
  }
  const std::string plan = recorded.substr(end + 1);
  const std::string expected = seal(piece, plan);
  // In time that does not tell how much of a forged seal was right.
  if (expected.size() != recorded.size() ||
      CRYPTO_memcmp(expected.data(), recorded.data(), recorded.size()) != 0) {
    return std::nullopt;
  }
  return plan;
}

std::string PlanSeal::planOf(const std::string& recorded) {
  const size_t end = recorded.find('\n');
  if (!recorded.starts_with(kSealMark) || end == std::string::npos) return recorded;
  return recorded.substr(end + 1);
}

}  // namespace vexa::hosts
