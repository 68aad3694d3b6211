/*
 * Checks PathMap's translation between server and local paths in both directions, its behaviour
 * with no pairs, and the exact messages for malformed pairs.
 */
#include "hosts/queue/path_map.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vexa::hosts {
namespace {

TEST(PathMap, TheLongestPrefixAtAFolderBoundaryWins) {
  PathMap map;
  map.add("/srv/media=/mnt/nas");
  // The slash ending only the server prefix must not matter: /srv/media/films/x/b.mkv becomes
  // /Volumes/films/x/b.mkv, with no slash lost or doubled.
  map.add("/srv/media/films/=/Volumes/films");
  // The root pair catches what no longer prefix covers, such as /srv/media2/c.mkv, which shares
  // letters with /srv/media but not a folder boundary.
  map.add("/=/chroot");
  struct Case {
    const char* server;
    const char* local;
  } cases[] = {
      {"/srv/media/a.mkv", "/mnt/nas/a.mkv"},
      {"/srv/media", "/mnt/nas"},
      {"/srv/media/films/x/b.mkv", "/Volumes/films/x/b.mkv"},
      {"/srv/media2/c.mkv", "/chroot/srv/media2/c.mkv"},  // not under /srv/media
      {"/home/d.mkv", "/chroot/home/d.mkv"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(map.toLocal(c.server), c.local) << c.server;
    // Each row must also map back to the exact server path it came from.
    EXPECT_EQ(map.toServer(c.local), c.server) << c.local;
  }
}

TEST(PathMap, WithoutPairsPathsStayAndBadPairsAreRefused) {
  PathMap none;
  EXPECT_EQ(none.toLocal("/srv/a.mkv"), "/srv/a.mkv");
  struct Case {
    const char* pair;
    const char* message;
  } errors[] = {
      {"/srv/media",
       "--path-map /srv/media: expected SERVER_PREFIX=LOCAL_PREFIX, e.g. "
       "/srv/media=/mnt/nas"},
      {"srv=/mnt", "--path-map srv=/mnt: both prefixes must be absolute paths"},
      {"/srv=", "--path-map /srv=: both prefixes must be absolute paths"},
  };
  for (const auto& e : errors) {
    PathMap map;
    try {
      map.add(e.pair);
      // Records the failure without throwing, so the remaining pairs are still tried.
      ADD_FAILURE() << "accepted " << e.pair;
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(std::string(error.what()), e.message);
    }
  }
}

}  // namespace
}  // namespace vexa::hosts
