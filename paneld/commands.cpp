#include "paneld/commands.h"

#include "paneld/content_request.h"

namespace {

using nlohmann::json;
using Steady = std::chrono::steady_clock;

// The parameters that belong to the request, not to the content.
constexpr const char* WAIT_PARAMETERS[] = {"wait", "timeout"};

CommandResult answer(int status, json body = nullptr) { return {status, std::move(body), 0}; }

CommandResult refusal(int status, const std::string& error) { return {status, {{"error", error}}, 0}; }

CommandResult busy(const std::string& error) { return {503, {{"error", error}}, 1}; }

double milliseconds_of(long microseconds) { return static_cast<double>(microseconds) / 1000.0; }

// The query's fields of a picture, without the request's own parameters.
json content_parameters(const json& parameters) {
    json fields = parameters.is_object() ? parameters : json::object();
    for (const char* name : WAIT_PARAMETERS) fields.erase(name);
    return fields;
}

// Reads and checks what the body asks to show. "" or the refusal, with its status.
std::string read_request(const CommandRequest& request, RequestTarget target, ContentRequest& content, int& status) {
    status = 400;
    if (is_json_type(request.content_type)) {
        const json fields = content_parameters(request.parameters);
        if (!fields.empty()) return "Unknown parameter `" + shown_value(fields.begin().key()) + "' (a JSON body takes its fields in the body).";
        const json body = json::parse(request.body, nullptr, false);
        if (body.is_discarded()) return "The body is not JSON.";
        return read_content_request(body, FIELDS_FROM_JSON, target, nullptr, content);
    }
    const UploadType* upload = upload_type_of(request.content_type);
    if (upload == nullptr) {
        status = 415;
        return "Content-Type `" + shown_value(request.content_type) + "' is not one paneld takes (" + accepted_types() + ").";
    }
    return read_content_request(content_parameters(request.parameters), FIELDS_FROM_QUERY, target, upload, content);
}

// Prepares the body into a command for the loop. "" or the refusal, with its status.
std::string prepare_command(Service& service, const CommandRequest& request, RequestTarget target,
                            LoopCommand& command, std::string& warnings, int& status) {
    ContentRequest content_request;
    std::string error = read_request(request, target, content_request, status);
    if (!error.empty()) return error;
    auto content = std::make_shared<PreparedContent>();
    const Steady::time_point start = Steady::now();
    const PrepareResult prepared = prepare_content(service.prepare, content_request, request.body, *content, error, warnings);
    if (prepared != PREPARED) {
        status = prepared == PREPARE_REFUSED ? 400 : 500;
        return error;
    }
    command.content = std::move(content);
    command.drawing_us = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(Steady::now() - start).count());
    return "";
}

// Hands the command to the loop and waits for its answer; false with the refusal.
bool hand_over(Service& service, LoopCommand&& command, CommandOutcome& outcome, CommandResult& refused) {
    const long ticket = submit_command(*service.handover, std::move(command));
    if (ticket < 0) {
        refused = busy("paneld is busy: " + std::to_string(COMMAND_QUEUE_CAPACITY) +
                       " requests wait for the board's loop, or it is stopping; try again.");
        return false;
    }
    switch (await_outcome(*service.handover, ticket, Steady::now() + COMMAND_ANSWER_WAIT, outcome)) {
    case ANSWER_CAME: return true;
    case ANSWER_LATE: refused = busy("The board's loop did not answer in time; try again."); return false;
    case ANSWER_STOPPING: refused = busy("paneld is stopping."); return false;
    }
    return false;
}

// A notification or an app: the body prepared, then handed to the loop. False with the refusal.
bool prepare_and_hand_over(Service& service, const CommandRequest& request, CommandKind kind, CommandOutcome& outcome,
                           std::string& warnings, CommandResult& refused) {
    LoopCommand command = {};
    command.kind = kind;
    command.name = request.name;
    command.accepted = LinkClock::now();
    int status = 400;
    const RequestTarget target = kind == COMMAND_NOTIFY ? FOR_NOTIFICATION : FOR_APP;
    const std::string error = prepare_command(service, request, target, command, warnings, status);
    if (!error.empty()) {
        refused = refusal(status, error);
        return false;
    }
    return hand_over(service, std::move(command), outcome, refused);
}

std::string not_shown_reason(const NotificationProgress& progress, const LoopStatus& status) {
    switch (progress.state) {
    case NOTIFICATION_WAITING: return "it waits behind the notification showing";
    case NOTIFICATION_SENDING:
        if (progress.sends == 0) return "its first frame waits for the board to acknowledge the frame before it";
        return "the board acknowledged none of the " + std::to_string(progress.sends) + " sends of its first frame" +
               (status.link_up ? "" : " (the link is down)");
    case NOTIFICATION_ENDED: return "it ended before the board acknowledged its first frame";
    case NOTIFICATION_SHOWN: break;
    }
    return "";
}

