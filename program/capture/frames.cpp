// The capture's frames: indexed PNG files, fast to write, on a pool of
// threads. The names and bytes depend only on the pictures given, never on
// which thread wrote them.
#include "program/capture/frames.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/png_file.h"
#include "program/capture/failure.h"

const bool FramesAvailable = true;

namespace {

struct Frame {
  int64_t number;
  IndexedPicture picture;
};

}  // namespace

// The frames waiting and being written. Threads take them in order of their
// numbers; after a failure they take no more, and the failure noted is the
// lowest-numbered one.
struct FrameWriter::Pool {
  std::string dir;
  std::mutex mutex;
  std::condition_variable work;  // a frame waits, or the pool ends
  std::condition_variable done;  // a frame was taken or written
  std::deque<Frame> waiting;
  std::vector<IndexedPicture> spare;  // pictures written, to be filled again
  size_t limit = 0;  // frames waiting at most
  int writing = 0;
  int sleeping = 0;  // threads waiting for a frame
  bool ending = false;
  bool failed = false;
  int64_t failedNumber = 0;
  std::string failedPath, failedReason;
  bool noted = false;
  std::vector<std::thread> threads;

  void Run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      ++sleeping;
      work.wait(lock, [&] { return ending || (!failed && !waiting.empty()); });
      --sleeping;
      if (failed || waiting.empty()) return;
      Frame frame = std::move(waiting.front());
      waiting.pop_front();
      ++writing;
      done.notify_all();
      lock.unlock();
      char name[32];
      std::snprintf(name, sizeof name, "%06lld.png", static_cast<long long>(frame.number));
      const std::string path = dir + name;
      std::string reason;
      const bool written = WriteIndexedPng(path, frame.picture, FastPng, &reason);
      lock.lock();
      spare.push_back(std::move(frame.picture));
      --writing;
      if (!written && (!failed || frame.number < failedNumber)) {
        failed = true;
        failedNumber = frame.number;
        failedPath = path;
        failedReason = reason;
      }
      done.notify_all();
    }
  }

  // After a failure: waits for the frames being written (each numbered below
  // every waiting one), drops the waiting ones and notes the failure, once.
  void NoteFailure(std::unique_lock<std::mutex>& lock) {
    done.wait(lock, [&] { return writing == 0; });
    waiting.clear();
    if (!noted) NoteWriteFailure(failedPath, failedReason);
    noted = true;
  }
};

FrameWriter::FrameWriter() = default;
FrameWriter::FrameWriter(std::string dir) : dir_(std::move(dir)) {}
FrameWriter::FrameWriter(FrameWriter&&) noexcept = default;

FrameWriter& FrameWriter::operator=(FrameWriter&& other) noexcept {
  if (this != &other) {
    Finish();
    dir_ = std::move(other.dir_);
    next_ = other.next_;
    pool_ = std::move(other.pool_);
  }
  return *this;
}

FrameWriter::~FrameWriter() { Finish(); }

void FrameWriter::Write(const IndexedPicture& picture) {
  if (!pool_) {
    pool_ = std::make_unique<Pool>();
    pool_->dir = dir_;
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    pool_->limit = 2 * size_t(threads);
    for (unsigned i = 0; i < threads; ++i) pool_->threads.emplace_back([pool = pool_.get()] { pool->Run(); });
  }
  Pool& pool = *pool_;
  Frame frame{next_++, {}};
  std::unique_lock<std::mutex> lock(pool.mutex);
  pool.done.wait(lock, [&] { return pool.failed || pool.waiting.size() < pool.limit; });
  if (pool.failed) {
    pool.NoteFailure(lock);
    return;
  }
  if (!pool.spare.empty()) {
    frame.picture = std::move(pool.spare.back());
    pool.spare.pop_back();
  }
  lock.unlock();
  frame.picture = picture;  // into the storage of a picture written before
  lock.lock();
  pool.waiting.push_back(std::move(frame));
  // A thread is woken only for more frames than the others awake take as
  // they finish theirs: a wake for every frame costs the show's thread more
  // than the copy.
  const size_t awake = pool.threads.size() - size_t(pool.sleeping);
  if (pool.sleeping > 0 && pool.waiting.size() > awake) pool.work.notify_one();
}

void FrameWriter::Finish() {
  if (!pool_) return;
  Pool& pool = *pool_;
  {
    const std::lock_guard<std::mutex> lock(pool.mutex);
    pool.ending = true;
  }
  pool.work.notify_all();
  for (std::thread& thread : pool.threads) thread.join();
  std::unique_lock<std::mutex> lock(pool.mutex);
  if (pool.failed) pool.NoteFailure(lock);
  lock.unlock();
  pool_.reset();
}
