#include "tests/unit/services/child_run.hpp"

#include <gio/gio.h>

#include "shell/core/gobject_ptr.hpp"
#include "tests/support/bus_wait.hpp"

namespace vexa::testing {
namespace {

struct Communication {
    bool done = false;
    shell::GCharPtr out;
    shell::GCharPtr err;

    static void finished(GObject* source, GAsyncResult* result, gpointer data) noexcept {
        auto* self = static_cast<Communication*>(data);
        char* out = nullptr;
        char* err = nullptr;
        g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, &out, &err, nullptr);
        self->out.reset(out);
        self->err.reset(err);
        self->done = true;
    }
};

}  // namespace

ChildRun run_test_in_child(const std::string& test_name,
                           const std::map<std::string, std::string>& environment,
                           std::chrono::milliseconds timeout) {
    ChildRun run;
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    auto launcher = shell::GObjectPtr<GSubprocessLauncher>::adopt(g_subprocess_launcher_new(
        GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE)));
    for (const auto& [name, value] : environment) {
        g_subprocess_launcher_setenv(launcher.get(), name.c_str(), value.c_str(), TRUE);
    }
    shell::GCharPtr self(g_file_read_link("/proc/self/exe", nullptr));
    const std::string filter = "--gtest_filter=" + test_name;
    shell::ErrorPtr error;
    auto child = shell::GObjectPtr<GSubprocess>::adopt(
        g_subprocess_launcher_spawn(launcher.get(), error.out_param(), self.get(), filter.c_str(),
                                    "--gtest_also_run_disabled_tests", nullptr));
    if (child) {
        Communication communication;
        g_subprocess_communicate_utf8_async(child.get(), nullptr, nullptr, &Communication::finished,
                                            &communication);
        run.finished = iterate_until(
            context, [&] { return communication.done; }, timeout);
        if (!run.finished) {
            g_subprocess_force_exit(child.get());
            iterate_until(
                context, [&] { return communication.done; }, std::chrono::seconds(10));
        }
        run.out = communication.out ? communication.out.get() : "";
        run.err = communication.err ? communication.err.get() : "";
        if (g_subprocess_get_if_exited(child.get())) {
            run.exit_status = g_subprocess_get_exit_status(child.get());
        }
    } else {
        run.err = error.text();
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return run;
}

}  // namespace vexa::testing
