// The content loop on a real board: apps in turn for their durations, notifications that
// interrupt the loop and give it back, held ones dismissed by the API and by the remote, and
// the remote stepping the loop.
#include <optional>

#include "tests/paneld/paneld_fixture.h"

namespace {

// How late a change may come after its time, here: far above a loop's reaction, which the
// bench measures; a bound, so that a duration not kept fails.
constexpr double LATE_MS = 300;
// The board notes when a frame comes, which on a busy machine may be a little after paneld sent
// it: two frames a duration apart may come this much closer.
constexpr double EARLY_MS = 25;

class PaneldLoop : public PaneldLink {
protected:
    TempDir frames;

    BackgroundProgram start_logging_board(std::vector<std::string> options = {}) {
        options.insert(options.end(), {"--no-draw", "--log", "--stamp", "--save=" + frames.path});
        return start_board(options);
    }

    // Waits until the board has taken count frames.
    void wait_for_frames(BackgroundProgram& board, long count) {
        ASSERT_TRUE(wait_for_output(board, frame_line(count), WAIT_MS)) << board.out;
    }

    // Waits until the board has shown the named frames in this order (after whatever came first).
    std::vector<Shown> wait_for_sequence(BackgroundProgram& board, const std::vector<std::pair<std::string, std::string>>& named,
                                         const std::string& sequence) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MS);
        std::vector<Shown> shown;
        while (std::chrono::steady_clock::now() < until) {
            shown = shown_sequence(board.out, frames, named);
            if (names_of(shown).find(sequence) != std::string::npos) return shown;
            // Reads on until one more frame has come, or a moment has passed.
            wait_for_count(board, " kind=frame ", static_cast<int>(count_of(board.out, " kind=frame ")) + 1, 100);
        }
        ADD_FAILURE() << "the board showed " << names_of(shown) << ", not " << sequence;
        return shown;
    }
};

// The time each item of the sequence (from the first of sequence on) stayed on the board.
std::vector<double> stays(const std::vector<Shown>& shown, const std::string& sequence) {
    const std::string names = names_of(shown);
    const std::size_t at = names.find(sequence);
    if (at == std::string::npos) return {};
    std::size_t first = 0;
    for (std::size_t i = 0; i < at; ++i) first += names[i] == ' ';
    std::vector<double> times;
    for (std::size_t i = first; i + 1 < shown.size(); ++i) times.push_back(shown[i + 1].at_ms - shown[i].at_ms);
    return times;
}

TEST_F(PaneldLoop, AppsTakeTurnsInOrderForTheirDurations) {
    BackgroundProgram board = start_logging_board();
    BackgroundProgram paneld = start_paneld();
    const std::vector<std::pair<std::string, std::string>> named = {
        {"a", text_frame("A")}, {"b", text_frame("B")}, {"c", text_frame("C", {"-c", "green"})}};
    call("PUT", "/api/apps/a", {{"text", "A"}, {"duration", 0.4}}, 201);
    call("PUT", "/api/apps/b", {{"text", "B"}, {"duration", 0.4}}, 201);
    call("PUT", "/api/apps/c", {{"text", "C"}, {"colour", "green"}, {"duration", 0.7}}, 201);
    const std::vector<Shown> shown = wait_for_sequence(board, named, "a b c a b c a");
    const std::vector<double> times = stays(shown, "a b c a b c a");
    const double durations[] = {400, 400, 700, 400, 400, 700};
    ASSERT_GE(times.size(), 6u) << names_of(shown);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_GE(times[i], durations[i] - EARLY_MS) << "item " << i << " of " << names_of(shown);
        EXPECT_LT(times[i], durations[i] + LATE_MS) << "item " << i << " of " << names_of(shown);
    }
}

