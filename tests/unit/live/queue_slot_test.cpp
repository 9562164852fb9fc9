/*
 * Exercises a value slot shared between handles and a bounded queue with a sending and a receiving
 * end. The slot keeps just its present value, while the queue keeps order, refuses or blocks when
 * full, and can be closed from either end. File descriptors mirror the queue's state so that a
 * poll loop can wait on it.
 */
#include "live/bounded_queue.hpp"
#include "live/session_status.hpp"
#include "live/shared_slot.hpp"

#include <gtest/gtest.h>
#include <poll.h>

#include <thread>

namespace ondrel::app {
namespace {

bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    // The zero timeout makes this a glance at the present state; 1 is the number of descriptors
    // that are ready.
    return ::poll(&p, 1, 0) == 1;
}

TEST(SharedSlot, CopyKeepsValueAndTakeEmptiesIt) {
    SharedSlot<SessionStatus> status(SessionStatus::Failed{"boom"});
    EXPECT_EQ(status.copy(), status.copy());
    EXPECT_EQ(status.copy(), SessionStatus(SessionStatus::Failed{"boom"}));

    SharedSlot<std::optional<int>> slot(std::optional<int>(7));
    EXPECT_EQ(slot.take(), 7);
    EXPECT_EQ(slot.take(), std::nullopt);
}

TEST(SharedSlot, WorkerWritesSurviveTheUiDroppingItsHandle) {
    auto ui = std::make_unique<SharedSlot<int>>(1);
    SharedSlot<int> worker = ui->share();
    ui.reset();
    worker.replace(5);
    EXPECT_EQ(worker.copy(), 5);
}

TEST(BoundedQueue, TrySendRefusesWhenFullAndAfterClose) {
    auto [sender, receiver] = make_bounded_queue<int>(2);
    EXPECT_EQ(sender.try_send(1), std::nullopt);
    EXPECT_EQ(sender.try_send(2), std::nullopt);
    // The refused item is not queued, so it has to be sent again once there is room.
    EXPECT_EQ(sender.try_send(3), SendRefusal::Full);
    EXPECT_EQ(receiver.try_receive(), 1);
    EXPECT_EQ(sender.try_send(3), std::nullopt);
    receiver.close();
    EXPECT_EQ(sender.try_send(4), SendRefusal::Closed);
}

TEST(BoundedQueue, DroppingTheSenderClosesAfterQueuedItems) {
    auto [sender, receiver] = make_bounded_queue<int>(4);
    ASSERT_EQ(sender.try_send(9), std::nullopt);
    { auto gone = std::move(sender); }
    // Closing keeps what is queued: the 9 comes out first, and only then does the state report
    // Closed.
    ReceiveState state{};
    EXPECT_EQ(receiver.try_receive(&state), 9);
    EXPECT_EQ(receiver.try_receive(&state), std::nullopt);
    EXPECT_EQ(state, ReceiveState::Closed);
}

TEST(BoundedQueue, FileDescriptorsFollowTheQueue) {
    auto [sender, receiver] = make_bounded_queue<int>(1);
    EXPECT_FALSE(readable(receiver.readable_fd()));
    // Room to send also shows as readability, so the sender's descriptor is polled for input too.
    EXPECT_TRUE(readable(sender.writable_fd()));
    ASSERT_EQ(sender.try_send(1), std::nullopt);
    EXPECT_TRUE(readable(receiver.readable_fd()));
    EXPECT_FALSE(readable(sender.writable_fd()));
    EXPECT_EQ(receiver.try_receive(), 1);
    EXPECT_FALSE(readable(receiver.readable_fd()));
    EXPECT_TRUE(readable(sender.writable_fd()));
}

TEST(BoundedQueue, BlockingSendWakesOnReceiveAndOnClose) {
    auto [sender, receiver] = make_bounded_queue<int>(1);
    ASSERT_EQ(sender.try_send(1), std::nullopt);
    std::thread worker([&sender] {
        EXPECT_TRUE(sender.send(2));
        EXPECT_FALSE(sender.send(3));  // closed while waiting
    });
    EXPECT_EQ(receiver.receive_for(std::chrono::seconds(5)), 1);
    // Once 2 is queued the worker's next send finds the queue full and waits
    // until the close wakes it.
    while (sender.size() != 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    receiver.close();
    // The worker uses sender by reference, so it must end before sender goes out of scope.
    worker.join();
}

}  // namespace
}  // namespace ondrel::app
