// The window-state service: puts each window's saved state back before the window first shows,
// follows its normal geometry, and saves all windows when one is hidden and before the process
// ends. Files are written by a thread of its own; only the end of the process waits for it.

#include <cstdio>
#include <map>

#include "shell/app/app.hpp"
#include "shell/app/internal/service_access.hpp"
#include "shell/app/services.hpp"
#include "shell/core/main_thread.hpp"
#include "shell/core/paths.hpp"
#include "shell/services/window_state.hpp"
#include "shell/services/window_state_tracker.hpp"
#include "shell/services/window_state_writer.hpp"

namespace shell {
namespace {

// How long the end of the process waits for the last state to reach the disk.
constexpr std::chrono::seconds kExitWriteWait{5};

class WindowStatePlugin final : public Plugin {
  public:
    explicit WindowStatePlugin(WindowStateOptions options) : options_(std::move(options)) {}
    std::string_view name() const override { return "window-state"; }

    Result<> init(const App& app, const nlohmann::json&) override {
        auto folder = paths::config_home() / app.context().settings.identifier;
        std::string path = (folder / options_.file_name).string();
        tracker_ =
            std::make_unique<services::WindowStateTracker>(services::WindowStateFile::load(path));
        writer_ = std::make_unique<services::WindowStateWriter>(path);
        return {};
    }

    // Runs before the window is first shown. A launch always shows its window, so a saved
    // "hidden" is not applied.
    void window_created(const App& app, std::string_view label) override {
        auto* window = find_window(app, label);
        if (tracker_ && window) tracker_->track(std::string(label), window->gtk_window());
    }

    void window_hidden(const App&, std::string_view) override { save(); }

    void before_exit(const App&) override {
        if (!writer_) return;
        save();
        if (!writer_->flush(kExitWriteWait))
            std::fprintf(stderr,
                         "could not save the window state: the disk did not answer in %lld s\n",
                         static_cast<long long>(kExitWriteWait.count()));
    }

    bool handle_command(const App& app, std::string_view command,
                        webview::InvokeRequest& req) override {
        if (command != "save_window_state") return false;
        if (!writer_) {
            req.responder.reject("the window-state service is not initialised");
            return true;
        }
        // The answer waits for the write; the responder stays on the main thread meanwhile.
        const std::uint64_t id = ++last_answer_;
        answering_.emplace(id, std::move(req.responder));
        WeakApp weak(app);
        save([weak, id](const Result<>& saved) {
            // Refused only once the main loop has ended, when nobody is left to answer.
            (void)post_to_main([weak, id, saved] {
                auto alive = weak.lock();
                if (!alive) return;
                if (auto* self = find_plugin<WindowStatePlugin>(*alive)) self->answer(id, saved);
            });
        });
        return true;
    }

  private:
    void save(services::WindowStateWriter::Done done = {}) {
        if (tracker_ && writer_) writer_->submit(tracker_->snapshot(), std::move(done));
    }

    void answer(std::uint64_t id, const Result<>& saved) {
        auto node = answering_.extract(id);
        if (node.empty()) return;
        if (saved)
            node.mapped().resolve(nullptr);
        else
            node.mapped().reject(saved.error().text());
    }

    WindowStateOptions options_;
    std::unique_ptr<services::WindowStateTracker> tracker_;
    std::unique_ptr<services::WindowStateWriter> writer_;
    std::map<std::uint64_t, webview::Responder> answering_;
    std::uint64_t last_answer_ = 0;
};

}  // namespace

std::unique_ptr<Plugin> window_state_service(WindowStateOptions options) {
    return std::make_unique<WindowStatePlugin>(std::move(options));
}

}  // namespace shell
