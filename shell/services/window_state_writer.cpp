/*
 * Submit fills one pending slot under the mutex and wakes the worker, which takes the slot and its
 * callbacks, writes outside the lock, then sets done_ to the submission count it took. Flush
 * compares done_ with submitted_, so it returns once every earlier submission has been written or
 * has failed.
 */
#include "shell/services/window_state_writer.hpp"

#include <pthread.h>

#include <cstdio>

namespace shell::services {

WindowStateWriter::WindowStateWriter(std::string path)
    : path_(std::move(path)), thread_([this] { run(); }) {
    pthread_setname_np(thread_.native_handle(), "window-state");
}

WindowStateWriter::~WindowStateWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void WindowStateWriter::submit(WindowStates states, Done done) {
    {
        std::lock_guard lock(mutex_);
        pending_ = std::move(states);
        if (done) waiting_.push_back(std::move(done));
        ++submitted_;
    }
    wake_.notify_one();
}

bool WindowStateWriter::flush(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    const std::uint64_t target = submitted_;
    return written_.wait_for(lock, timeout, [&] { return done_ >= target; });
}

void WindowStateWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return pending_.has_value() || stopping_; });
        // A pending state is still written after stopping_ is set, and the loop ends only once
        // nothing is pending.
        if (!pending_) return;
        WindowStates states = std::move(*pending_);
        pending_.reset();
        std::vector<Done> waiting = std::move(waiting_);
        waiting_.clear();
        const std::uint64_t covers = submitted_;
        lock.unlock();

        Result<> saved = WindowStateFile::save(path_, states);
        if (!saved)
            std::fprintf(stderr, "could not save the window state: %s\n",
                         saved.error().text().c_str());
        for (auto& done : waiting) done(saved);

        lock.lock();
        done_ = covers;
        written_.notify_all();
    }
}

}  // namespace shell::services
