#include "RIRivodev/source_duration.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "common/tool_args.h"

namespace vexa::tools {

std::optional<double> sourceDuration(const std::string& path) {
  // ffmpeg itself reports what is wrong with the file; keep the library quiet.
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* context = nullptr;
  if (avformat_open_input(&context, ffmpegUrl(path).c_str(), nullptr, nullptr) != 0) {
    return std::nullopt;
  }
  std::optional<double> seconds;
  if (avformat_find_stream_info(context, nullptr) >= 0) {
    seconds = context->duration > 0 ? static_cast<double>(context->duration) / AV_TIME_BASE : 0.0;
  }
  avformat_close_input(&context);
  return seconds;
}

}  // namespace vexa::tools