TEST_F(PaneldLoop, AloneAnAppStaysAndANotificationGivesTheLoopBackFromItsStart) {
    BackgroundProgram board = start_logging_board();
    BackgroundProgram paneld = start_paneld();
    const std::vector<std::pair<std::string, std::string>> named = {
        {"a", text_frame("A")}, {"b", text_frame("B")}, {"n", text_frame("N", {"-c", "yellow"})}};
    call("PUT", "/api/apps/a", {{"text", "A"}, {"duration", 0.3}}, 201);
    // Alone, a stays beyond its duration.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    call("PUT", "/api/apps/b", {{"text", "B"}, {"duration", 2}}, 201);
    std::vector<Shown> shown = wait_for_sequence(board, named, "a b");
    const std::vector<double> alone = stays(shown, "a b");
    ASSERT_GE(alone.size(), 1u);
    EXPECT_GE(alone[0], 600 - EARLY_MS) << "a alone stays: " << names_of(shown);
    // The notification comes while b shows, and b comes back for all of its duration.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    call("POST", "/api/notify?wait=shown", {{"text", "N"}, {"colour", "yellow"}, {"duration", 0.5}}, 200);
    shown = wait_for_sequence(board, named, "b n b a");
    const std::vector<double> times = stays(shown, "b n b a");
    ASSERT_GE(times.size(), 3u);
    EXPECT_LT(times[0], 2000) << "b until the notification: " << names_of(shown);
    EXPECT_GE(times[1], 500 - EARLY_MS) << "the notification";
    EXPECT_LT(times[1], 500 + LATE_MS) << "the notification";
    EXPECT_GE(times[2], 2000 - EARLY_MS) << "b again, from its start";
    EXPECT_LT(times[2], 2000 + LATE_MS) << "b again, from its start";
}

TEST_F(PaneldLoop, AHeldNotificationStaysUntilTheApiDismissesIt) {
    BackgroundProgram board = start_logging_board();
    BackgroundProgram paneld = start_paneld();
    const std::string app = text_frame("A");
    const std::string held = text_frame("H", {"-c", "green"});
    call("PUT", "/api/apps/a", {{"text", "A"}}, 201);
    call("POST", "/api/notify?wait=shown", {{"text", "H"}, {"colour", "green"}, {"duration", 0.1}, {"hold", true}}, 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(screen(), held);
    EXPECT_EQ(stats()["showing"]["kind"], "notification");
    EXPECT_EQ(api("POST", "/api/dismiss").status, 204);
    EXPECT_TRUE(screen_becomes(app));
    EXPECT_EQ(stats()["showing"]["kind"], "app");
}

// The remote's keys, sent by the board with the frame of the item they act on: TV OK dismisses
// the held notification, TV 2 shows the next app, DVD 5 the one before; each reaches the
// event stream.
TEST_F(PaneldLoop, TheRemoteStepsTheLoopAndDismisses) {
    const struct {
        const char* key;
        bool hold;          // the notification after the three apps is held
        const char* at;     // the frame the key comes with
        const char* shows;  // what the board shows then
        const char* action;
    } cases[] = {
        // Frame 1 is the dark board paneld begins with, 2 the first app's, 3 the notification's,
        // 4 the first app's again once a notification that is not held has gone.
        {"TV OK", true, "--at=3", "A", "dismiss"},
        {"TV 2", false, "--at=4", "B", "next"},
        {"DVD 5", false, "--at=4", "C", "previous"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        std::optional<BackgroundProgram> board;
        board.emplace(start_board({"--no-draw", "--log", std::string("--key=") + c.key, c.at}));
        std::optional<BackgroundProgram> paneld;
        paneld.emplace(start_paneld());
        const int viewer = connect_in_namespace(network.near_name, API_ADDRESS, API_PORT);
        ASSERT_TRUE(send_all(viewer, "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:4712\r\n\r\n"));
        EXPECT_NE(read_from(viewer, WAIT_MS, "event: frame").find("text/event-stream"), std::string::npos);
        // Long turns: what shows after the key comes from the key.
        for (const char* name : {"a", "b", "c"}) {
            const std::string text(1, static_cast<char>(std::toupper(name[0])));
            call("PUT", std::string("/api/apps/") + name, {{"text", text}, {"duration", 60}}, 201);
        }
        call("POST", "/api/notify", {{"text", "H"}, {"hold", c.hold}, {"duration", 0}}, 202);
        EXPECT_TRUE(wait_for_output(*board, "kind=key frame=" + std::string(c.at + 5), WAIT_MS)) << board->out;
        EXPECT_TRUE(screen_becomes(text_frame(c.shows)));
        EXPECT_EQ(stats()["showing"]["kind"], "app");   // a held notification would still show
        const std::string events = read_from(viewer, WAIT_MS, "event: key");
        EXPECT_NE(events.find(std::string("\"action\":\"") + c.action + "\""), std::string::npos) << events;
        EXPECT_NE(events.find(std::string("\"name\":\"") + c.key + "\""), std::string::npos) << events;
        EXPECT_EQ(stats()["last_key"]["name"], c.key);
        close(viewer);
        stop_program(*paneld, SIGTERM);
        stop_program(*board, SIGTERM);
    }
}

}  // namespace
