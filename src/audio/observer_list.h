// The player's notifications: observers by notification name, called on a
// thread of the list's own so that whoever posts (SDL's audio thread, a
// facade thread) never waits for an observer.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vexa/audio_player.h"

namespace vexa {

class ObserverList {
 public:
  // Observers are called with `subject`.
  explicit ObserverList(VexaAudioPlayer& subject);
  // REQUIRES: shutdown() has been called.
  ~ObserverList();
  ObserverList(const ObserverList&) = delete;
  ObserverList& operator=(const ObserverList&) = delete;

  int add(const std::string& notification, VexaAudioPlayer::Observer observer);
  // Once this returns the observer is not running (unless it is the caller)
  // and is not called again.
  void remove(int handle);
  // Queues `notification` for delivery; never waits for an observer.
  void post(const std::string& notification);
  // Delivers what is queued, then stops the thread. REQUIRES: not called
  // from an observer.
  void shutdown();

 private:
  struct Entry {
    int handle;
    std::string notification;
    VexaAudioPlayer::Observer observer;
  };
  void deliverAll();

  VexaAudioPlayer& subject;
  std::mutex delivering;  // held while an observer runs, so remove() can wait for it
  std::mutex mutex;
  // State below is guarded by mutex.
  std::condition_variable posted;
  std::vector<Entry> entries;
  std::deque<std::string> queue;
  int nextHandle = 1;
  bool stopping = false;
  std::thread thread;  // last: starts once everything above exists
};

}  // namespace vexa