CommandResult wait_until_shown(Service& service, long id, const WaitRequest& wait, json shown) {
    NotificationProgress progress;
    const AnswerWait waited = await_shown(*service.handover, id, Steady::now() + std::chrono::seconds(wait.timeout_seconds), progress);
    if (waited == ANSWER_CAME) {
        shown["shown_after_ms"] = milliseconds_of(progress.shown_after_us);
        shown["resends"] = progress.sends - 1;
        shown["link_ms"] = milliseconds_of(progress.link_us);
        shown["drawing_ms"] = milliseconds_of(progress.drawing_us);
        return answer(200, shown);
    }
    const LoopStatus status = status_snapshot(*service.handover);
    const char* states[] = {"waiting", "sending", "shown", "ended"};
    json late = {{"error", "Notification " + std::to_string(id) + " was not shown within " +
                               std::to_string(wait.timeout_seconds) + " s: " + not_shown_reason(progress, status) + "."},
                 {"id", id},
                 {"state", states[progress.state]},
                 {"sends", progress.sends},
                 {"link", status.link_up ? "up" : "down"}};
    return answer(504, late);
}

CommandResult queue_full() {
    return busy("The notification queue is full: " + std::to_string(MAX_WAITING_NOTIFICATIONS) +
                " wait behind the one showing.");
}

CommandResult notify(Service& service, const CommandRequest& request) {
    WaitRequest wait;
    std::string error = read_wait_request(request.parameters.is_object() ? request.parameters : json::object(), wait);
    if (!error.empty()) return refusal(400, error);
    // A full queue refuses at once, before anything is drawn; the loop's own count decides.
    if (status_snapshot(*service.handover).notifications_waiting >= MAX_WAITING_NOTIFICATIONS) {
        count_refused_notification(*service.handover);
        return queue_full();
    }
    CommandOutcome outcome;
    CommandResult refused;
    std::string warnings;
    if (!prepare_and_hand_over(service, request, COMMAND_NOTIFY, outcome, warnings, refused)) return refused;
    if (outcome.code == OUTCOME_FULL) return queue_full();
    json accepted = {{"id", outcome.id}};
    if (!warnings.empty()) accepted["warning"] = warnings;
    if (!wait.until_shown) return answer(202, accepted);
    return wait_until_shown(service, outcome.id, wait, accepted);
}

// A change of the apps is answered once the state's writer has it on disk.
void wait_until_saved(Service& service, long generation) {
    if (service.keeps_state) await_saved(*service.handover, generation, Steady::now() + COMMAND_ANSWER_WAIT);
}

CommandResult put_app(Service& service, const CommandRequest& request) {
    std::string error = check_app_name(request.name);
    if (!error.empty()) return refusal(400, error);
    CommandOutcome outcome;
    CommandResult refused;
    std::string warnings;
    if (!prepare_and_hand_over(service, request, COMMAND_PUT_APP, outcome, warnings, refused)) return refused;
    if (outcome.code == OUTCOME_FULL) {
        return refusal(409, "The loop holds " + std::to_string(MAX_APPS) + " apps, the most it takes; delete one first.");
    }
    wait_until_saved(service, outcome.apps_generation);
    json body = {{"name", request.name}};
    if (!warnings.empty()) body["warning"] = warnings;
    return answer(outcome.code == OUTCOME_CREATED ? 201 : 200, body);
}

CommandResult simple_command(Service& service, CommandKind kind, const std::string& name) {
    LoopCommand command = {};
    command.kind = kind;
    command.name = name;
    CommandOutcome outcome;
    CommandResult refused;
    if (!hand_over(service, std::move(command), outcome, refused)) return refused;
    if (outcome.code == OUTCOME_NOT_FOUND) {
        return refusal(404, kind == COMMAND_DISMISS ? "No notification is showing." : "No app named `" + name + "'.");
    }
    if (kind == COMMAND_DELETE_APP) wait_until_saved(service, outcome.apps_generation);
    return answer(204);
}

CommandResult list_apps(Service& service) {
    const std::shared_ptr<const AppList> apps = apps_snapshot(*service.handover);
    json listed = json::array();
    for (const AppEntry& app : *apps) {
        json entry = {{"name", app.name}};
        entry.update(app.content->description);
        listed.push_back(entry);
    }
    return answer(200, {{"apps", listed}});
}

}  // namespace

CommandResult run_command(Service& service, const CommandRequest& request) {
    switch (request.verb) {
    case VERB_NOTIFY: return notify(service, request);
    case VERB_PUT_APP: return put_app(service, request);
    case VERB_DELETE_APP: {
        const std::string error = check_app_name(request.name);
        if (!error.empty()) return refusal(400, error);
        return simple_command(service, COMMAND_DELETE_APP, request.name);
    }
    case VERB_LIST_APPS: return list_apps(service);
    case VERB_NEXT: return simple_command(service, COMMAND_NEXT, "");
    case VERB_PREVIOUS: return simple_command(service, COMMAND_PREVIOUS, "");
    case VERB_DISMISS: return simple_command(service, COMMAND_DISMISS, "");
    }
    return refusal(500, "no such command");
}
