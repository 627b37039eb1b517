/*
 * Runs build_app_context on a separate pthread with a stack of CONTEXT_THREAD_STACK_SIZE and joins
 * it at once. Inputs and the result travel through a StartData on the caller's stack. The thread
 * fills its optional slot, and the caller moves the record out after the join; any failure to
 * start, or a thread that leaves the slot empty, stops the process.
 */
#include "context/builder_thread.hpp"

#include <pthread.h>

#include <optional>
#include <system_error>
#include <utility>

#include "shell/support/fatal.hpp"

namespace vexa {

namespace {

// Lives on the starting thread's stack: that thread is blocked in the join while it is used.
struct StartData {
    shell::AssetTable assets;
    ContextSettings settings;
    // Stays empty until the thread's build returns a record.
    std::optional<shell::AppContext> slot;
};

void* context_thread_main(void* arg) {
    auto* data = static_cast<StartData*>(arg);
    // Names the thread for process listings and debuggers; its result is not checked.
    pthread_setname_np(pthread_self(), "vexa-context");
    data->slot = build_app_context(std::move(data->assets), data->settings);
    return nullptr;
}

// Frees the attribute object on every path out of the start.
struct ThreadAttr {
    pthread_attr_t attr;
    ThreadAttr() { pthread_attr_init(&attr); }
    ~ThreadAttr() { pthread_attr_destroy(&attr); }
    ThreadAttr(const ThreadAttr&) = delete;
    ThreadAttr& operator=(const ThreadAttr&) = delete;
};

}  // namespace

std::string thread_start_failure(int error) {
    return "unable to create thread with 8MiB stack: " + std::system_category().message(error);
}

shell::AppContext context_builder_thread(shell::AssetTable assets,
                                         const ContextSettings& settings) {
    StartData data{std::move(assets), settings, std::nullopt};
    ThreadAttr attr;
    // A stack-size error skips pthread_create and reaches the same fatal stop with that error
    // number.
    int err = pthread_attr_setstacksize(&attr.attr, CONTEXT_THREAD_STACK_SIZE);
    pthread_t thread{};
    if (err == 0) err = pthread_create(&thread, &attr.attr, &context_thread_main, &data);
    if (err != 0) shell::fatal(thread_start_failure(err));
    // data may live on this stack only because this call waits here until the thread has finished
    // with it.
    pthread_join(thread, nullptr);
    if (!data.slot) shell::fatal("the application context thread ended without a record");
    return std::move(*data.slot);
}

}  // namespace vexa
