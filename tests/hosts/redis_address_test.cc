#include "hosts/queue/redis_address.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vexa::hosts {
namespace {

TEST(RedisAddress, ReadsEveryForm) {
  struct Case {
    const char* url;
    const char* host;
    int port;
    const char* socket;
    const char* user;
    const char* password;
    int database;
    const char* display;
  } cases[] = {
      {"redis://queue.lan", "queue.lan", 6379, "", "", "", 0, "redis://queue.lan:6379"},
      {"redis://10.0.0.5:7000/3", "10.0.0.5", 7000, "", "", "", 3, "redis://10.0.0.5:7000/3"},
      {"redis://:s3cret@nas:6379", "nas", 6379, "", "", "s3cret", 0, "redis://nas:6379"},
      {"redis://vexa:p%40ss%3Aword@nas:6380/1", "nas", 6380, "", "vexa", "p@ss:word", 1,
       "redis://vexa@nas:6380/1"},
      {"redis://[::1]:6390", "::1", 6390, "", "", "", 0, "redis://::1:6390"},
      {"redis://nas/", "nas", 6379, "", "", "", 0, "redis://nas:6379"},
      {"redis+unix:///run/redis/redis.sock", "", 6379, "/run/redis/redis.sock", "", "", 0,
       "redis+unix:///run/redis/redis.sock"},
      {"redis+unix://:pw@/tmp/r.sock?db=2", "", 6379, "/tmp/r.sock", "", "pw", 2,
       "redis+unix:///tmp/r.sock?db=2"},
  };
  for (const Case& c : cases) {
    RedisAddress a = parseRedisUrl(c.url);
    EXPECT_EQ(a.host, c.host) << c.url;
    EXPECT_EQ(a.port, c.port) << c.url;
    EXPECT_EQ(a.socketPath, c.socket) << c.url;
    EXPECT_EQ(a.user, c.user) << c.url;
    EXPECT_EQ(a.password, c.password) << c.url;
    EXPECT_EQ(a.database, c.database) << c.url;
    EXPECT_EQ(a.display(), c.display) << c.url;
  }
}

TEST(RedisAddress, ErrorsSayWhatIsWrongAndNeverShowThePassword) {
  struct Case {
    const char* url;
    const char* message;
  } errors[] = {
      {"sqlite:/tmp/q.db", "queue URL: expected redis://HOST:PORT[/DB]"},
      {"redis://", "queue URL: the host is missing"},
      {"redis://:hunter2@:6379", "queue URL: the host is missing"},
      {"redis://nas:0", "queue URL: the port must be a number from 1 to 65535"},
      {"redis://nas:70000", "queue URL: the port must be a number from 1 to 65535"},
      {"redis://:hunter2@nas:63x9", "queue URL: the port must be a number from 1 to 65535"},
      {"redis://nas:6379/two", "queue URL: the database after '/' must be a number from 0"},
      {"redis://:hunter2%zz@nas",
       "queue URL: the password has a '%' that is not followed by two hex digits"},
      {"redis+unix://relative.sock", "queue URL: redis+unix:// needs an absolute socket path"},
      {"redis+unix:///tmp/r.sock?timeout=3",
       "queue URL: the only option of redis+unix:// is ?db=N"},
      {"rediss://:hunter2@nas:6379",
       "queue URL: rediss:// (TLS) is not supported: this build's hiredis has no TLS; reach the "
       "server through a TLS tunnel (stunnel, ssh -L) and use redis://"},
  };
  for (const auto& e : errors) {
    try {
      parseRedisUrl(e.url);
      ADD_FAILURE() << "accepted " << e.url;
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(std::string(error.what()), e.message) << e.url;
      EXPECT_EQ(std::string(error.what()).find("hunter2"), std::string::npos) << e.url;
    }
  }
}

}  // namespace
}  // namespace vexa::hosts
