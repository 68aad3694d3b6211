/*
 * Posting only appends a name to the queue. One thread takes the names in order and calls the
 * matching observers in the order they were added. Two locks serve this: delivering covers a
 * running observer, mutex the shared lists. Where both are held, delivering is taken first.
 */
#include "audio/observer_list.h"

#include <algorithm>

namespace vexa {

ObserverList::ObserverList(VexaAudioPlayer& s) : subject(s), thread([this] { deliverAll(); }) {}

ObserverList::~ObserverList() {
  if (thread.joinable()) thread.join();
}

int ObserverList::add(const std::string& notification, VexaAudioPlayer::Observer observer) {
  std::lock_guard<std::mutex> guard(mutex);
  entries.push_back(Entry{nextHandle, notification, std::move(observer)});
  return nextHandle++;
}

void ObserverList::remove(int handle) {
  // An observer removing itself (or another) must not wait for itself.
  std::unique_lock<std::mutex> running(delivering, std::defer_lock);
  if (std::this_thread::get_id() != thread.get_id()) running.lock();
  std::lock_guard<std::mutex> guard(mutex);
  std::erase_if(entries, [&](const Entry& e) { return e.handle == handle; });
}

void ObserverList::post(const std::string& notification) {
  std::lock_guard<std::mutex> guard(mutex);
  queue.push_back(notification);
  posted.notify_one();
}

void ObserverList::shutdown() {
  {
    std::lock_guard<std::mutex> guard(mutex);
    stopping = true;
    posted.notify_one();
  }
  if (thread.joinable()) thread.join();
}

void ObserverList::deliverAll() {
  std::unique_lock<std::mutex> guard(mutex);
  for (;;) {
    posted.wait(guard, [&] { return stopping || !queue.empty(); });
    // An empty queue here means stopping is set, so names queued before shutdown go out first.
    if (queue.empty()) return;
    std::string notification = std::move(queue.front());
    queue.pop_front();
    // Only handles are kept, since entries may change while mutex is free; an observer added
    // during this delivery waits for a later name.
    std::vector<int> handles;
    for (const Entry& e : entries) {
      if (e.notification == notification) handles.push_back(e.handle);
    }
    guard.unlock();
    for (int handle : handles) {
      std::lock_guard<std::mutex> running(delivering);
      VexaAudioPlayer::Observer observer;
      {
        std::lock_guard<std::mutex> look(mutex);
        auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const Entry& e) { return e.handle == handle; });
        if (it == entries.end()) continue;  // removed meanwhile
        // The copy is called without mutex, so the observer may itself add, post or remove.
        observer = it->observer;
      }
      observer(subject);
    }
    guard.lock();
  }
}

}  // namespace vexa
