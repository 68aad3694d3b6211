// POST /api/upload?folder=F&name=N: the body streamed to a file in the
// inbox, never whole in memory. It is written under a hidden name and
// linked to its own only when complete, so a name that exists is never
// replaced and a failed upload (too large, a full disk, a client gone)
// leaves nothing behind.
#pragma once

#include <httplib.h>

#include "hosts/serve/path_guard.h"
#include "hosts/serve/serve_settings.h"

namespace vexa::hosts {

void receiveUpload(const httplib::Request& req, httplib::Response& res,
                   const httplib::ContentReader& reader, const ServeSettings& settings);

}  // namespace vexa::hosts
