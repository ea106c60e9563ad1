/*
 * Drains a batch of messages through an update function and turns backend settings and startup
 * errors to and from text. Each task that update returns is polled on the spot: messages it has
 * ready rejoin the same queue, while actions and unfinished tasks are handed back to the caller.
 * The backend choice is read from the environment, with the default one standing in for a missing
 * or unknown name.
 */
#include <cstdlib>
#include <deque>

#include <ui/runtime/application.hpp>

namespace ui::runtime {

// Returns only once the queue is empty, so an update that answers each message with another ready
// one keeps it here for good.
std::vector<Task> run_batch(std::vector<Message> messages,
                            const std::function<Task(Message&&)>& update) {
    std::deque<Message> queue(std::make_move_iterator(messages.begin()),
                              std::make_move_iterator(messages.end()));
    std::vector<Task> rest;
    const Waker nothing;  // polled again by the runtime with a real waker
    while (!queue.empty()) {
        Message m = std::move(queue.front());
        queue.pop_front();
        Task task = update(std::move(m));
        for (bool polling = true; polling;) {
            // A pending task is moved out and ends this loop, so it is never polled again.
            Task::Poll p = task.poll(nothing);  // NOLINT(bugprone-use-after-move)
            switch (p.kind) {
                case Task::Poll::Kind::Ready:
                    if (auto* ready = std::get_if<Message>(&*p.output)) {
                        // Goes behind what already waits: with A and B queued, a message C that
                        // A's task yields is handled after B.
                        queue.push_back(std::move(*ready));
                    } else {
                        // Wrapped as a task of its own, so it keeps its place among the unfinished
                        // ones in `rest`.
                        rest.push_back(Task::action(std::move(std::get<Action>(*p.output))));
                    }
                    break;
                case Task::Poll::Kind::Pending:
                    rest.push_back(std::move(task));
                    polling = false;
                    break;
                case Task::Poll::Kind::Done:
                    polling = false;
                    break;
            }
        }
    }
    return rest;
}

std::vector<Task> Program::update_batch(std::vector<Message> messages) {
    return run_batch(std::move(messages), [this](Message&& m) { return update(std::move(m)); });
}

// Matches exactly and by case: "gl" is found, "GL" gives nullopt.
std::optional<Backend> parse_backend(std::string_view name) {
    if (name == "default") {
        return Backend::Default;
    }
    if (name == "gl") {
        return Backend::Gl;
    }
    if (name == "software") {
        return Backend::Software;
    }
    return std::nullopt;
}

std::string_view backend_name(Backend backend) {
    switch (backend) {
        case Backend::Default:
            return "default";
        case Backend::Gl:
            return "gl";
        case Backend::Software:
            return "software";
    }
    // Reached only by a value outside the enumerators.
    return "default";
}

Settings default_settings() {
    Settings s;
    // getenv needs a terminated string; the temporary lives until the call returns.
    const char* env = std::getenv(std::string(backend_variable).c_str());
    if (env != nullptr) {
        s.backend = parse_backend(env).value_or(Backend::Default);
    }
    return s;
}

std::string error_text(const Error& error) {
    switch (error.kind) {
        case Error::Kind::Executor:
            return "the futures executor could not be created";
        case Error::Kind::Platform:
        case Error::Kind::Window:
            return "the application window could not be created";
        case Error::Kind::Renderer:
            return "the application graphics context could not be created";
        case Error::Kind::Display:
            return "no display to show windows on";
    }
    return "the application window could not be created";
}

}  // namespace ui::runtime
