// What paneld claims of the board: ?wait=shown answers once the board has acknowledged the
// notification's first frame, 504 when it has not within the timeout, the link down after
// 3 s of silence, and the current frame shown once the board answers again.
#include <optional>

#include "tests/paneld/paneld_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

double elapsed_ms(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

TEST_F(PaneldLink, WaitShownAnswersOnceTheBoardHasAcknowledged) {
    BackgroundProgram board = start_board({"--no-draw", "--log", "--ack=delay:300"});
    BackgroundProgram paneld = start_paneld();
    const Clock::time_point posted = Clock::now();
    const json shown = call("POST", "/api/notify?wait=shown", {{"text", "Now"}}, 200);
    EXPECT_GE(elapsed_ms(posted), 300);
    EXPECT_EQ(shown["id"], 1);
    EXPECT_EQ(shown["resends"], 0);
    EXPECT_GE(shown["shown_after_ms"].get<double>(), 300) << shown;
    EXPECT_GE(shown["link_ms"].get<double>(), 300) << shown;
    EXPECT_LT(shown["drawing_ms"].get<double>(), shown["shown_after_ms"].get<double>()) << shown;
    // The board acknowledged the frame once, 300 ms after it came.
    EXPECT_TRUE(wait_for_output(board, "kind=ack frame=2\n", WAIT_MS)) << board.out;
    EXPECT_EQ(count_of(board.out, "kind=frame"), 2u) << board.out;
    EXPECT_EQ(screen(), text_frame("Now"));
}

TEST_F(PaneldLink, ASilentBoardGets504AndTheLinkGoesDownAndUpAgain) {
    std::optional<BackgroundProgram> board;
    board.emplace(start_board({"--no-draw", "--log", "--ack=never"}));
    BackgroundProgram paneld = start_paneld();
    // Paneld's first frame is not acknowledged, so the notification's frame waits behind it.
    Clock::time_point posted = Clock::now();
    json late = call("POST", "/api/notify?wait=shown&timeout=1", {{"text", "Late"}, {"hold", true}}, 504);
    EXPECT_GE(elapsed_ms(posted), 1000);
    EXPECT_EQ(late["id"], 1);
    EXPECT_EQ(late["state"], "sending");
    EXPECT_EQ(late["sends"], 0);
    EXPECT_EQ(late["link"], "up");
    EXPECT_EQ(late["error"], "Notification 1 was not shown within 1 s: its first frame waits for the board to "
                             "acknowledge the frame before it.");
    // After 3 s of silence the link is down and the notification's frame goes in its place.
    ASSERT_TRUE(wait_for_output(paneld, "paneld: no acknowledgement from 198.18.0.2 for 3 s", WAIT_MS, STANDARD_ERROR));
    EXPECT_EQ(stats()["link"], "down");
    late = call("POST", "/api/notify?wait=shown&timeout=2", {{"text", "Later"}, {"duration", 0}}, 504);
    EXPECT_EQ(late["state"], "waiting");
    const json figures = stats();
    EXPECT_GE(figures["resends"].get<long>(), 3) << figures;
    EXPECT_EQ(figures["frames_acknowledged"], 0);
    EXPECT_EQ(figures["showing"]["id"], 1);
    // A board that answers again is shown what is current: the held notification.
    stop_program(*board, SIGTERM);
    board.reset();
    board.emplace(start_board({"--no-draw", "--log"}));
    EXPECT_TRUE(screen_becomes(text_frame("Late")));
    EXPECT_TRUE(wait_for_output(paneld, "paneld: 198.18.0.2 answers again after", WAIT_MS, STANDARD_ERROR)) << paneld.err;
    EXPECT_EQ(stats()["link"], "up");
    // Then what was refused in the silence goes as it did before.
    posted = Clock::now();
    EXPECT_EQ(api("POST", "/api/dismiss").status, 204);
    const json shown = call("POST", "/api/notify?wait=shown&timeout=5", {{"text", "Again"}}, 200);
    EXPECT_EQ(shown["resends"], 0);
}

}  // namespace
