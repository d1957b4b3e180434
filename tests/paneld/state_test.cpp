// The state file: the apps survive a restart as they were (text, picture, clock), and a
// damaged file is set aside in one line while paneld starts with no apps.
#include <optional>

#include "tests/paneld/paneld_fixture.h"

namespace {

class PaneldState : public PaneldLink {
protected:
    void SetUp() override {
        PaneldLink::SetUp();
        if (IsSkipped()) return;
        board.emplace(start_board({"--no-draw", "--log"}));
        state = temp.file("state.json");
    }
    std::optional<BackgroundProgram> board;
    std::string state;
};

TEST_F(PaneldState, TheAppsSurviveARestart) {
    std::optional<BackgroundProgram> paneld;
    paneld.emplace(start_paneld({"--state=" + state}));
    const std::string frames = text_frame("1") + text_frame("2");
    write_file(temp.file("two.bin"), frames);
    call("PUT", "/api/apps/words", {{"text", "Hi"}, {"colour", "green"}, {"duration", 1.5}}, 201);
    EXPECT_EQ(upload("PUT", "/api/apps/frames", temp.file("two.bin"), "application/octet-stream").status, 201);
    call("PUT", "/api/apps/time", {{"clock", true}, {"format", "%M"}}, 201);
    call("PUT", "/api/apps/banner", {{"text", "Moving on"}, {"scroll", true}, {"pace", 10}, {"repeat", 2}}, 201);
    EXPECT_EQ(api("DELETE", "/api/apps/banner").status, 204);
    call("POST", "/api/notify", {{"text", "not kept"}, {"hold", true}}, 202);
    const json before = call("GET", "/api/apps", nullptr, 200);
    // A change is answered once it is on disk.
    EXPECT_EQ(json::parse(read_file(state))["apps"].size(), 3u);
    const ProgramResult stopped = stop_program(*paneld, SIGTERM);
    EXPECT_EQ(stopped.status, 0) << stopped.err;
    EXPECT_NE(stopped.err.find("paneld: stopped\n"), std::string::npos) << stopped.err;
    paneld.reset();
    EXPECT_FALSE(file_exists(state + ".tmp"));

    paneld.emplace(start_paneld({"--state=" + state}));
    EXPECT_EQ(call("GET", "/api/apps", nullptr, 200), before);
    EXPECT_TRUE(screen_becomes(text_frame("Hi", {"-c", "green"})));
    EXPECT_EQ(stats()["showing"]["name"], "words");
    EXPECT_EQ(stats()["notifications"]["waiting"], 0);
    EXPECT_EQ(api("POST", "/api/next").status, 204);
    EXPECT_TRUE(screen_becomes(frames.substr(FRAME_BYTES)));   // the .bin played to its last frame
    EXPECT_EQ(paneld->err.find("damaged"), std::string::npos) << paneld->err;
}

TEST_F(PaneldState, ADamagedStateFileIsSetAsideAndPaneldStartsWithNoApps) {
    const struct {
        const char* what;
        std::string text;
        const char* reason;
    } cases[] = {
        {"not JSON", "{\"paneld_state\": 1, \"apps\": [", "not JSON"},
        {"another file", R"({"name": "something else"})", "not a state of this paneld"},
        {"a bad name", R"({"paneld_state": 1, "apps": [{"name": "a b", "description": {"kind": "clock"}}]})",
         "Bad app name `a b' (1 to 64 letters, digits, `.', `_' or `-')."},
        {"a bad colour", R"({"paneld_state": 1, "apps": [{"name": "a", "description": {"kind": "clock", "colour": "blue"}}]})",
         "Bad value `blue' for field `colour' (red, green or yellow)."},
        {"pixels cut short",
         R"({"paneld_state": 1, "apps": [{"name": "a", "description": {"kind": "text", "text": "x"}, "content": {"frames": [0], "plays": 1, "bits": "AAAA"}}]})",
         "an app whose pixels are damaged"},
        {"two of a name",
         R"({"paneld_state": 1, "apps": [{"name": "a", "description": {"kind": "clock"}}, {"name": "a", "description": {"kind": "clock"}}]})",
         "two apps named a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(state, c.text);
        std::remove((state + ".bad").c_str());
        BackgroundProgram paneld = start_paneld({"--state=" + state});
        EXPECT_EQ(call("GET", "/api/apps", nullptr, 200)["apps"], json::array());
        const ProgramResult stopped = stop_program(paneld, SIGTERM);
        EXPECT_EQ(stopped.status, 0);
        const std::string line = "paneld: the state file " + state + " is damaged (" + c.reason + "): kept as " + state +
                                 ".bad; starting with no apps\n";
        EXPECT_NE(stopped.err.find(line), std::string::npos) << stopped.err;
        EXPECT_EQ(count_of(stopped.err, "paneld: the state file"), 1u);
        EXPECT_EQ(read_file(state + ".bad"), c.text);
        EXPECT_EQ(json::parse(read_file(state))["apps"], json::array());
    }
}

}  // namespace
