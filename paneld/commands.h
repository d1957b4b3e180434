// The one command path of paneld: every front end (the HTTP API now, others later) hands a
// request in the API's terms to run_command and answers with what comes back: a status and a
// JSON body, {"error": "..."} for every refusal, in the words panelpush uses for the same fault.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "paneld/loop_handover.h"
#include "paneld/prepare.h"

struct Service {
    LoopHandover* handover;
    PrepareContext prepare;
    bool keeps_state;   // --state: a change of the apps is answered once it is on disk
};

enum CommandVerb { VERB_NOTIFY, VERB_PUT_APP, VERB_DELETE_APP, VERB_LIST_APPS, VERB_NEXT, VERB_PREVIOUS, VERB_DISMISS };

struct CommandRequest {
    CommandVerb verb;
    std::string name;             // VERB_PUT_APP, VERB_DELETE_APP
    std::string_view body;        // VERB_NOTIFY, VERB_PUT_APP: a JSON text, or a picture's bytes
    std::string content_type;     // the body's; "" or application/json for JSON
    nlohmann::json parameters;    // an object: the query's parameters, each value a text
};

struct CommandResult {
    int status;                   // as HTTP has them: 200, 201, 202, 204, 400, ...
    nlohmann::json body;          // null for none (204)
    int retry_after_seconds;      // for 503: when to try again; 0 for none
};

CommandResult run_command(Service& service, const CommandRequest& request);
