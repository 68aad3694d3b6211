#include "vexa/partial_output.h"

#include <cstdio>

#include "base/rename_no_replace.h"
#include "facade/output_naming.h"
#include "task/working_folder.h"

namespace vexa {
namespace {

constexpr char kPrefix[] = ".vexa-";

}  // namespace

struct PartialOutput::Impl {
  std::unique_ptr<WorkingFolder> folder;
  std::string path;
  std::string finalPath;
};

PartialOutput::PartialOutput(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

PartialOutput::~PartialOutput() = default;

std::unique_ptr<PartialOutput> PartialOutput::create(const std::string& folder,
                                                     const std::string& name, std::string* why) {
  auto impl = std::make_unique<Impl>();
  impl->folder = WorkingFolder::make(folder, kPrefix, why);
  if (!impl->folder) return nullptr;
  impl->path = impl->folder->file(name);
  impl->finalPath = joinPath(folder, name);
  return std::unique_ptr<PartialOutput>(new PartialOutput(std::move(impl)));
}

const std::string& PartialOutput::path() const { return impl_->path; }

const std::string& PartialOutput::finalPath() const { return impl_->finalPath; }

bool PartialOutput::commit(bool replace) {
  const char* from = impl_->path.c_str();
  const char* to = impl_->finalPath.c_str();
  return (replace ? std::rename(from, to) : renameNoReplace(from, to)) == 0;
}

void removeStalePartialOutputs(const std::string& folder) {
  removeStaleWorkingFolders(folder, kPrefix);
}

}  // namespace vexa
