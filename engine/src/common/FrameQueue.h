// A bounded queue between two pipeline threads. The producer blocks while
// it is full, the consumer while it is empty; close() wakes both for good.
#pragma once

#include "engine/EngineError.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace engine {

template <typename T>
class FrameQueue {
public:
    explicit FrameQueue(size_t capacity) : capacity_(capacity) {}

    // False when the queue was closed (the item is dropped).
    bool push(T item) {
        std::unique_lock<std::mutex> lock(mutex_);
        notFull_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
        if (closed_) return false;
        items_.push_back(std::move(item));
        notEmpty_.notify_one();
        return true;
    }

    // Empty when finished and drained, or closed.
    std::optional<T> pop() {
        std::unique_lock<std::mutex> lock(mutex_);
        notEmpty_.wait(lock, [&] { return closed_ || finished_ || !items_.empty(); });
        if (closed_ || items_.empty()) return std::nullopt;
        T item = std::move(items_.front());
        items_.pop_front();
        notFull_.notify_one();
        return item;
    }

    // Like pop() but returns at once: empty when nothing is queued.
    std::optional<T> tryPop() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_ || items_.empty()) return std::nullopt;
        T item = std::move(items_.front());
        items_.pop_front();
        notFull_.notify_one();
        return item;
    }

    // The producer is done; error (when not empty) says why it stopped early.
    void finish(const std::string& error = {}) {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
        error_ = error;
        failure_.reset();
        notEmpty_.notify_all();
    }

    // As finish(error.what()), and failure() gives the error back whole.
    void finish(const EngineError& error) {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
        error_ = error.what();
        failure_ = error;
        notEmpty_.notify_all();
    }

    // Ends the queue at once for both sides.
    void close() {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        items_.clear();
        notEmpty_.notify_all();
        notFull_.notify_all();
    }

    bool drained() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return closed_ || (finished_ && items_.empty());
    }

    std::string error() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return error_;
    }

    // Why the producer stopped early, with its kind and path when it gave them.
    EngineError failure() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return failure_ ? *failure_ : EngineError(error_);
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable notEmpty_, notFull_;
    std::deque<T> items_;
    size_t capacity_;
    bool finished_ = false;
    bool closed_ = false;
    std::string error_;
    std::optional<EngineError> failure_;
};

}  // namespace engine
